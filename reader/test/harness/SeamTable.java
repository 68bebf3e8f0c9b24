import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import javax.microedition.lcdui.Phone;
import javax.microedition.rms.Flash;

/**
 * The seams of the seam table (see make_book.py): the same text cut at the
 * table's places and cut elsewhere is read at every size and font; the
 * screens of both are alike, rows and all, forward and back, as if no page
 * were cut; words over a seam are found, marked and named by a bookmark as
 * the text has them.
 */
final class SeamTable {
    private static final int LIMIT = 5000;

    private SeamTable() {
    }

    static boolean run(String scenario, Path jar, String[] rest) throws Exception {
        if (scenario.equals("seam-bits-v1")) {
            seamBitsV1(jar);
            return true;
        }
        if (!scenario.equals("seam-table")) {
            return false;
        }
        Check.that(rest.length == 1, "seam-table needs the book cut elsewhere");
        seamTable(jar, Paths.get(rest[0]));
        return true;
    }

    private static Session start(Path jar, int w, int h) throws Exception {
        Phone.reset(w, h);
        return new Session(jar);
    }

    /** A screen as drawn: each string with its place and face. */
    private static List<String> drawn(Session r) {
        List<String> out = new ArrayList<>();
        for (Phone.Text t : r.screen().texts) {
            out.add(t.x + "," + t.y + (t.bold ? " bold " : " ") + t.text);
        }
        return out;
    }

    /** The words of a text, split at blanks, no-break spaces and line ends. */
    private static List<String> words(String s) {
        List<String> out = new ArrayList<>();
        for (String w : s.split("[ \u00A0\r]+")) {
            if (!w.isEmpty()) {
                out.add(w);
            }
        }
        return out;
    }

    /** The session readDown read with, left at the last screen. */
    private static Session current;

    /** Reads the book from its start to its end notice, screen by screen, in the font given. */
    private static List<List<String>> readDown(Path jar, int[] s, int font, StringBuilder texts, String where)
            throws Exception {
        Flash.erase();
        Session r = start(jar, s[0], s[1]);
        r.font(font);
        List<List<String>> screens = new ArrayList<>();
        for (int i = 0; ; i++) {
            Check.that(i < LIMIT, "the end is reached" + where);
            screens.add(drawn(r));
            if (texts != null) {
                for (String t : r.texts()) {
                    texts.append(t).append('\r');
                }
            }
            if ((Boolean) r.field("atEnd")) {
                break;
            }
            r.press(Session.K8);
        }
        current = r;
        return screens;
    }

    /**
     * An Index.txt with the seam bits alone, as earlier book builders wrote
     * it: every seam is read as before, its CR the blank it stood for, and a
     * row runs across it with the words of both pages.
     */
    static void seamBitsV1(Path jar) throws Exception {
        BookFiles book = new BookFiles(jar);
        Check.that(book.seams.size() >= 8 && book.glued.isEmpty(), "seam bits alone: " + book.seams + " " + book.glued);
        Flash.erase();
        Session r = start(jar, 176, 220);
        int across = 0;
        for (int seam : book.seams) {
            String page = book.pages.get(seam - 1);
            r.call("moveTo", seam, Math.max(0, page.length() - 30));
            int[] rowAt = (int[]) r.field("rowAt");
            int[] rowSeam = (int[]) r.field("rowSeam");
            String[] rowText = (String[]) r.field("rowText");
            for (int i = 0; i < r.intField("rowCount"); i++) {
                // A row of the page that reaches past its text, its CR a blank.
                if (rowAt[i] >> 14 == seam && rowSeam[i] == page.length()
                        && (rowAt[i] & 0x3FFF) + rowText[i].length() > page.length()
                        && rowText[i].charAt(page.length() - 1 - (rowAt[i] & 0x3FFF)) == ' ') {
                    across++;
                }
            }
        }
        Check.that(across >= book.seams.size() / 2, "rows run across the seams as before: " + across);
    }

    static void seamTable(Path jar, Path flatJar) throws Exception {
        BookFiles book = new BookFiles(jar);
        BookFiles flat = new BookFiles(flatJar);
        Check.that(book.seams.size() >= 8 && book.glued.size() >= 5 && book.glued.size() < book.seams.size(),
                   "the table has seams of both kinds: " + book.seams + ", glued " + book.glued);
        Check.sameText(book.joinedText(null), flat.joinedText(null), "both books hold the same text");
        List<String> textWords = words(book.visibleText());
        for (int[] s : SmallPhone.SCREENS) {
            for (int font = 0; font < 3; font++) {
                String where = " at " + s[0] + "x" + s[1] + " font " + font;
                // One phone at a time: the book cut elsewhere first.
                List<List<String>> expected = readDown(flatJar, s, font, null, where);
                StringBuilder shown = new StringBuilder();
                Session r;
                List<List<String>> down = readDown(jar, s, font, shown, where);
                for (int i = 0; i < Math.max(expected.size(), down.size()); i++) {
                    Check.equal(i < expected.size() ? expected.get(i) : null, i < down.size() ? down.get(i) : null,
                                "screen " + i + " as without the seams" + where);
                }
                // Rows break at blanks alone here: the words of the rows are the text's.
                List<String> rowWords = words(shown.toString());
                Check.sameText(String.join(" ", textWords),
                               String.join(" ", rowWords.subList(0, rowWords.size() - words(Session.END_NOTICE).size())),
                               "the words of the rows" + where);
                r = current;
                for (int i = down.size() - 2; i >= 0; i--) {
                    r.press(Session.K2);
                    Check.equal(down.get(i), drawn(r), "screen " + i + " back over the seams" + where);
                }
            }
        }

        // The words on both sides of each seam, as one run of the text.
        List<Integer> starts = new ArrayList<>();
        String text = book.joinedText(starts);
        Flash.erase();
        Session r = start(jar, 176, 220);
        boolean again = false;
        for (int seam : book.seams) {
            int at = starts.get(seam);
            int from = text.lastIndexOf(' ', at - 3);
            int to = text.indexOf(' ', at + 3);
            String phrase = text.substring(from + 1, to).replace('\u00A0', ' ').replace('\r', ' ').trim();
            r.call("moveTo", seam, Math.max(0, at - starts.get(seam - 1) - 200));
            VeldoHarness.find(r, phrase, again);
            again = true;
            String what = "the words <" + phrase + "> over seam " + seam;
            Check.that(!r.says("Не найдено"), what + " are found");
            Check.that(r.intField("matchFrom") >> 14 == seam && r.intField("matchTo") >> 14 == seam + 1,
                       what + " are found there: " + (r.intField("matchFrom") >> 14));
            StringBuilder marked = new StringBuilder();
            for (Phone.Text t : r.screen().texts) {
                if (t.color == Session.WHITE) {
                    marked.append(t.text).append(' ');
                }
            }
            // A heading is drawn without its brackets.
            Check.equal(words(phrase.replace("[[", "").replace("]]", "")), words(marked.toString()), what + " are marked");

            // A bookmark on the screen that the seam crosses is named by its words.
            r.menu("Закладки");
            r.press(Session.K5);
            r.press(Session.K5);
        }
        List<String> marks = new ArrayList<>();
        r.menu("Закладки");
        for (int i = 0; i < book.seams.size(); i++) {
            r.press(Session.K8);
            marks.add(r.selected());
        }
        r.press(Session.SOFT_RIGHT);
        for (String mark : marks) {
            List<String> name = words(mark.substring(mark.indexOf(' ') + 1));
            String joined = String.join(" ", words(book.visibleText()));
            String named = String.join(" ", name.subList(0, name.size() - 1));
            Check.that(joined.contains(named), "a bookmark's name is words of the text: <" + mark + ">");
        }
    }
}
