import java.lang.management.ManagementFactory;
import java.lang.management.MemoryMXBean;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import javax.microedition.lcdui.Command;
import javax.microedition.lcdui.Phone;
import javax.microedition.midlet.Launcher;
import javax.microedition.rms.Flash;

/**
 * Scenarios of the phones the reader must live on: a small heap, small
 * screens, touch screens. They run on the largest book the book builder
 * makes for the reader (see run_cli_book.py --largest), or on any other.
 */
final class SmallPhone {
    /** Screens of the phones these scenarios are about: a large, a middle and a small one. */
    static final int[][] SCREENS = {{240, 320}, {176, 220}, {128, 160}};
    /** The heap the reader may use beyond its classes. */
    static final long BUDGET = 256 * 1024;
    private static final int LIMIT = 5000;
    private static final String MORE = "\u2026";

    private SmallPhone() {
    }

    /** Runs the scenario if it is one of these; false when it is not. */
    static boolean run(String scenario, Path jar) throws Exception {
        switch (scenario) {
            case "whole-titles": wholeTitles(jar); return true;
            case "heap": heap(jar); return true;
            case "end-notice": endNotice(jar); return true;
            case "touch": touch(jar); return true;
            case "low-memory": lowMemory(jar); return true;
            case "seams": seams(jar); return true;
            case "first-heading": firstHeading(jar); return true;
            case "midp2": midp2(jar); return true;
            case "continued": continued(jar); return true;
            default: return false;
        }
    }

    private static Session start(Path jar, int w, int h) throws Exception {
        Phone.reset(w, h);
        return new Session(jar);
    }

    /** The strings of the box whose bold title is given: those drawn after it. */
    private static List<Phone.Text> boxTexts(Session r, String title) {
        List<Phone.Text> out = new ArrayList<>();
        boolean in = false;
        for (Phone.Text t : r.screen().texts) {
            if (in) {
                out.add(t);
            }
            in |= t.bold && t.text.equals(title);
        }
        return out;
    }

    /**
     * The marked row read whole: its lines as drawn, and for a row longer
     * than the box those that 6 brings in, until it comes round to its start.
     */
    private static String readMarked(Session r) {
        List<String> lines = new ArrayList<>();
        for (int k = 0; k < 40 && (lines.isEmpty() || !markedLines(r).get(0).equals(lines.get(0))); k++) {
            List<String> now = markedLines(r);
            if (lines.isEmpty()) {
                lines.addAll(now);
            } else {
                lines.add(now.get(now.size() - 1));
            }
            r.press(Session.K6);
        }
        return String.join(" ", lines);
    }

    /** The lines of the marked row as drawn. */
    private static List<String> markedLines(Session r) {
        List<String> out = new ArrayList<>();
        for (Phone.Text t : r.screen().texts) {
            if (t.color == Session.WHITE) {
                out.add(t.text);
            }
        }
        return out;
    }

    /** Whether a row drawn for a title shows it whole, or its start ended by «…». */
    private static boolean showsPart(String row, String title) {
        if (row.equals(title)) {
            return true;
        }
        return row.endsWith(MORE) && row.length() > MORE.length()
            && title.startsWith(row.substring(0, row.length() - MORE.length()).trim());
    }

    /**
     * The contents at every size: the marked entry shows its whole title,
     * wrapped over as many lines as it needs, and every other row shows its
     * title or a start of it ended by «…»; nothing is drawn below the
     * screen. The settings keep their values visible at the smallest width,
     * and the status line cuts a title with «…».
     */
    static void wholeTitles(Path jar) throws Exception {
        BookFiles book = new BookFiles(jar);
        Check.that(book.fullIndex && book.titles.size() >= 100, "a book of many chapters");
        for (int[] s : SCREENS) {
            Flash.erase();
            Session r = start(jar, s[0], s[1]);
            String where = " at " + s[0] + "x" + s[1];
            r.menu("Оглавление");
            boolean wrapped = false;
            boolean cut = false;
            for (int i = 0; i < book.titles.size(); i++) {
                String marked = r.selected();
                if (!marked.equals(book.titles.get(i))) {
                    marked = readMarked(r);
                }
                Check.equal(book.titles.get(i), marked, "the marked title whole, chapter " + i + where);
                for (Phone.Text t : r.screen().texts) {
                    Check.that(t.y >= 0 && t.y + t.height <= s[1], "drawn on the screen: " + t + where);
                }
                for (Phone.Text t : boxTexts(r, "Оглавление")) {
                    if (t.color != Session.WHITE && !book.titles.contains(t.text)) {
                        boolean part = false;
                        for (String title : book.titles) {
                            part |= showsPart(t.text, title);
                        }
                        Check.that(part, "a row shows a title or its start and «…»: " + t + where);
                        cut = true;
                    }
                }
                wrapped |= markedLines(r).size() > 1;
                r.press(Session.K8);
            }
            Check.that(wrapped, "long titles wrap when marked" + where);
            Check.that(cut || s[0] < 176, "and are cut otherwise" + where);
            r.press(Session.SOFT_RIGHT);

            // In the large font a title may need more lines than the screen
            // has: 6 moves its lines on, and round to its start.
            r.font(2);
            r.menu("Оглавление");
            String first = book.titles.get(0);
            String lines = readMarked(r);
            Check.equal(first, lines, "the marked title read whole with 6" + where);
            r.press(Session.SOFT_RIGHT);
            r.font(1);

            r.menu("Настройки");
            for (int k = 0; k < 4; k++) {
                String row = r.selected();
                Check.that(row.endsWith(": вкл") || row.endsWith(": выкл") || row.matches(".*: \\d"),
                           "a setting keeps its value: " + row + where);
                r.press(Session.K8);
            }
            for (Phone.Text t : boxTexts(r, "Настройки")) {
                Check.that(t.color == Session.WHITE || t.text.matches(".*: (вкл|выкл|\\d)"),
                           "every setting row ends in its value: " + t + where);
            }
            r.press(Session.SOFT_RIGHT);
            r.setting("Строка состояния");
            for (int k = 0; k < 3; k++) {
                r.press(Session.K8);
            }
            List<Phone.Text> t = r.screen().texts;
            Phone.Text title = t.get(t.size() - 1);
            Check.that(title.x + title.width <= s[0] && book.titles.stream().anyMatch(x -> showsPart(title.text, x)),
                       "the status line shows the chapter or its start and «…»: " + title + where);
        }
    }

    private static final MemoryMXBean MEMORY = ManagementFactory.getMemoryMXBean();

    /** The heap in use after a full collection, the desktop phone's last painted screen let go. */
    private static long used() {
        Phone.forget();
        long best = Long.MAX_VALUE;
        for (int i = 0; i < 3; i++) {
            System.gc();
            best = Math.min(best, MEMORY.getHeapMemoryUsage().getUsed());
        }
        return best;
    }

    /**
     * The heap the reader needs, measured after a collection at each step of
     * a session that opens the contents and goes through all of it, jumps,
     * reads the whole book with its pictures, searches and keeps bookmarks:
     * the most it held beyond the heap before it started stays within the
     * budget.
     */
    static void heap(Path jar) throws Exception {
        BookFiles book = new BookFiles(jar);
        // A first run loads the desktop phone's own classes and font tables,
        // which a phone has in its firmware.
        Flash.erase();
        Session warm = start(jar, 240, 320);
        warm.menu("Оглавление");
        warm.press(Session.K8, Session.K5, Session.K8);
        for (String picture : book.pictures) {
            // The picture decoder's own tables, loaded with its first picture.
            javax.microedition.lcdui.Image.createImage("/" + picture);
        }
        Launcher.destroy(warm.midlet);
        warm = null;
        Flash.erase();
        Phone.reset(240, 320);
        long base = used();

        long[] peak = {0};
        String[] where = {""};
        Runnable measure = () -> {
            long u = used() - base;
            if (u > peak[0]) {
                peak[0] = u;
            }
        };
        Session r = start(jar, 240, 320);
        measure.run();
        r.menu("Оглавление");
        measure.run();
        for (int i = 0; i < book.titles.size(); i++) {
            r.press(Session.K8);
            if (i % 50 == 0) {
                measure.run();
            }
        }
        r.press(Session.K2, Session.K5);
        measure.run();
        r.menu("Перейти");
        r.press(Session.K2, Session.K2, Session.K2, Session.K2, Session.K2, Session.K5);
        measure.run();
        r.menu("Закладки");
        r.press(Session.K5, Session.K5);
        r.call("moveTo", 1, 0);
        int pictures = 0;
        for (int i = 0; i < LIMIT && !r.texts().contains(Session.END_NOTICE); i++) {
            pictures += r.screen().pictures.size();
            r.press(Session.K8);
            if (i % 8 == 0) {
                measure.run();
            }
            if (i % 40 == 0) {
                r.menu("Закладки");
                r.press(Session.K5, Session.K5);
            }
        }
        Check.that(pictures >= book.pictures.size(), "the pictures were shown: " + pictures);
        measure.run();
        r.menu("Закладки");
        measure.run();
        r.press(Session.SOFT_RIGHT);
        r.setting("Строка состояния");
        r.call("moveTo", 1, 0);
        for (int i = 0; i < 30; i++) {
            r.press(Session.K8);
        }
        measure.run();
        System.out.println("heap: the reader held at most " + peak[0] + " bytes (" + (peak[0] + 1023) / 1024
                           + " KB) beyond the heap before it started, on " + book.titles.size() + " chapters, "
                           + book.pictures.size() + " pictures, " + book.pageCount + " pages");
        Check.that(peak[0] <= BUDGET, "the reader's heap stays within " + BUDGET / 1024 + " KB: " + peak[0]);
    }

    /**
     * The notice at the end of the text is never cut: from each row of the
     * last screens as the top, at every size and font, the notice is either
     * whole on the screen or on the next one, which a key reaches; a full
     * last screen of text puts it on a screen of its own.
     */
    static void endNotice(Path jar) throws Exception {
        boolean ownScreen = false;
        for (int[] s : SCREENS) {
            for (int font = 0; font < 3; font++) {
                Flash.erase();
                Session r = start(jar, s[0], s[1]);
                r.font(font);
                String where = " at " + s[0] + "x" + s[1] + " font " + font;
                r.menu("Перейти");
                r.press(Session.K2, Session.K2, Session.K2, Session.K2, Session.K2, Session.K2, Session.K2,
                        Session.K2, Session.K2, Session.K2, Session.K5);
                r.press(Session.K2, Session.K2);
                for (int step = 0; step < 200; step++) {
                    int[] top = r.top();
                    boolean noticeOnly = (Boolean) r.field("atEnd") && r.intField("rowCount") == r.intField("noticeRows");
                    int presses = 0;
                    while (!(Boolean) r.field("atEnd")) {
                        Check.that(++presses <= 3, "a key reaches the notice" + where);
                        r.press(Session.K8);
                        if (r.intField("rowCount") == r.intField("noticeRows")) {
                            ownScreen = true;
                            Check.equal(Session.END_NOTICE, String.join(" ", r.texts()), "the notice alone" + where);
                        }
                    }
                    Check.that(BookFiles.ink(r.reading()).endsWith(BookFiles.ink(Session.END_NOTICE)),
                               "the notice whole: " + r.texts() + where);
                    for (Phone.Text t : r.screen().texts) {
                        Check.that(t.y + t.height <= s[1], "drawn above the screen's bottom: " + t + where);
                    }
                    if (noticeOnly) {
                        break;
                    }
                    r.call("moveTo", top[0], top[1]);
                    int[] second = {r.intField("secondPage"), r.intField("secondOffset")};
                    r.call("moveTo", second[0], second[1]);
                    Check.that(!java.util.Arrays.equals(top, r.top()), "one row on" + where);
                }
            }
        }
        Check.that(ownScreen, "a full last screen puts the notice on the next one");
    }

    /** The y of the first string drawn with the given text, or -1. */
    private static int rowY(Session r, String text) {
        for (Phone.Text t : r.screen().texts) {
            if (t.text.equals(text)) {
                return t.y + t.height / 2;
            }
        }
        return -1;
    }

    /**
     * Touch: a tap on the lower third turns on, the upper third back, the
     * middle opens the menu; a menu row and a contents row are chosen with a
     * tap, a tap beside a box closes it, the go-to box takes taps above,
     * below and on it, and a drag up by a few rows turns on as a key does.
     */
    static void touch(Path jar) throws Exception {
        BookFiles book = new BookFiles(jar);
        for (int[] s : SCREENS) {
            Flash.erase();
            Session r = start(jar, s[0], s[1]);
            Session keys = null;
            String where = " at " + s[0] + "x" + s[1];
            List<String> first = r.texts();
            Phone.tap(s[0] / 2, s[1] - 5);
            List<String> second = r.texts();
            Check.that(!second.equals(first), "a tap low turns on" + where);
            Phone.tap(s[0] / 2, 5);
            Check.equal(first, r.texts(), "a tap high turns back" + where);
            Phone.drag(s[0] / 2, s[1] * 3 / 4, s[1] / 4);
            Check.equal(second, r.texts(), "a drag up turns on" + where);
            Phone.drag(s[0] / 2, s[1] / 4, s[1] * 3 / 4);
            Check.equal(first, r.texts(), "a drag down turns back" + where);

            Phone.tap(s[0] / 2, s[1] / 2);
            Check.that(r.shows("Оглавление") && r.shows("Выход"), "a tap in the middle opens the menu" + where);
            Phone.tap(s[0] / 2, 1);
            Check.equal(first, r.texts(), "a tap beside the menu closes it" + where);

            Phone.tap(s[0] / 2, s[1] / 2);
            Phone.tap(s[0] / 2, rowY(r, "Оглавление"));
            Check.equal(book.titles.get(0), readMarked(r), "a tap on a menu row chooses it" + where);
            // Another row of the list, a chapter further on; on a screen
            // that only the marked title fills, that one.
            List<Phone.Text> rows = new ArrayList<>();
            for (Phone.Text t : boxTexts(r, "Оглавление")) {
                if (t.color != Session.WHITE) {
                    rows.add(t);
                }
            }
            Phone.Text row = rows.size() >= 2 ? rows.get(1) : null;
            int chapter = row == null ? 0 : -1;
            for (int i = 1; i < book.titles.size() && chapter < 0; i++) {
                if (showsPart(row.text, book.titles.get(i))) {
                    chapter = i;
                }
            }
            int y = row != null ? row.y + row.height / 2 : r.screen().texts.stream()
                .filter(t -> t.color == Session.WHITE).findFirst().get().y;
            Phone.tap(s[0] / 2, y);
            String shown = BookFiles.ink(String.join("", r.texts()));
            Check.that(chapter >= 0 && shown.startsWith(BookFiles.ink(book.titles.get(chapter)).substring(0, 8)),
                       "a tap on a contents row opens that chapter: " + row + " " + shown + where);
            Check.that(s[0] < 176 || chapter > 0, "a row other than the marked one is tapped" + where);

            Phone.tap(s[0] / 2, s[1] / 2);
            Phone.tap(s[0] / 2, rowY(r, "Перейти"));
            Check.that(r.shows("Перейти"), "the go-to box" + where);
            String before = null;
            for (String t : r.texts()) {
                if (t.matches("\\d+%")) {
                    before = t;
                }
            }
            int value = Integer.parseInt(before.substring(0, before.length() - 1));
            Phone.tap(s[0] / 2, 1);
            Check.that(r.shows(Math.min(100, value + 10) + "%"), "a tap above the box adds 10 %: " + r.texts() + where);
            Phone.tap(s[0] / 2, s[1] - 1);
            Phone.tap(s[0] / 2, s[1] - 1);
            Check.that(r.shows(Math.max(0, value - 10) + "%"), "a tap below takes 10 %: " + r.texts() + where);
            Phone.tap(s[0] / 2, s[1] / 2);
            Check.that(!r.shows("Перейти"), "a tap on the box goes" + where);
        }
    }

    /**
     * A full heap in each of the reader's entry points (the desktop phone
     * throws OutOfMemoryError from the service it names): the reader shows
     * a short notice instead of dying, and after a key it reads on from the
     * same place.
     */
    static void lowMemory(Path jar) throws Exception {
        String notice = "Не хватает памяти";
        String[][] cases = {{"startApp", "store"}, {"keyPressed", "font"}, {"paint", "draw"},
                            {"commandAction", "display"}, {"run", "font"}, {"pointerReleased", "font"}};
        for (String[] c : cases) {
            Flash.erase();
            Session r;
            String what = " in " + c[0];
            if (c[0].equals("startApp")) {
                Phone.reset(176, 220);
                Phone.failAt(c[1], 1);
                r = new Session(jar);
            } else {
                r = start(jar, 176, 220);
                r.press(Session.K8, Session.K8);
                Phone.failAt(c[1], 1);
                switch (c[0]) {
                    case "keyPressed":
                    case "paint":
                        r.press(Session.K8);
                        break;
                    case "commandAction":
                        Command search = Phone.commands().get(2);
                        Phone.command(search);
                        break;
                    case "run":
                        r.press(Session.K0);
                        java.lang.reflect.Field f = Phone.current().getClass().getDeclaredField("tickDue");
                        f.setAccessible(true);
                        f.setBoolean(Phone.current(), true);
                        ((Runnable) Phone.current()).run();
                        break;
                    default:
                        Phone.tap(88, 215);
                        break;
                }
            }
            Check.that(!Phone.faultArmed(), "the fault struck" + what);
            Check.that(Phone.current() instanceof javax.microedition.lcdui.Canvas, "the reading screen stays" + what);
            Check.that(r.says(notice), "a notice says so" + what + ": " + r.texts());
            Check.that(!Launcher.destroyed(r.midlet), "the reader runs on" + what);
            r.press(Session.K5);
            Check.that(!r.says(notice), "a key takes the notice away" + what);
            int[] top = r.top();
            List<String> screen = r.texts();
            Check.that(!screen.isEmpty() && BookFiles.ink(String.join("", screen)).length() > 20, "the text shows" + what);
            r.press(Session.K8);
            Check.that(!java.util.Arrays.equals(top, r.top()) && !screen.equals(r.texts()), "and reads on" + what);
            r.menu("Оглавление");
            Check.that(r.selected() != null && !r.selected().isEmpty(), "the contents open again" + what);
        }
    }

    /**
     * Pages cut inside a paragraph: the rows run across the seam as across
     * any blank, so that no row of a paragraph ends while the next word
     * would fit on it; reading on and back over the seams gives the same
     * screens.
     */
    static void seams(Path jar) throws Exception {
        BookFiles book = new BookFiles(jar);
        Check.that(book.seams.size() >= 4, "the book has pages cut inside a paragraph: " + book.seams);
        for (int[] s : SCREENS) {
            Flash.erase();
            Session r = start(jar, s[0], s[1]);
            String where = " at " + s[0] + "x" + s[1];
            javax.microedition.lcdui.Font font = javax.microedition.lcdui.Font.getFont(0, 0, 0);
            int width = s[0] - 2 * Math.max(3, s[0] / 40);
            int straddled = 0;
            for (int seam : book.seams) {
                r.call("moveTo", seam, Math.max(0, book.pageLengths.get(seam - 1) - 40));
                String last = null;
                int lastPage = 0;
                for (int screen = 0; screen < 3; screen++) {
                    int count = r.intField("rowCount");
                    String[] text = (String[]) r.field("rowText");
                    int[] kind = (int[]) r.field("rowKind");
                    int[] at = (int[]) r.field("rowAt");
                    for (int i = 0; i < count; i++) {
                        if (kind[i] != 0) {
                            last = null;
                            continue;
                        }
                        String row = text[i];
                        int page = at[i] >> 14;
                        int offset = at[i] & 0x3FFF;
                        boolean starts = offset == 0 ? !book.seams.contains(page - 1)
                            : book.pages.get(page - 1).charAt(offset - 1) == '\r';
                        Check.that(starts || !row.startsWith(" "), "a wrapped row begins with no blank: <" + row + ">" + where);
                        if (last != null && !last.isEmpty() && !row.isEmpty() && !starts) {
                            String word = row.split(" ")[0];
                            Check.that(font.stringWidth(last + " " + word) > width,
                                       "a row ends only where the next word does not fit: <" + last + "> then <" + row
                                       + "> on page " + (at[i] >> 14) + where);
                            straddled += lastPage == seam && at[i] >> 14 == seam + 1 ? 1 : 0;
                        }
                        last = row;
                        lastPage = at[i] >> 14;
                    }
                    r.press(Session.K8);
                }
            }
            Check.that(straddled >= book.seams.size() / 2, "rows go on across the seams: " + straddled + where);

            // On and back over the seams of each paragraph that runs over
            // three pages at least (one of sentences, one without), from its
            // start, up to the next picture (rows of other heights): the
            // same screens.
            int runs = 0;
            for (int first : book.seams) {
                String page = book.pages.get(first - 1);
                String inside = book.pages.get(first);
                // The paragraph starts on this page, inside it or at its
                // start after a cut at a line end, and fills the next.
                boolean starts = page.indexOf('\r') < page.length() - 1 || !book.seams.contains(first - 1);
                boolean whole = inside.indexOf('\r') == inside.length() - 1;
                if (!starts || !whole || !book.seams.contains(first + 1)) {
                    continue;
                }
                runs++;
                r.call("moveTo", first, page.lastIndexOf('\r', page.length() - 2) + 1);
                List<List<String>> down = new ArrayList<>();
                java.util.Set<Integer> pages = new java.util.TreeSet<>();
                for (int i = 0; i < 200 && pages.size() < 4 && !(Boolean) r.field("atEnd") && r.screen().pictures.isEmpty(); i++) {
                    down.add(r.texts());
                    pages.add(r.top()[0]);
                    r.press(Session.K8);
                }
                Check.that(pages.size() >= 3 && book.seams.containsAll(new ArrayList<>(pages).subList(0, pages.size() - 1)),
                           "the screens run over seams: pages " + pages + where);
                for (int i = down.size() - 1; i >= 0; i--) {
                    r.press(Session.K2);
                    Check.equal(down.get(i), r.texts(), "screen " + i + " back over the seams" + where);
                }
            }
            Check.that(runs >= 2, "paragraphs run over three pages: " + runs + where);

            // Words that a seam parts are found, and marked as one run, also
            // where a row runs across the seam with them: two words on each
            // side, as the text has them before the cut.
            int across = 0;
            int checked = 0;
            boolean searched = false;
            List<Integer> starts = new ArrayList<>();
            String joined = book.joinedText(starts);
            for (int seam : book.seams) {
                int cut = starts.get(seam);
                String[] end = joined.substring(0, cut).trim().split("[ \\r]+");
                String[] start = joined.substring(cut).trim().split("[ \\r]+");
                boolean inside = cut > 0 && joined.charAt(cut - 1) != ' ' && joined.charAt(cut) != ' ';
                // A keyword's no-break space is typed as a blank.
                String words = (end[end.length - 2] + " " + end[end.length - 1] + (inside ? "" : " ") + start[0] + " "
                                + start[1]).replace('\u00A0', ' ');
                r.call("moveTo", seam, Math.max(0, book.pageLengths.get(seam - 1) - 120));
                VeldoHarness.find(r, words, searched);
                searched = true;
                Check.that(!r.says("Не найдено"), "the words over seam " + seam + " are found: " + words + where);
                if (r.intField("matchFrom") >> 14 != seam || r.intField("matchTo") >> 14 != seam + 1) {
                    // The same words stand a little before the seam too.
                    continue;
                }
                checked++;
                StringBuilder marked = new StringBuilder();
                for (Phone.Text t : r.screen().texts) {
                    if (t.color == Session.WHITE) {
                        marked.append(t.text);
                    }
                }
                Check.equal(BookFiles.ink(words), BookFiles.ink(marked.toString()), "the words over seam " + seam + " marked" + where);
                int[] rowSeam = (int[]) r.field("rowSeam");
                int[] rowAt = (int[]) r.field("rowAt");
                String[] rowText = (String[]) r.field("rowText");
                for (int i = 0; i < r.intField("rowCount"); i++) {
                    String pair = BookFiles.ink(end[end.length - 1] + start[0]);
                    if (rowAt[i] >> 14 == seam && rowSeam[i] >= 0 && BookFiles.ink(rowText[i]).contains(pair)) {
                        across++;
                    }
                }
            }
            Check.that(across > 0 && checked >= book.seams.size() / 2,
                       "rows ran across seams with the words: " + across + ", seams checked: " + checked + where);
        }
    }

    /**
     * A heading on the book's first line is a chapter: the contents open at
     * it and the status line names it on the first screen.
     */
    static void firstHeading(Path jar) throws Exception {
        BookFiles book = new BookFiles(jar);
        Check.that(book.chapterPage.get(0) == 1 && book.chapterOffset.get(0) == 0,
                   "the first chapter starts at the first line: " + book.titles.get(0));
        Flash.erase();
        Session r = start(jar, 240, 320);
        String firstLine = BookFiles.ink(book.pages.get(0).split("\r")[0]);
        Check.equal(firstLine, BookFiles.ink(book.titles.get(0)), "the first line is the first title");
        r.menu("Оглавление");
        Check.equal(book.titles.get(0), r.selected(), "the contents open at the first chapter");
        r.press(Session.SOFT_RIGHT);
        r.setting("Строка состояния");
        List<Phone.Text> t = r.screen().texts;
        Check.that(showsPart(t.get(t.size() - 1).text, book.titles.get(0)), "the status line names it: " + t.get(t.size() - 1));
    }

    /** Reads on from the start until a picture shows; returns it. */
    private static Phone.Picture firstPicture(Session r) {
        for (int i = 0; i < LIMIT; i++) {
            Phone.Shot shot = r.screen();
            if (!shot.pictures.isEmpty()) {
                return shot.pictures.get(0);
            }
            Check.that(!r.texts().contains(Session.END_NOTICE), "a picture is reached");
            r.press(Session.K8);
        }
        throw new AssertionError("no picture in the book");
    }

    /**
     * A MIDP 2.0 phone: the reader takes the whole screen and scales a
     * picture wider than the screen to its width, the same picture; a MIDP
     * 1.0 phone keeps its bar and shows the picture's middle.
     */
    static void midp2(Path jar) throws Exception {
        BookFiles book = new BookFiles(jar);
        Check.that(!book.pictures.isEmpty(), "the book has pictures");
        for (boolean two : new boolean[] {false, true}) {
            if (two) {
                System.setProperty("microedition.profiles", "MIDP-2.0");
            } else {
                System.clearProperty("microedition.profiles");
            }
            for (int[] s : SCREENS) {
                Flash.erase();
                Session r = start(jar, s[0], s[1]);
                String where = (two ? " on MIDP 2.0" : " on MIDP 1.0") + " at " + s[0] + "x" + s[1];
                Check.equal(two, Phone.fullScreen, "the whole screen" + where);
                Phone.Picture p = firstPicture(r);
                java.awt.image.BufferedImage source;
                String name = p.name.startsWith("rgb:") ? null : p.name.substring(1);
                try (java.util.zip.ZipFile zip = new java.util.zip.ZipFile(jar.toFile())) {
                    String shown = name;
                    if (shown == null) {
                        // A scaled picture: the one its bracket line names, the first in the book.
                        shown = book.visibleText().split("<", 2)[1].split(">", 2)[0];
                    }
                    source = javax.imageio.ImageIO.read(zip.getInputStream(zip.getEntry(shown)));
                }
                if (source.getWidth() <= s[0]) {
                    Check.that(name != null && p.width == source.getWidth(), "a picture that fits as it is: " + p + where);
                } else if (two) {
                    Check.that(name == null && p.width == s[0] && p.x == 0, "scaled to the screen's width: " + p + where);
                    Check.equal(source.getHeight() * s[0] / source.getWidth(), p.height, "in proportion" + where);
                    int shot = r.screen().image.getRGB(p.x + p.width / 2, p.y + p.height / 2) & 0xFFFFFF;
                    int middle = source.getRGB(source.getWidth() / 2, source.getHeight() / 2) & 0xFFFFFF;
                    Check.equal(Integer.toHexString(middle), Integer.toHexString(shot), "the same picture" + where);
                } else {
                    Check.that(name != null && p.width == source.getWidth() && p.x < 0
                               && p.shown.x == 0 && p.shown.width == s[0], "its middle shows: " + p + where);
                }
            }
        }
        System.clearProperty("microedition.profiles");
    }

    /**
     * A volume that begins inside a chapter of the volume before: the
     * contents and the status line name that chapter from the first screen,
     * and the first line, which is no title, is drawn as text.
     */
    static void continued(Path jar) throws Exception {
        BookFiles book = new BookFiles(jar);
        String first = book.pages.get(0).split("\r")[0];
        Check.that(book.chapterPage.get(0) == 1 && book.chapterOffset.get(0) == 0
                   && !BookFiles.ink(first).startsWith(BookFiles.ink(book.titles.get(0))),
                   "the first entry names a chapter before the volume");
        Flash.erase();
        Session r = start(jar, 240, 320);
        Phone.Text top = r.screen().texts.get(0);
        Check.that(!top.bold && first.startsWith(top.text), "the first line is text: " + top);
        r.menu("Оглавление");
        Check.equal(book.titles.get(0), r.selected(), "the contents open at the chapter gone on with");
        r.press(Session.SOFT_RIGHT);
        r.setting("Строка состояния");
        List<Phone.Text> t = r.screen().texts;
        Check.that(showsPart(t.get(t.size() - 1).text, book.titles.get(0)), "the status line names it: " + t.get(t.size() - 1));
    }
}
