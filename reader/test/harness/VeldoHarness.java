import java.io.File;
import java.lang.reflect.Method;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.CharsetDecoder;
import java.nio.charset.CodingErrorAction;
import java.nio.ByteBuffer;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import javax.imageio.ImageIO;
import javax.microedition.lcdui.Command;
import javax.microedition.lcdui.Phone;
import javax.microedition.midlet.Launcher;
import javax.microedition.rms.Flash;

/**
 * Drives the reader from book .jar files on the desktop phone.
 *
 * Usage: VeldoHarness SCENARIO[,SCENARIO...] JAR [ARGS...]
 *
 * Scenarios: first-screen, read-through, chapters, menu, position, decoding;
 * broken-page and broken-index with "missing FILE" or "damaged FILE"; shot OUT.png;
 * volume (a volume of a book of several, as its Volume.txt names it).
 *
 * Every scenario derives what it expects from the jar's own files, so any book
 * made by the book builder can be checked, not only the generated test books.
 */
public final class VeldoHarness {
    /** Screen sizes of common phones: a large, the most common, and a small one. */
    private static final int[][] SCREENS = {{240, 320}, {176, 208}, {128, 128}};
    private static final int LIMIT = 5000;

    private VeldoHarness() {
    }

    public static void main(String[] args) throws Exception {
        if (args.length < 2) {
            System.err.println("usage: VeldoHarness SCENARIO[,SCENARIO...] JAR [ARGS...]");
            System.exit(2);
        }
        Path jar = Paths.get(args[1]);
        String[] rest = Arrays.copyOfRange(args, 2, args.length);
        try {
            for (String scenario : args[0].split(",")) {
                run(scenario, jar, rest);
            }
        } catch (AssertionError e) {
            System.err.println("FAILED: " + e.getMessage());
            System.exit(1);
        }
    }

    private static void run(String scenario, Path jar, String[] rest) throws Exception {
        switch (scenario) {
            case "first-screen": firstScreen(jar); break;
            case "read-through": readThrough(jar); break;
            case "chapters": chapters(jar); break;
            case "menu": menu(jar); break;
            case "position": position(jar); break;
            case "broken-page": brokenPage(jar, rest); break;
            case "broken-index": brokenIndex(jar, rest); break;
            case "decoding": decoding(jar); break;
            case "shot": shot(jar, rest); break;
            case "volume": volume(jar); break;
            default:
                System.err.println("unknown scenario " + scenario);
                System.exit(2);
        }
        System.out.println(scenario + ": passed");
    }

    private static Session start(Path jar, int w, int h) throws Exception {
        Phone.reset(w, h);
        return new Session(jar);
    }

    /**
     * A volume of a book of several: from the second on, its first screen
     * first says which volume it is; read to its end, a volume that is not
     * the last names the one that follows instead of the book's end.
     */
    static void volume(Path jar) throws Exception {
        String list;
        try (java.util.zip.ZipFile zip = new java.util.zip.ZipFile(jar.toFile())) {
            java.util.zip.ZipEntry entry = zip.getEntry("Volume.txt");
            Check.that(entry != null, "the volume carries Volume.txt");
            list = new String(zip.getInputStream(entry).readAllBytes(), BookFiles.CP1251);
        }
        String[] parts = list.split(" ", 3);
        int v = Integer.parseInt(parts[0]);
        int n = Integer.parseInt(parts[1]);
        String notice = v < n ? "Продолжение — том " + (v + 1) + ": " + parts[2] + (v + 1) : Session.END_NOTICE;
        for (int[] s : SCREENS) {
            Flash.erase();
            Session r = start(jar, s[0], s[1]);
            String where = "volume " + v + " at " + s[0] + "x" + s[1];
            List<String> screen = r.texts();
            if (v >= 2) {
                Check.equal("Том " + v + " из " + n, screen.get(0), "the first line names the volume: " + where);
            } else {
                Check.that(!screen.get(0).startsWith("Том "), "the first volume names none: " + where);
            }
            int presses = 0;
            while (!BookFiles.ink(String.join("", screen)).endsWith(BookFiles.ink(notice))) {
                Check.that(++presses < LIMIT, "the end notice <" + notice + "> is reached: " + where);
                r.press(Session.K8);
                screen = r.texts();
            }
        }
    }

    /** The first screen starts with the first words of the first page. */
    static void firstScreen(Path jar) throws Exception {
        BookFiles book = new BookFiles(jar);
        Flash.erase();
        for (int[] s : SCREENS) {
            Session r = start(jar, s[0], s[1]);
            String shown = BookFiles.ink(String.join("", r.texts()));
            String expected = BookFiles.ink(book.pages.get(0));
            Check.that(shown.length() > 20, "the first screen shows text");
            Check.equal(expected.substring(0, shown.length()), shown, "first screen at " + s[0] + "x" + s[1]);
            Check.that(r.lineStep() > r.screen().texts.get(0).height, "lines are spaced by more than the font's height");
        }
    }

    /**
     * Reading the whole book screen by screen shows every character once and in
     * order, across the page files, with full screens up to the last one, which
     * ends with the end notice; scrolling back gives the same screens in reverse.
     */
    static void readThrough(Path jar) throws Exception {
        BookFiles book = new BookFiles(jar);
        for (int[] s : SCREENS) {
            for (int font = 0; font < 3; font++) {
                Flash.erase();
                Session r = start(jar, s[0], s[1]);
                r.font(font);
                String where = s[0] + "x" + s[1] + " font " + font;
                List<List<String>> down = new ArrayList<>();
                down.add(r.texts());
                while (!BookFiles.ink(String.join("", down.get(down.size() - 1))).endsWith(BookFiles.ink(Session.END_NOTICE))) {
                    Check.that(down.size() < LIMIT, "the end is reached: " + where);
                    r.press(Session.K8);
                    down.add(r.texts());
                }
                List<String> last = down.get(down.size() - 1);
                r.press(Session.K8);
                Check.equal(last, r.texts(), "the end stays the end: " + where);
                StringBuilder shown = new StringBuilder();
                for (int i = 0; i < down.size(); i++) {
                    if (i < down.size() - 1) {
                        Check.equal(down.get(0).size(), down.get(i).size(), "screen " + i + " is full: " + where);
                    }
                    shown.append(String.join("", down.get(i)));
                }
                Check.sameText(BookFiles.ink(book.allText() + Session.END_NOTICE), BookFiles.ink(shown.toString()),
                            "the whole text, then the notice: " + where);

                for (int i = down.size() - 2; i >= 0; i--) {
                    r.press(i % 2 == 0 ? Session.K2 : Session.UP);
                    Check.equal(down.get(i), r.texts(), "screen " + i + " scrolled up: " + where);
                }
                r.press(Session.K2);
                Check.equal(down.get(0), r.texts(), "up at the start stays: " + where);
            }
        }
    }

    /**
     * The drawn chapter list holds the titles of Data0.txt in order, and
     * choosing one shows the text from that chapter's page and offset.
     */
    static void chapters(Path jar) throws Exception {
        BookFiles book = new BookFiles(jar);
        Check.that(!book.titles.isEmpty(), "the book has chapters");
        Flash.erase();
        Session r = start(jar, 176, 208);
        r.menu("Оглавление");
        Check.that(r.shows("Оглавление"), "the list has its title");
        String first = r.selected();
        for (int i = 0; i < book.titles.size(); i++) {
            String title = book.titles.get(i);
            String row = r.selected();
            // A row may be cut to the screen's width, never to nothing.
            Check.that(title.startsWith(row) && row.length() >= Math.min(title.length(), 8),
                       "chapter row " + i + " is <" + row + "> for the title <" + title + ">");
            r.press(Session.K8);
        }
        Check.equal(first, r.selected(), "the list wraps round after the last chapter");
        r.press(Session.SOFT_RIGHT);

        // From the top the list opens at the first chapter, after a jump at
        // the chapter jumped to; one step up each time walks the whole list.
        for (int i = book.titles.size() - 1; i >= 0; i--) {
            r.menu("Оглавление");
            r.press(Session.UP);
            Check.that(book.titles.get(i).startsWith(r.selected()), "the list is at chapter " + i);
            r.press(Session.FIRE);
            String shown = BookFiles.ink(String.join("", r.texts()));
            // cp1251 has one character per byte, so the byte offset is a character offset.
            String expected = BookFiles.ink(book.pageFrom(book.chapterPage.get(i), book.chapterOffset.get(i)));
            Check.that(shown.startsWith(BookFiles.ink(book.titles.get(i))), "chapter " + i + " starts with its heading: " + shown);
            int n = Math.min(shown.length(), expected.length());
            Check.equal(expected.substring(0, n), shown.substring(0, n), "chapter " + i + " text");
        }
    }

    /**
     * The drawn menu opens from 5, fire and every soft key, moves with 2/8 and
     * the joystick, and reaches every command without the phone's own commands.
     */
    static void menu(Path jar) throws Exception {
        BookFiles book = new BookFiles(jar);
        String[] items = {"Оглавление", "Перейти", "Шрифт", "Выход"};
        int[] openers = {Session.K5, Session.FIRE, Session.SOFT_LEFT, Session.SOFT_RIGHT, Session.SOFT_OTHER};
        int[] closers = {Session.SOFT_RIGHT, Session.LEFT, Session.SOFT_LEFT, Session.SOFT_OTHER, Session.SOFT_RIGHT};
        Flash.erase();
        Session r = start(jar, 176, 208);
        List<String> page = r.texts();
        for (int i = 0; i < openers.length; i++) {
            r.press(openers[i]);
            for (String item : items) {
                Check.that(r.shows(item), "key " + openers[i] + " opens the menu with " + item);
            }
            Check.equal(items[0], r.selected(), "the menu opens on its first item");
            r.press(closers[i]);
            Check.equal(page, r.texts(), "key " + closers[i] + " closes the menu");
        }

        r.press(Session.K5);
        int[] moves = {Session.K8, Session.K8, Session.K8, Session.K8, Session.K2, Session.UP, Session.DOWN};
        int[] expect = {1, 2, 3, 0, 3, 2, 3};
        for (int i = 0; i < moves.length; i++) {
            r.press(moves[i]);
            Check.equal(items[expect[i]], r.selected(), "menu move " + i);
        }
        r.press(Session.LEFT);

        r.menu("Оглавление");
        Check.equal(book.titles.get(0), r.selected(), "the chapter list opens at the current chapter");
        r.press(Session.SOFT_LEFT);
        Check.equal(page, r.texts(), "a soft key leaves the chapter list");

        r.menu("Перейти");
        Check.that(r.shows("Перейти") && r.shows("0%"), "the go-to prompt shows the place: " + r.texts());
        int[] steps = {Session.K2, Session.K6, Session.K4, Session.UP, Session.RIGHT, Session.LEFT, Session.DOWN};
        String[] values = {"10%", "11%", "10%", "20%", "21%", "20%", "10%"};
        for (int i = 0; i < steps.length; i++) {
            r.press(steps[i]);
            Check.that(r.shows(values[i]), "go-to step " + i + " shows " + values[i] + ": " + r.texts());
        }
        r.press(Session.K2, Session.K2, Session.K2, Session.K2);
        Check.that(r.shows("50%"), "go-to reaches 50%");
        r.press(Session.K5);
        int target = 50 * book.pageCount / 100 + 1;
        String first = BookFiles.ink(r.texts().get(0));
        Check.that(BookFiles.ink(book.pages.get(target - 1)).contains(first), "50% shows page " + target + ": " + first);

        int before = r.lineStep();
        String top = r.texts().get(0).trim().split(" ")[0];
        r.font(2);
        Check.that(r.lineStep() > before, "the large font spaces lines wider");
        Check.that(r.texts().get(0).contains(top), "the font change keeps the place: " + top + " in " + r.texts().get(0));
        r.menu("Шрифт");
        Check.equal("Крупный", r.selected(), "the font list opens at the current size");
        r.press(Session.SOFT_RIGHT);

        r.press(Session.K5, Session.K2);
        Check.equal("Выход", r.selected(), "the last item is reached upwards");
        r.press(Session.K5);
        Check.that(Launcher.destroyed(r.midlet), "Выход ends the midlet");

        // The phone's own commands do the same things.
        Flash.erase();
        Session c = start(jar, 176, 208);
        List<String> labels = new ArrayList<>();
        for (Command cmd : Phone.commands()) {
            labels.add(cmd.getLabel());
        }
        Check.equal(Arrays.asList(items), labels, "the canvas commands");
        Phone.command(Phone.commands().get(0));
        Check.that(c.shows("Оглавление") && book.titles.contains(c.selected()), "the command opens the chapter list");
        c.press(Session.SOFT_RIGHT);
        Phone.command(Phone.commands().get(1));
        Check.that(c.shows("Перейти"), "the command opens the go-to prompt");
        c.press(Session.SOFT_RIGHT);
        Phone.command(Phone.commands().get(2));
        Check.that(c.shows("Мелкий") && c.shows("Крупный"), "the command opens the font list");
        c.press(Session.SOFT_RIGHT);
        Phone.command(Phone.commands().get(3));
        Check.that(Launcher.destroyed(c.midlet), "the exit command ends the midlet");

        // Holding 8 scrolls on.
        Flash.erase();
        Session h = start(jar, 176, 208);
        h.press(Session.K8);
        List<String> one = h.texts();
        Phone.repeat(Session.K8);
        Check.that(!one.equals(h.texts()), "a held key scrolls on");
    }

    /**
     * The place and the font size survive a restart, whether the midlet was
     * ended properly or killed; a saved place outside the book is ignored.
     */
    static void position(Path jar) throws Exception {
        BookFiles book = new BookFiles(jar);
        // How the midlet ends, and the move it made last: a killed midlet
        // keeps only what each move saved by itself.
        String[] ends = {"exit", "paused", "killed", "killed", "killed", "killed", "killed"};
        String[] moves = {"8", "2", "8", "2", "chapter", "go-to", "font"};
        for (int i = 0; i < ends.length; i++) {
            Flash.erase();
            Session r = start(jar, 176, 208);
            r.font(2);
            r.press(Session.K8, Session.K8, Session.K8, Session.K8);
            switch (moves[i]) {
                case "8": r.press(Session.K8); break;
                case "2": r.press(Session.K2); break;
                case "chapter": r.menu("Оглавление"); r.press(Session.K8, Session.K5); break;
                case "go-to": r.menu("Перейти"); r.press(Session.K2, Session.K2, Session.K5); break;
                default: r.font(0); break;
            }
            List<String> seen = r.texts();
            int step = r.lineStep();
            if (ends[i].equals("exit")) {
                r.menu("Выход");
            } else if (ends[i].equals("paused")) {
                Launcher.pause(r.midlet);
            }
            String what = " after " + moves[i] + ", " + ends[i];
            Check.equal(Arrays.asList(book.storeName), new ArrayList<>(Flash.names()), "the record store's name");
            Session again = start(jar, 176, 208);
            Check.equal(seen, again.texts(), "the place" + what);
            Check.equal(step, again.lineStep(), "the font" + what);
        }

        Flash.erase();
        List<String> fresh = start(jar, 176, 208).texts();
        byte[][] stale = {{0, 99, 0, 0, 1}, {0, 1, (byte) 0xFF, (byte) 0xFF, 7}, {1}};
        for (byte[] record : stale) {
            Flash.erase();
            Flash.put(book.storeName, record);
            Check.equal(fresh, start(jar, 176, 208).texts(), "a saved place outside the book: " + Arrays.toString(record));
        }
    }

    /**
     * A page file that is missing or too long stops the text with a message in
     * its place; the rest of the book stays readable, and scrolling back into
     * the broken page shows the message over the screen without moving.
     */
    static void brokenPage(Path jar, String[] args) throws Exception {
        String message = BookFiles.ink(expectedMessage(args));
        Flash.erase();
        Session r = start(jar, 176, 208);
        for (int i = 0; i < LIMIT && !BookFiles.ink(String.join("", r.texts())).contains(message); i++) {
            Check.that(!r.texts().contains(Session.END_NOTICE), "the broken page is not skipped");
            r.press(Session.K8);
        }
        List<String> screen = r.texts();
        Check.that(BookFiles.ink(String.join("", screen)).endsWith(message), "the text stops with the message: " + screen);
        r.press(Session.K8);
        Check.equal(screen, r.texts(), "the text does not go on past the broken page");

        BookFiles book = new BookFiles(jar);
        int last = book.titles.size() - 1;
        Check.that(book.chapterPage.get(last) == book.pageCount, "the last chapter is on the last page");
        Check.that(book.pages.get(book.pageCount - 1) != null, "the last page is sound");
        Flash.erase();
        r = start(jar, 176, 208);
        r.menu("Оглавление");
        r.press(Session.K2);
        Check.that(book.titles.get(last).startsWith(r.selected()), "the list is at the last chapter");
        r.press(Session.K5);
        List<String> later = r.texts();
        Check.that(!BookFiles.ink(String.join("", later)).contains(message), "a chapter after the broken page is readable");
        boolean shown = false;
        for (int i = 0; i < LIMIT && !shown; i++) {
            List<String> before = r.texts();
            r.press(Session.K2);
            shown = BookFiles.ink(String.join("", r.texts())).contains(message);
            if (shown) {
                r.press(Session.K8);
                Check.equal(before, r.texts(), "a key clears the message and the place is kept");
            }
        }
        Check.that(shown, "scrolling back into the broken page shows the message");
    }

    /** The reader's message for "missing NAME" or "damaged NAME". */
    private static String expectedMessage(String[] args) {
        Check.that(args.length == 2 && (args[0].equals("missing") || args[0].equals("damaged")),
                   "expected: missing|damaged FILE");
        return args[0].equals("missing") ? "Нет файла " + args[1] : "Файл " + args[1] + " повреждён";
    }

    /** A missing or damaged chapter index is a message on the screen, and every key and command stays safe. */
    static void brokenIndex(Path jar, String[] args) throws Exception {
        String message = BookFiles.ink(expectedMessage(args));
        Flash.erase();
        Session r = start(jar, 176, 208);
        Check.that(BookFiles.ink(String.join("", r.texts())).contains(message), "the message is shown: " + r.texts());
        r.press(Session.K8, Session.K2, Session.UP, Session.DOWN, Session.LEFT, Session.RIGHT, Session.K4, Session.K6);
        Check.that(BookFiles.ink(String.join("", r.texts())).contains(message), "keys keep the message: " + r.texts());
        r.menu("Оглавление");
        Check.that(r.shows("Оглавления нет"), "the chapter list says there is none: " + r.texts());
        r.press(Session.K5);
        r.menu("Перейти");
        Check.that(r.selected() == null, "no go-to prompt without an index: " + r.texts());
        r.press(Session.K5);
        r.font(2);
        Check.that(BookFiles.ink(String.join("", r.texts())).contains(message), "the message stays: " + r.texts());
        r.menu("Выход");
        Check.that(Launcher.destroyed(r.midlet), "Выход ends the midlet");
    }

    /** The reader's own cp1251 table agrees with the JDK's for every byte; bytes without a letter show as blanks. */
    static void decoding(Path jar) throws Exception {
        Flash.erase();
        Session r = start(jar, 176, 208);
        Method decode = r.loader.loadClass("VeldoBook").getDeclaredMethod("decode", int.class);
        decode.setAccessible(true);
        CharsetDecoder jdk = BookFiles.CP1251.newDecoder()
            .onMalformedInput(CodingErrorAction.REPORT).onUnmappableCharacter(CodingErrorAction.REPORT);
        for (int b = 0; b < 256; b++) {
            char expected;
            if (b < 0x20 || b == 0xA0) {
                expected = ' ';
            } else {
                try {
                    expected = jdk.decode(ByteBuffer.wrap(new byte[] {(byte) b})).charAt(0);
                } catch (CharacterCodingException e) {
                    expected = ' ';
                }
            }
            Check.equal(expected, decode.invoke(null, b), "byte " + Integer.toHexString(b));
        }
    }

    /** Saves a picture of the first screen and of the open menu side by side. */
    static void shot(Path jar, String[] args) throws Exception {
        Check.that(args.length == 1, "shot needs the output file");
        Flash.erase();
        Session r = start(jar, 240, 320);
        java.awt.image.BufferedImage reading = r.screen().image;
        r.press(Session.K8, Session.K5);
        java.awt.image.BufferedImage menu = r.screen().image;
        int gap = 16;
        java.awt.image.BufferedImage out = new java.awt.image.BufferedImage(
            2 * reading.getWidth() + 3 * gap, reading.getHeight() + 2 * gap, java.awt.image.BufferedImage.TYPE_INT_RGB);
        java.awt.Graphics2D g = out.createGraphics();
        g.setColor(new java.awt.Color(0x404040));
        g.fillRect(0, 0, out.getWidth(), out.getHeight());
        g.drawImage(reading, gap, gap, null);
        g.drawImage(menu, 2 * gap + reading.getWidth(), gap, null);
        g.dispose();
        Check.that(ImageIO.write(out, "png", new File(args[0])), "the picture is written");
    }
}
