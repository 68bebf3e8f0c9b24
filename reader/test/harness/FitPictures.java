import java.awt.image.BufferedImage;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.zip.ZipFile;
import javax.imageio.ImageIO;
import javax.microedition.lcdui.Phone;
import javax.microedition.rms.Flash;

/**
 * Pictures on the reading screen, at every size, on MIDP 2.0 and 1.0: each
 * is shown on one screen, once, centred; one higher than the room for rows
 * is a screen of its own; MIDP 2.0 scales it down to the whole screen with
 * its shape kept, MIDP 1.0 shows its middle; no screen is blank, forward or
 * back.
 */
final class FitPictures {
    private static final int LIMIT = 5000;

    private FitPictures() {
    }

    static boolean run(String scenario, Path jar) throws Exception {
        if (!scenario.equals("pictures")) {
            return false;
        }
        pictures(jar);
        return true;
    }

    /** The book's pictures in the order its bracket lines name them. */
    private static List<BufferedImage> named(BookFiles book, Path jar) throws Exception {
        List<BufferedImage> out = new ArrayList<>();
        String text = book.visibleText();
        try (ZipFile zip = new ZipFile(jar.toFile())) {
            for (int at = text.indexOf('<'); at >= 0; at = text.indexOf('<', at + 1)) {
                String name = text.substring(at + 1, text.indexOf('>', at));
                out.add(ImageIO.read(zip.getInputStream(zip.getEntry(name))));
            }
        }
        return out;
    }

    static void pictures(Path jar) throws Exception {
        BookFiles book = new BookFiles(jar);
        List<BufferedImage> sources = named(book, jar);
        Check.that(sources.size() >= 3, "the book names pictures: " + sources.size());
        for (boolean two : new boolean[] {false, true}) {
            if (two) {
                System.setProperty("microedition.profiles", "MIDP-2.0");
            } else {
                System.clearProperty("microedition.profiles");
            }
            for (int[] s : SmallPhone.SCREENS) {
                Flash.erase();
                Phone.reset(s[0], s[1]);
                Session r = new Session(jar);
                String where = (two ? " on MIDP 2.0" : " on MIDP 1.0") + " at " + s[0] + "x" + s[1];
                int room = s[1] - 2 * 2;
                List<List<String>> down = new ArrayList<>();
                int seen = 0;
                for (int i = 0; ; i++) {
                    Check.that(i < LIMIT, "the end is reached" + where);
                    Phone.Shot shot = r.screen();
                    Check.that(!shot.texts.isEmpty() || !shot.pictures.isEmpty(), "screen " + i + " is not blank" + where);
                    Check.that(shot.pictures.size() <= 1, "one picture a screen here" + where);
                    for (Phone.Picture p : shot.pictures) {
                        BufferedImage source = sources.get(seen++);
                        String what = "picture " + seen + " " + p + " of " + source.getWidth() + "x"
                            + source.getHeight() + where;
                        Check.that(Math.abs(p.x + p.width / 2 - s[0] / 2) <= 1, "centred across: " + what);
                        boolean high = source.getHeight() > room;
                        if (high || source.getWidth() > s[0]) {
                            Check.that(shot.texts.isEmpty(), "a screen of its own: " + what + " " + shot.texts);
                            Check.that(Math.abs(p.y + p.height / 2 - (2 + room / 2)) <= 1, "centred down: " + what);
                        }
                        if (two) {
                            Check.that(p.shown.width == p.width && p.shown.height == p.height && p.y >= 0
                                       && p.y + p.height <= s[1] - 2, "whole on the screen: " + what);
                            Check.that(p.width <= source.getWidth() && p.height <= source.getHeight()
                                       && (p.width == Math.min(s[0], source.getWidth()) || p.height == Math.min(room, source.getHeight())),
                                       "as large as the screen lets it be: " + what);
                            Check.that(Math.abs(p.width * source.getHeight() - p.height * source.getWidth())
                                       <= source.getWidth() + source.getHeight(), "its shape kept: " + what);
                        } else {
                            Check.that(p.width == source.getWidth() && p.height == source.getHeight(), "as it is: " + what);
                            Check.that(p.shown.width == Math.min(s[0], p.width) && p.shown.height == Math.min(room, p.height)
                                       && p.shown.y >= 0 && p.shown.y + p.shown.height <= s[1],
                                       "its middle fills the screen: " + what + " shown " + p.shown);
                        }
                    }
                    down.add(r.texts());
                    if ((Boolean) r.field("atEnd")) {
                        break;
                    }
                    r.press(Session.K8);
                }
                Check.equal(sources.size(), seen, "each picture shown once" + where);
                int back = 0;
                for (int i = down.size() - 2; i >= 0; i--) {
                    r.press(Session.K2);
                    Phone.Shot shot = r.screen();
                    Check.that(!shot.texts.isEmpty() || !shot.pictures.isEmpty(), "no blank screen back" + where);
                    back += shot.pictures.size();
                    if (r.top()[0] == 1 && r.top()[1] == 0) {
                        break;
                    }
                }
                Check.equal(sources.size(), back, "each picture shown once going back" + where);
            }
        }
        System.clearProperty("microedition.profiles");
    }
}
