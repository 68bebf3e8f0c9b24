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
 * Scenarios: first-screen, read-through, chapters, menu, position, decoding,
 * headings, full-index, partial-index, percent, chapter-mark, bookmarks,
 * search, night, auto-scroll, status, drawing; broken-page and broken-index
 * with "missing FILE" or "damaged FILE"; shot OUT.png; volume (a volume of a
 * book of several, as its Volume.txt names it); those of SmallPhone;
 * seam-table with the book cut elsewhere (SeamTable); pictures
 * (FitPictures); hyphens (NarrowRows).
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
        // An auto-scroll clock of a midlet that was not ended would keep the JVM alive.
        System.exit(0);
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
            case "headings": headings(jar); break;
            case "full-index": fullIndex(jar); break;
            case "partial-index": partialIndex(jar); break;
            case "percent": percent(jar); break;
            case "chapter-mark": chapterMark(jar); break;
            case "bookmarks": bookmarks(jar); break;
            case "search": search(jar); break;
            case "night": night(jar); break;
            case "auto-scroll": autoScroll(jar); break;
            case "status": status(jar); break;
            case "drawing": drawing(jar); break;
            default:
                if (!SmallPhone.run(scenario, jar) && !SeamTable.run(scenario, jar, rest) && !FitPictures.run(scenario, jar)
                        && !NarrowRows.run(scenario, jar, rest)) {
                    System.err.println("unknown scenario " + scenario);
                    System.exit(2);
                }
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
                Check.that(screen.contains("Том " + v + " из " + n), "the first screen names the volume: " + where);
                // The first key takes the note away and does its own work: 5 opens the menu.
                r.press(Session.K5);
                Check.that(!r.says("Том " + v + " из " + n) && r.isMarked("Оглавление"),
                           "the note goes with 5, which opens the menu: " + r.texts() + " " + where);
                r.press(Session.SOFT_RIGHT);
                screen = r.texts();
            } else {
                for (String text : screen) {
                    Check.that(!text.startsWith("Том "), "the first volume names none: " + where);
                }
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
                List<String> reading = new ArrayList<>();
                down.add(r.texts());
                reading.add(r.reading());
                while (!BookFiles.ink(String.join("", down.get(down.size() - 1))).endsWith(BookFiles.ink(Session.END_NOTICE))) {
                    Check.that(down.size() < LIMIT, "the end is reached: " + where);
                    r.press(Session.K8);
                    down.add(r.texts());
                    reading.add(r.reading());
                }
                List<String> last = down.get(down.size() - 1);
                r.press(Session.K8);
                Check.equal(last, r.texts(), "the end stays the end: " + where);
                StringBuilder shown = new StringBuilder();
                for (int i = 0; i < down.size(); i++) {
                    if (i < down.size() - 1 && book.pictures.isEmpty()) {
                        Check.equal(down.get(0).size(), down.get(i).size(), "screen " + i + " is full: " + where);
                    }
                    shown.append(reading.get(i));
                }
                Check.sameText(BookFiles.ink(book.visibleText() + Session.END_NOTICE), BookFiles.ink(shown.toString()),
                            "the whole text, then the notice: " + where);
                if (!book.pictures.isEmpty()) {
                    // Rows of different heights: going back need not give the same screens.
                    continue;
                }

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
            // Its title line is drawn as a heading: bold, in the middle.
            Phone.Text head = r.screen().texts.get(0);
            Check.that(head.bold && Math.abs(head.x + head.width / 2 - 176 / 2) <= 1,
                       "chapter " + i + "'s title is a heading: " + head);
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
        String[] items = {"Оглавление", "Закладки", "Поиск", "Перейти", "Шрифт", "Настройки", "Выход"};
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
        int[] expect = {1, 2, 3, 4, 3, 2, 3};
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
        if (book.pageLengths == null) {
            int target = 50 * book.pageCount / 100 + 1;
            String first = BookFiles.ink(r.texts().get(0));
            Check.that(BookFiles.ink(book.pages.get(target - 1)).contains(first), "50% shows page " + target + ": " + first);
        } else {
            int[] top = r.top();
            int at = book.textBefore(top[0], top[1]);
            Check.that(Math.abs(at - book.textLength() / 2) < 2000, "50% is near the middle of the text: " + at);
        }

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
        Check.that(c.shows("Закладки") && c.shows("Добавить закладку"), "the command opens the bookmarks");
        c.press(Session.SOFT_RIGHT);
        Phone.command(Phone.commands().get(2));
        Check.that(Phone.current() instanceof javax.microedition.lcdui.TextBox, "the command asks for a search text");
        Phone.command(Phone.commands().get(1));
        Check.that(Phone.current() instanceof javax.microedition.lcdui.Canvas,
                   "Отмена goes back to the book");
        Phone.command(Phone.commands().get(3));
        Check.that(c.shows("Перейти"), "the command opens the go-to prompt");
        c.press(Session.SOFT_RIGHT);
        Phone.command(Phone.commands().get(4));
        Check.that(c.shows("Мелкий") && c.shows("Крупный"), "the command opens the font list");
        c.press(Session.SOFT_RIGHT);
        Phone.command(Phone.commands().get(5));
        Check.that(c.shows("Настройки") && c.shows("Ночной режим: выкл"), "the command opens the settings");
        c.press(Session.SOFT_RIGHT);
        Phone.command(Phone.commands().get(6));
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
     * Page turns write the place every few turns, so a killed midlet comes
     * back at most that many turns before; a jump, a pause and the exit
     * write it at once.
     */
    static void position(Path jar) throws Exception {
        BookFiles book = new BookFiles(jar);
        String[] ends = {"exit", "paused", "hidden", "killed", "killed", "killed", "killed", "killed"};
        String[] moves = {"8", "2", "8", "8", "2", "chapter", "go-to", "font"};
        for (int i = 0; i < ends.length; i++) {
            Flash.erase();
            Session r = start(jar, 176, 208);
            int every = (Integer) r.constant("Veldo", "SAVE_EVERY");
            r.font(2);
            List<List<String>> turns = new ArrayList<>();
            for (int k = 0; k < 4; k++) {
                r.press(Session.K8);
                turns.add(r.texts());
            }
            boolean turn = moves[i].equals("8") || moves[i].equals("2");
            switch (moves[i]) {
                case "8": r.press(Session.K8); break;
                case "2": r.press(Session.K2); break;
                case "chapter": r.menu("Оглавление"); r.press(Session.K8, Session.K5); break;
                case "go-to": r.menu("Перейти"); r.press(Session.K2, Session.K2, Session.K5); break;
                default: r.font(0); break;
            }
            List<String> seen = r.texts();
            turns.add(seen);
            int step = r.lineStep();
            if (ends[i].equals("exit")) {
                r.menu("Выход");
            } else if (ends[i].equals("paused")) {
                Launcher.pause(r.midlet);
            } else if (ends[i].equals("hidden")) {
                r.call("hideNotify");
            }
            String what = " after " + moves[i] + ", " + ends[i];
            Check.equal(Arrays.asList(book.storeName), new ArrayList<>(Flash.names()), "the record store's name");
            Session again = start(jar, 176, 208);
            if (ends[i].equals("killed") && turn) {
                List<List<String>> recent = turns.subList(Math.max(0, turns.size() - every), turns.size());
                Check.that(recent.contains(again.texts()), "the place of one of the last " + every + " turns" + what);
            } else {
                Check.equal(seen, again.texts(), "the place" + what);
            }
            Check.equal(step, again.lineStep(), "the font" + what);
        }

        // Forty turns write the place about every few, not forty times.
        Flash.erase();
        Session r = start(jar, 240, 320);
        int every = (Integer) r.constant("Veldo", "SAVE_EVERY");
        int before = Flash.writes();
        for (int k = 0; k < 20; k++) {
            r.press(Session.K8);
            r.press(Session.K8, Session.K2);
        }
        int writes = Flash.writes() - before;
        Check.that(every > 1 && writes <= 60 / every + 1, "60 turns wrote the place " + writes + " times");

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

    /**
     * Saves the picture for the documentation: a heading with a picture
     * under it, the open menu, and the chapter list.
     */
    static void shot(Path jar, String[] args) throws Exception {
        Check.that(args.length == 1, "shot needs the output file");
        BookFiles book = new BookFiles(jar);
        Flash.erase();
        Session r = start(jar, 240, 320);
        r.menu("Оглавление");
        int chapter = 0;
        while (chapter < book.titles.size() && !book.titles.get(chapter).startsWith("Раздел второй")) {
            chapter++;
            r.press(Session.K8);
        }
        r.press(Session.K5);
        java.awt.image.BufferedImage reading = r.screen().image;
        Check.that(!r.screen().pictures.isEmpty(), "the screen shows a picture");
        r.press(Session.K5);
        java.awt.image.BufferedImage menu = r.screen().image;
        r.press(Session.K5);
        java.awt.image.BufferedImage list = r.screen().image;
        int gap = 16;
        java.awt.image.BufferedImage out = new java.awt.image.BufferedImage(
            3 * reading.getWidth() + 4 * gap, reading.getHeight() + 2 * gap, java.awt.image.BufferedImage.TYPE_INT_RGB);
        java.awt.Graphics2D g = out.createGraphics();
        g.setColor(new java.awt.Color(0x404040));
        g.fillRect(0, 0, out.getWidth(), out.getHeight());
        g.drawImage(reading, gap, gap, null);
        g.drawImage(menu, 2 * gap + reading.getWidth(), gap, null);
        g.drawImage(list, 3 * gap + 2 * reading.getWidth(), gap, null);
        g.dispose();
        Check.that(ImageIO.write(out, "png", new File(args[0])), "the picture is written");
    }

    /**
     * Bracket lines: a heading is drawn bold and centred without its
     * brackets, its companions never show, and a line that names a picture
     * shows the picture there, centred, with the text below it; a picture
     * larger than the screen shows its middle.
     */
    static void headings(Path jar) throws Exception {
        BookFiles book = new BookFiles(jar);
        Check.that(book.pictures.size() >= 2, "the book has pictures");
        for (int[] s : SCREENS) {
            Flash.erase();
            Session r = start(jar, s[0], s[1]);
            String where = " at " + s[0] + "x" + s[1];
            StringBuilder shown = new StringBuilder();
            java.util.Set<String> pictures = new java.util.TreeSet<>();
            java.util.Set<String> headings = new java.util.TreeSet<>();
            for (int i = 0; i < LIMIT; i++) {
                Phone.Shot shot = r.screen();
                shown.append(r.reading());
                for (Phone.Text t : shot.texts) {
                    Check.that(!t.text.contains("[[") && !t.text.contains("]]"), "no bracket is shown: " + t + where);
                    if (t.bold) {
                        headings.add(t.text);
                        Check.that(Math.abs(t.x + t.width / 2 - s[0] / 2) <= 1, "a heading is centred: " + t + where);
                    }
                }
                for (Phone.Picture p : shot.pictures) {
                    pictures.add(p.name);
                    Check.that(Math.abs(p.x + p.width / 2 - s[0] / 2) <= 1, "a picture is centred: " + p + where);
                    Check.that(p.shown.x >= 0 && p.shown.x + p.shown.width <= s[0] && p.shown.y >= 0
                               && p.shown.y + p.shown.height <= s[1], "a picture stays on the screen: " + p + where);
                    if (p.height > s[1]) {
                        Check.that(p.y < 0 && p.shown.height > s[1] / 2, "a high picture shows its middle: " + p + where);
                    }
                    for (Phone.Text t : shot.texts) {
                        Check.that(t.y + t.height <= p.shown.y || t.y >= p.shown.y + p.shown.height,
                                   "text does not run over a picture: " + t + " " + p + where);
                    }
                }
                if (r.texts().contains(Session.END_NOTICE)) {
                    break;
                }
                r.press(Session.K8);
            }
            Check.sameText(BookFiles.ink(book.visibleText() + Session.END_NOTICE), BookFiles.ink(shown.toString()),
                           "headings, pictures and text in the book's order" + where);
            Check.equal(new java.util.TreeSet<>(Arrays.asList("/mill.png", "/wide.png")), pictures, "pictures shown" + where);
            Check.that(headings.contains("nopicture") && headings.stream().anyMatch(h -> h.startsWith("Раздел")),
                       "headings drawn bold" + where + ": " + headings);
        }
    }

    /** Every chapter of Index.txt is in the list with its whole title, and each is reachable. */
    static void fullIndex(Path jar) throws Exception {
        BookFiles book = new BookFiles(jar);
        Check.that(book.fullIndex, "the book has Index.txt");
        Flash.erase();
        Session r = start(jar, 240, 320);
        Object reader = r.field("book");
        java.lang.reflect.Field count = reader.getClass().getDeclaredField("chapterCount");
        count.setAccessible(true);
        Check.equal(book.titles.size(), count.getInt(reader), "chapters");
        java.lang.reflect.Method title = reader.getClass().getDeclaredMethod("chapterTitle", int.class);
        title.setAccessible(true);
        for (int i = 0; i < book.titles.size(); i++) {
            Check.equal(book.titles.get(i), title.invoke(reader, i), "title " + i);
        }
        r.menu("Оглавление");
        boolean longer = false;
        for (int i = 0; i < book.titles.size(); i++) {
            String row = r.selected();
            Check.that(book.titles.get(i).startsWith(row) && row.length() >= Math.min(book.titles.get(i).length(), 8),
                       "row " + i + ": " + row);
            longer |= row.length() > 20;
            r.press(Session.K8);
        }
        Check.that(longer, "rows show more than Data0.txt's 20 bytes");
        r.press(Session.SOFT_RIGHT);
        int[] picks = {0, 198, 199, 250, book.titles.size() - 1};
        int current = 0;
        for (int i : picks) {
            // The list opens at the chapter of the screen.
            r.menu("Оглавление");
            for (int k = current; k < i; k++) {
                r.press(Session.K8);
            }
            current = i;
            Check.equal(book.titles.get(i), book.titles.get(i).startsWith(r.selected()) ? book.titles.get(i) : r.selected(),
                        "at row " + i);
            r.press(Session.K5);
            String shown = BookFiles.ink(String.join("", r.texts()));
            Check.that(shown.startsWith(BookFiles.ink(book.titles.get(i))), "chapter " + i + " is shown: " + shown);
            r.menu("Оглавление");
            Check.that(book.titles.get(i).startsWith(r.selected()), "the list opens at chapter " + i);
            r.press(Session.SOFT_RIGHT);
        }
    }

    /** The chapter titles the reader holds. */
    private static List<String> readerTitles(Session r) throws Exception {
        Object reader = r.field("book");
        java.lang.reflect.Field count = reader.getClass().getDeclaredField("chapterCount");
        count.setAccessible(true);
        java.lang.reflect.Method title = reader.getClass().getDeclaredMethod("chapterTitle", int.class);
        title.setAccessible(true);
        List<String> out = new ArrayList<>();
        for (int i = 0; i < count.getInt(reader); i++) {
            out.add((String) title.invoke(reader, i));
        }
        return out;
    }

    /** An Index.txt that does not fit its pages is left aside: Data0.txt's chapters are listed. */
    static void partialIndex(Path jar) throws Exception {
        BookFiles book = new BookFiles(jar);
        Check.that(!book.fullIndex, "the book's Index.txt is not usable");
        Flash.erase();
        Session r = start(jar, 176, 208);
        Check.equal(book.titles, readerTitles(r), "the chapters are Data0.txt's");
        java.lang.reflect.Field starts = r.field("book").getClass().getDeclaredField("pageStart");
        starts.setAccessible(true);
        Check.that(starts.get(r.field("book")) == null, "no page lengths from a damaged Index.txt");
        r.menu("Оглавление");
        Check.equal(book.titles.get(0), r.selected(), "the first chapter of Data0.txt");
        r.press(Session.K2);
        Check.that(book.titles.get(book.titles.size() - 1).startsWith(r.selected()), "the last chapter of Data0.txt");
        r.press(Session.K5);
        Check.that(!String.join("", r.texts()).isEmpty(), "the book reads");
    }

    /** Sets the go-to prompt from the value it shows to pct with 2/8 and 4/6, and confirms. */
    private static void goTo(Session r, int pct) {
        r.menu("Перейти");
        int now = -1;
        for (String t : r.texts()) {
            if (t.matches("\\d+%")) {
                now = Integer.parseInt(t.substring(0, t.length() - 1));
            }
        }
        Check.that(now >= 0, "the prompt shows a value: " + r.texts());
        while (now + 10 <= pct) {
            r.press(Session.K2);
            now += 10;
        }
        while (now - 10 >= pct) {
            r.press(Session.K8);
            now -= 10;
        }
        while (now < pct) {
            r.press(Session.K6);
            now++;
        }
        while (now > pct) {
            r.press(Session.K4);
            now--;
        }
        Check.that(r.shows(pct + "%"), "the prompt shows " + pct + "%: " + r.texts());
        r.press(Session.K5);
    }

    /**
     * «Перейти» goes by share of the text: the top lands within one screen
     * before the target; confirming the value shown moves nothing.
     */
    static void percent(Path jar) throws Exception {
        BookFiles book = new BookFiles(jar);
        for (int[] s : SCREENS) {
            Flash.erase();
            Session r = start(jar, s[0], s[1]);
            for (int pct : new int[] {51, 10, 25, 33, 75, 90, 99, 0, 100, 50}) {
                goTo(r, pct);
                int[] top = r.top();
                int[] next = {r.intField("nextPage"), r.intField("nextOffset")};
                String where = pct + "% at " + s[0] + "x" + s[1];
                if (book.pageLengths != null) {
                    int target = book.textLength() * pct / 100;
                    int at = book.textBefore(top[0], top[1]);
                    int screen = book.textBefore(next[0], next[1]) - at;
                    Check.that(at <= target && target - at <= screen || pct == 100 && at + screen >= target,
                               where + ": top at " + at + " of " + book.textLength() + ", one screen " + screen);
                }
                List<String> seen = r.texts();
                r.menu("Перейти");
                Check.that(r.shows(pct + "%"), "the box opens again at the share gone to: " + r.texts() + " " + where);
                r.press(Session.K5);
                Check.equal(seen, r.texts(), "confirming the value shown keeps the screen: " + where);
                Check.equal(Arrays.toString(top), Arrays.toString(r.top()), "and the place: " + where);
            }
            // The last share gone to was 50 %: a bookmark there says so.
            r.menu("Закладки");
            r.press(Session.K5, Session.K5);
            List<String> marks = markRows(r);
            Check.that(marks.size() == 1 && marks.get(0).startsWith("50% "), "a bookmark at 50 %: " + marks);
            for (int i = 0; i < 7; i++) {
                r.press(Session.K8);
                List<String> seen = r.texts();
                r.menu("Перейти");
                r.press(Session.K5);
                Check.equal(seen, r.texts(), "confirming after scrolling keeps the screen");
            }
        }
    }

    /**
     * The contents mark the chapter that holds the top row: with the empty
     * line above a heading at the top, that heading's chapter.
     */
    static void chapterMark(Path jar) throws Exception {
        BookFiles book = new BookFiles(jar);
        Flash.erase();
        Session r = start(jar, 176, 208);
        for (int i = 1; i < book.titles.size(); i++) {
            int page = book.chapterPage.get(i);
            int offset = book.chapterOffset.get(i);
            if (offset < 2) {
                continue;
            }
            r.call("moveTo", page, offset - 1);
            r.press(Session.K5, Session.K5);
            Check.equal("Оглавление", BookFiles.ink(r.texts().get(r.texts().size() - 1)).isEmpty() ? "" : "Оглавление",
                        "the list is open");
            Check.that(book.titles.get(i).startsWith(r.selected()), "the empty line above chapter " + i + " marks it: "
                       + r.selected());
            r.press(Session.SOFT_RIGHT);
            r.call("moveTo", page, offset - 3);
            r.menu("Оглавление");
            Check.that(book.titles.get(i - 1).startsWith(r.selected()), "the line before the empty ones marks chapter "
                       + (i - 1) + ": " + r.selected());
            r.press(Session.SOFT_RIGHT);
        }
    }

    private static List<String> markRows(Session r) {
        r.menu("Закладки");
        List<String> rows = new ArrayList<>();
        String first = r.selected();
        Check.equal("Добавить закладку", first, "the list starts with adding");
        for (int i = 0; i < 40; i++) {
            r.press(Session.K8);
            if (first.equals(r.selected())) {
                break;
            }
            rows.add(r.selected());
        }
        r.press(Session.SOFT_RIGHT);
        return rows;
    }

    /**
     * Bookmarks: added at the screen's place under the screen's first words,
     * listed in the book's order, opened and deleted, kept over a restart of
     * a killed midlet; a full list and a damaged record are handled.
     */
    static void bookmarks(Path jar) throws Exception {
        BookFiles book = new BookFiles(jar);
        Flash.erase();
        Session r = start(jar, 176, 208);
        List<int[]> places = new ArrayList<>();
        List<List<String>> screens = new ArrayList<>();
        for (int step : new int[] {6, -4, 9}) {
            for (int i = 0; i < Math.abs(step); i++) {
                r.press(step > 0 ? Session.K8 : Session.K2);
            }
            r.menu("Закладки");
            r.press(Session.K5);
            Check.that(r.says("Закладка добавлена"), "added: " + r.texts());
            r.press(Session.K5);
            places.add(r.top());
            screens.add(r.texts());
        }
        r.menu("Закладки");
        r.press(Session.K5);
        Check.that(r.says("Здесь уже есть закладка"), "the same place twice: " + r.texts());
        r.press(Session.K5);

        Session again = start(jar, 176, 208);
        List<String> rows = markRows(again);
        Check.equal(3, rows.size(), "three bookmarks after a restart: " + rows);
        int[] order = {1, 0, 2};  // by place in the book
        for (int k = 0; k < 3; k++) {
            List<String> screen = screens.get(order[k]);
            String words = BookFiles.ink(String.join("", screen)).substring(0, 8);
            Check.that(BookFiles.ink(rows.get(k)).contains(words), "bookmark " + k + " is named by its screen: " + rows.get(k));
            Check.that(rows.get(k).matches("\\d+% .*"), "and its percent: " + rows.get(k));
            again.menu("Закладки");
            for (int i = 0; i <= k; i++) {
                again.press(Session.K8);
            }
            again.press(Session.K5);
            Check.that(again.shows("Открыть") && again.shows("Удалить"), "a bookmark's choices: " + again.texts());
            again.press(Session.K5);
            Check.equal(screen, again.texts(), "bookmark " + k + " opens its place");
        }
        again.menu("Закладки");
        again.press(Session.K8, Session.K8, Session.K5);
        again.pick("Удалить");
        again.press(Session.SOFT_RIGHT);
        Check.equal(3, 1 + markRows(again).size(), "one deleted");
        List<String> left = markRows(start(jar, 176, 208));
        Check.equal(Arrays.asList(rows.get(1).equals(rows.get(0)) ? rows.get(0) : rows.get(0), rows.get(2)), left,
                    "the deleted one stays deleted");

        // A full list: the 33rd is refused and nothing is lost.
        Flash.erase();
        Session full = start(jar, 240, 320);
        int added = 0;
        for (int i = 0; i < 40; i++) {
            full.menu("Закладки");
            full.press(Session.K5);
            if (full.says("Закладка добавлена")) {
                added++;
            } else {
                String refusal = String.join(" ", full.texts());
                Check.that(refusal.contains("Закладок уже 32"), "a full list says so: " + refusal);
            }
            full.press(Session.K5, Session.K8);
        }
        Check.equal(32, added, "bookmarks a volume keeps");
        Check.equal(32, markRows(start(jar, 240, 320)).size(), "all 32 after a restart");

        // Damaged records: the reader starts, keeps what is sound, and writes anew.
        byte[][] damaged = {{5, 0, 1, 0, 0, 50, 0}, {2, 0, 1, 0, 3, 2, 0, 65, 0, 66, 0, 67, 0x27, 0x0F}, {(byte) 200}};
        int[] sound = {0, 1, 0};
        for (int i = 0; i < damaged.length; i++) {
            Flash.erase();
            Flash.put(book.storeName, new byte[] {0, 1, 0, 0, 1}, damaged[i]);
            Session d = start(jar, 176, 208);
            Check.equal(sound[i], markRows(d).size(), "damaged record " + i);
            d.menu("Закладки");
            d.press(Session.K5);
            Check.that(d.says("Закладка добавлена"), "a bookmark is added after damaged record " + i);
            d.press(Session.K5);
            Check.equal(sound[i] + 1, markRows(start(jar, 176, 208)).size(), "and kept");
        }
    }

    /** Types text into the search box and starts the search; returns after it ended. */
    static void find(Session r, String text, boolean again) {
        if (again) {
            r.menu("Поиск");
            Check.that(r.selected() != null && r.selected().startsWith("Дальше"), "the search list: " + r.texts());
            r.pick("Новый поиск");
        } else {
            r.menu("Поиск");
        }
        Check.that(Phone.current() instanceof javax.microedition.lcdui.TextBox, "a text box asks for the text");
        javax.microedition.lcdui.TextBox box = (javax.microedition.lcdui.TextBox) Phone.current();
        box.setString(text);
        Phone.command(Phone.commands().get(0));
        Phone.settle(100000);
    }

    /**
     * Search: forward from the screen's place, across a page-file seam, in
     * either case of Cyrillic letters, «Дальше» to the next match, a notice
     * when nothing more is found, progress on a long search, and a key that
     * stops it.
     */
    static void search(Path jar) throws Exception {
        BookFiles book = new BookFiles(jar);
        Check.that(book.pageCount >= 6, "the book has pages enough for a long search");
        String[] end = book.pages.get(0).trim().split("[ \r]+");
        String[] start = book.pages.get(1).trim().split("[ \r]+");
        // The last two words of page 1 and the first two of page 2, in other letter case.
        String seam = (end[end.length - 2] + " " + end[end.length - 1] + "  " + start[0] + " " + start[1]);
        String typed = seam.toUpperCase().replace('Ё', 'Е');
        Flash.erase();
        Session r = start(jar, 176, 208);
        find(r, typed, false);
        int[] top = r.top();
        Check.equal(1, top[0], "the match starts on page 1");
        String shown = BookFiles.ink(String.join("", r.texts()));
        Check.that(shown.contains(BookFiles.ink(seam).substring(0, 6)), "the match is on the screen: " + shown);
        Check.that(shown.indexOf(BookFiles.ink(seam).substring(0, 6)) < 40, "in its first row: " + shown);
        // The match is marked: its pieces on the rows, inverted, make up the words found.
        StringBuilder marked = new StringBuilder();
        for (Phone.Text t : r.screen().texts) {
            if (t.color == Session.WHITE) {
                marked.append(t.text);
            }
        }
        Check.equal(BookFiles.ink(seam), BookFiles.ink(marked.toString()), "the found words are marked");

        // A word that comes often: each «Дальше» goes further, then the end says so.
        String word = "оврага";
        String all = book.allText();
        int expected = 0;
        for (int i = all.indexOf(word); i >= 0; i = all.indexOf(word, i + 1)) {
            expected++;
        }
        Check.that(expected >= 2, "the word is in the book more than once");
        Flash.erase();
        r = start(jar, 176, 208);
        find(r, "ОВРАГА", false);
        int found = 0;
        int[] last = {0, -1};
        while (!String.join(" ", r.texts()).contains("Не найдено")) {
            int[] at = r.top();
            Check.that(at[0] > last[0] || at[0] == last[0] && at[1] > last[1] || found == 0, "each match lies further on");
            Check.that(BookFiles.ink(String.join("", r.texts())).contains("оврага"), "the match is shown: " + r.texts());
            last = at;
            found++;
            Check.that(found <= expected, "no match twice");
            r.press(Session.POUND);
            Phone.settle(100000);
        }
        Check.that(found >= expected - 1 && found <= expected, "every match in turn: " + found + " of " + expected);
        r.press(Session.K5);
        Check.equal(Arrays.toString(last), Arrays.toString(r.top()), "nothing found keeps the place");

        // A long search shows its progress, and a key stops it where it was.
        r.menu("Перейти");
        r.press(Session.K8, Session.K8, Session.K8, Session.K8, Session.K8, Session.K8, Session.K8, Session.K8, Session.K8, Session.K8);
        r.press(Session.K5);
        int[] before = r.top();
        find(r, "слова такого нет", true);
        Check.that(String.join(" ", r.texts()).contains("Не найдено"), "not found: " + r.texts());
        r.press(Session.K5);
        r.menu("Поиск");
        r.pick("Дальше");
        Check.that(Phone.step(), "the search goes step by step");
        Check.that(r.shows("Поиск") && r.texts().stream().anyMatch(t -> t.matches("\\d+%")), "progress is shown: " + r.texts());
        r.press(Session.K8);
        Check.that(r.shows("Поиск прерван"), "a key stops the search: " + r.texts());
        Phone.settle(100000);
        r.press(Session.K5);
        Check.equal(Arrays.toString(before), Arrays.toString(r.top()), "a stopped search keeps the place");
    }

    private static boolean light(int rgb) {
        return ((rgb >> 16 & 0xFF) + (rgb >> 8 & 0xFF) + (rgb & 0xFF)) / 3 > 0x80;
    }

    /** Night mode: light text on a dark screen, in lists too, and it is remembered. */
    static void night(Path jar) throws Exception {
        Flash.erase();
        Session r = start(jar, 176, 208);
        Check.that(light(r.screen().image.getRGB(1, 1)), "day: a light screen");
        r.setting("Ночной режим");
        for (int round = 0; round < 2; round++) {
            Phone.Shot s = r.screen();
            Check.that(!light(s.image.getRGB(1, 1)) && !light(s.image.getRGB(170, 200)), "night: a dark screen");
            for (Phone.Text t : s.texts) {
                Check.that(light(t.color), "night: light text " + t);
            }
            r.menu("Оглавление");
            Check.that(r.selected() != null, "the marked row is drawn in white");
            for (Phone.Text t : r.screen().texts) {
                Check.that(light(t.color), "night: a light list " + t);
            }
            r.press(Session.SOFT_RIGHT);
            r = start(jar, 176, 208);
        }
        r.menu("Настройки");
        Check.that(r.shows("Ночной режим: вкл"), "the setting shows: " + r.texts());
        r.press(Session.K5, Session.SOFT_RIGHT);
        Check.that(light(r.screen().image.getRGB(1, 1)), "day again");
        Check.that(light(start(jar, 176, 208).screen().image.getRGB(1, 1)), "day is remembered too");
    }

    /**
     * Auto-scroll: off at first, 0 turns it on, each tick moves the text by
     * one row, 1 and 3 set the speed; both are remembered; at the end it stops.
     */
    static void autoScroll(Path jar) throws Exception {
        Flash.erase();
        Session r = start(jar, 176, 208);
        Check.that(!(Boolean) r.field("auto") && r.field("timer") == null, "off by default");
        r.press(Session.K0);
        Check.that((Boolean) r.field("auto") && r.field("timer") != null, "0 turns it on");
        for (int i = 0; i < 5; i++) {
            List<String> before = r.texts();
            r.field("tickDue");
            setTick(r);
            Check.equal(before.subList(1, before.size()), r.texts().subList(0, before.size() - 1), "one tick, one row");
        }
        int speed = r.intField("speed");
        r.press(Session.K3);
        Check.that(r.says("Скорость прокрутки: " + (speed + 1)), "3 is faster: " + r.texts());
        // Each key counts while the notice of the speed shows.
        r.press(Session.K3, Session.K3);
        Check.that(r.says("Скорость прокрутки: " + (speed + 3)), "3 twice more: " + r.texts());
        r.press(Session.K1, Session.K1, Session.K1, Session.K1);
        Check.equal(speed - 1, r.intField("speed"), "1 is slower");
        r.press(Session.K0);
        Check.that(!(Boolean) r.field("auto") && !r.says("Скорость"), "0 stops it while the notice shows: " + r.texts());
        r.press(Session.K0);
        Check.that((Boolean) r.field("auto"), "and starts it again");
        List<String> seen = r.texts();
        Session again = start(jar, 176, 208);
        Check.equal(seen, again.texts(), "the place");
        Check.that((Boolean) again.field("auto") && again.intField("speed") == speed - 1, "auto-scroll and speed remembered");
        again.setting("Автопрокрутка");
        Check.that(!(Boolean) again.field("auto") && again.field("timer") == null, "the setting turns it off");
        Check.that(!(Boolean) start(jar, 176, 208).field("auto"), "off is remembered");

        Session end = start(jar, 176, 208);
        end.menu("Перейти");
        end.press(Session.K2, Session.K2, Session.K2, Session.K2, Session.K2, Session.K2, Session.K2, Session.K2,
                  Session.K2, Session.K2, Session.K5);
        end.press(Session.K0);
        for (int i = 0; i < 200 && (Boolean) end.field("auto"); i++) {
            setTick(end);
        }
        Check.that(!(Boolean) end.field("auto"), "auto-scroll stops at the end");
        Check.that(end.texts().contains(Session.END_NOTICE), "with the end on the screen");
    }

    /** One tick of the auto-scroll clock, as the clock would post it. */
    private static void setTick(Session r) throws Exception {
        java.lang.reflect.Field f = Phone.current().getClass().getDeclaredField("tickDue");
        f.setAccessible(true);
        f.setBoolean(Phone.current(), true);
        ((Runnable) Phone.current()).run();
        r.screen();
    }

    /** The status line: the percent of the text and the current chapter's title, at the bottom. */
    static void status(Path jar) throws Exception {
        BookFiles book = new BookFiles(jar);
        Flash.erase();
        Session r = start(jar, 240, 320);
        int rows = r.texts().size();
        r.setting("Строка состояния");
        for (int i = 2; i < book.titles.size(); i += 2) {
            r.call("moveTo", book.chapterPage.get(i), book.chapterOffset.get(i));
            List<Phone.Text> t = r.screen().texts;
            Phone.Text title = t.get(t.size() - 1);
            Phone.Text pct = t.get(t.size() - 2);
            Check.that(book.titles.get(i).startsWith(title.text) && title.text.length() > 3,
                       "the chapter's title: " + title + " for " + book.titles.get(i));
            int[] top = r.top();
            int expected = book.textBefore(top[0], top[1]) * 100 / book.textLength();
            Check.equal(expected + "%", pct.text, "the percent");
            Check.that(pct.y > 300 && title.y == pct.y, "at the bottom: " + pct);
            for (Phone.Text other : t.subList(0, t.size() - 2)) {
                Check.that(other.y + other.height <= pct.y, "text stays above it: " + other);
            }
        }
        Check.that(r.texts().size() - 2 < rows, "it takes room from the text");
        Check.that(start(jar, 240, 320).texts().size() - 2 < rows, "and is remembered");
    }

    /**
     * The go-to box and the lists: a title never looks like a marked row;
     * the text keeps a margin at each side.
     */
    static void drawing(Path jar) throws Exception {
        for (int[] s : SCREENS) {
            Flash.erase();
            Session r = start(jar, s[0], s[1]);
            int margin = Math.max(3, s[0] / 40);
            for (int i = 0; i < 6; i++) {
                for (Phone.Text t : r.screen().texts) {
                    Check.that(t.x >= margin && t.x + t.width <= s[0] - margin, "a margin at each side: " + t);
                }
                r.press(Session.K8);
            }
            r.menu("Перейти");
            for (Phone.Text t : r.screen().texts) {
                Check.that(t.color != Session.WHITE, "the go-to box inverts nothing: " + t);
            }
            r.press(Session.SOFT_RIGHT);
            r.menu("Шрифт");
            r.press(Session.K8, Session.K8);  // the first row marked
            Phone.Shot shot = r.screen();
            Phone.Text title = null;
            Phone.Text first = null;
            for (Phone.Text t : shot.texts) {
                if (t.text.equals("Шрифт") && t.bold) {
                    title = t;
                }
                if (t.text.equals("Мелкий")) {
                    first = t;
                }
            }
            Check.that(title != null && first != null && title.color != Session.WHITE && first.color == Session.WHITE,
                       "a plain title over a marked first row: " + shot.texts);
            int x = title.x + 1;
            int background = shot.image.getRGB(x, title.y + title.height + 1);
            boolean rule = false;
            boolean gap = false;
            for (int y = title.y + title.height; y < first.y; y++) {
                int c = shot.image.getRGB(x, y) & 0xFFFFFF;
                rule |= c == 0;
                gap |= c == 0xFFFFFF && rule;
            }
            Check.that(rule && gap, "a rule and a gap part the title from the marked row at " + s[0] + "x" + s[1]);
            r.press(Session.SOFT_RIGHT);

            // The marked row at the box's bottom: its bar reaches below the
            // font's height, and a gap parts it from the frame, so that
            // descenders drawn lower than the font says still show.
            r.press(Session.K5, Session.K2);
            Phone.Shot menu = r.screen();
            Phone.Text last = null;
            for (Phone.Text t : menu.texts) {
                if (t.color == Session.WHITE) {
                    last = t;
                }
            }
            Check.that(last != null && last.text.equals("Выход"), "the last row marked: " + menu.texts);
            int bx = last.x + 1;
            int below = last.y + last.height;
            int bar = 0;
            while (below + bar < s[1] && (menu.image.getRGB(bx, below + bar) & 0xFFFFFF) == 0) {
                bar++;
            }
            int space = 0;
            while (below + bar + space < s[1] && (menu.image.getRGB(bx, below + bar + space) & 0xFFFFFF) == 0xFFFFFF) {
                space++;
            }
            Check.that(bar >= 1 && space >= 1 && (menu.image.getRGB(bx, below + bar + space) & 0xFFFFFF) == 0,
                       "the bar reaches " + bar + " below the text, then " + space + " to the frame at " + s[0] + "x" + s[1]);
            r.press(Session.SOFT_RIGHT);
        }
    }
}
