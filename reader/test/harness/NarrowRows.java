import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import javax.microedition.lcdui.Font;
import javax.microedition.lcdui.Phone;
import javax.microedition.rms.Flash;

/**
 * Rows on narrow screens: a row ends at the last blank or soft hyphen where
 * it fits, a soft hyphen it ends at drawn as «-» and every other never seen;
 * a word wider than the row breaks after a hyphen in it. The rows are
 * compared with a layout made here by those rules; search and bookmarks see
 * the words without their soft hyphens.
 */
final class NarrowRows {
    private static final char SOFT = '\u00AD';
    private static final int LIMIT = 5000;

    private NarrowRows() {
    }

    static boolean run(String scenario, Path jar, String[] rest) throws Exception {
        if (scenario.equals("row-fill")) {
            Check.that(rest.length == 1, "row-fill needs the same book with soft hyphens");
            rowFill(jar, java.nio.file.Paths.get(rest[0]));
            return true;
        }
        if (!scenario.equals("hyphens")) {
            return false;
        }
        hyphens(jar);
        return true;
    }

    /**
     * The share of a row left empty at its end, on the mean over the rows of
     * text that a paragraph goes on after, read through the whole book in
     * the medium font: a share of the width for text.
     */
    static double emptyShare(Path jar, int w, int h) throws Exception {
        Flash.erase();
        Phone.reset(w, h);
        Session r = new Session(jar);
        Font font = Font.getFont(Font.FACE_SYSTEM, Font.STYLE_PLAIN, Font.SIZE_MEDIUM);
        int limit = w - 2 * Math.max(3, w / 40);
        double empty = 0;
        int rows = 0;
        for (int i = 0; i < LIMIT && !(Boolean) r.field("atEnd"); i++) {
            int count = r.intField("rowCount");
            String[] text = (String[]) r.field("rowText");
            int[] kind = (int[]) r.field("rowKind");
            int[] at = (int[]) r.field("rowAt");
            for (int k = 0; k + 1 < count; k++) {
                // A row whose paragraph goes on in the next row of the screen.
                boolean goesOn = kind[k] == 0 && kind[k + 1] == 0 && (at[k + 1] >> 14) == (at[k] >> 14)
                    && (at[k + 1] & 0x3FFF) > (at[k] & 0x3FFF) + text[k].length();
                if (goesOn && !text[k].isEmpty()) {
                    String drawn = text[k].endsWith(String.valueOf(SOFT)) ? drawn(text[k]) + "-" : drawn(text[k]);
                    empty += 1.0 - (double) font.stringWidth(drawn) / limit;
                    rows++;
                }
            }
            r.press(Session.K8);
        }
        Check.that(rows > 100, "rows measured: " + rows);
        return empty / rows;
    }

    /** The empty share at the end of rows without soft hyphens and with them, at two narrow screens. */
    static void rowFill(Path plain, Path hyphenated) throws Exception {
        for (int[] s : new int[][] {{128, 160}, {176, 220}}) {
            double before = emptyShare(plain, s[0], s[1]);
            double after = emptyShare(hyphenated, s[0], s[1]);
            System.out.printf("row-fill: at %dx%d the rows end %.1f%% empty without soft hyphens, %.1f%% with them%n",
                              s[0], s[1], 100 * before, 100 * after);
            Check.that(after < before, "soft hyphens fill the rows better at " + s[0] + "x" + s[1]);
        }
    }

    private static int width(Font f, String s) {
        int w = 0;
        for (int i = 0; i < s.length(); i++) {
            w += s.charAt(i) == SOFT ? 0 : f.charWidth(s.charAt(i));
        }
        return w;
    }

    private static String drawn(String part) {
        return part.replace(String.valueOf(SOFT), "");
    }

    /**
     * The rows of a paragraph: each the longest run that fits, ended before
     * a blank, after a soft hyphen (with «-» drawn), or at the paragraph's
     * end; without such an end, after the last hyphen that fits, else at the
     * last character that fits. The blanks at a break start no row.
     */
    static List<String> reference(Font f, String para, int limit) {
        List<String> rows = new ArrayList<>();
        int start = 0;
        do {
            int end = -1;
            String row = null;
            for (int k = start + 1; k <= para.length(); k++) {
                String part = para.substring(start, k);
                boolean ends = k == para.length() || para.charAt(k) == ' ';
                if (ends && width(f, part) <= limit && part.trim().length() > 0) {
                    end = k;
                    row = drawn(part);
                } else if (para.charAt(k - 1) == SOFT && width(f, part) + f.charWidth('-') <= limit) {
                    end = k;
                    row = drawn(part) + "-";
                }
            }
            if (end < 0) {
                int fits = start + 1;
                while (fits < para.length() && width(f, para.substring(start, fits + 1)) <= limit) {
                    fits++;
                }
                int hyphen = para.lastIndexOf('-', fits - 1);
                end = hyphen >= start ? hyphen + 1 : fits;
                row = drawn(para.substring(start, end));
            }
            rows.add(row);
            start = end;
            while (start < para.length() && para.charAt(start) == ' ') {
                start++;
            }
        } while (start < para.length());
        return rows;
    }

    static void hyphens(Path jar) throws Exception {
        BookFiles book = new BookFiles(jar);
        String text = book.joinedText(null);
        Check.that(text.indexOf(SOFT) >= 0, "the book has soft hyphens");
        int[][] screens = {{128, 160}, {176, 220}};
        for (int[] s : screens) {
            String where = " at " + s[0] + "x" + s[1];
            Flash.erase();
            Phone.reset(s[0], s[1]);
            Session r = new Session(jar);
            Font font = Font.getFont(Font.FACE_SYSTEM, Font.STYLE_PLAIN, Font.SIZE_MEDIUM);
            int limit = s[0] - 2 * Math.max(3, s[0] / 40);
            List<String> expected = new ArrayList<>();
            // Every line of the pages ends with a CR.
            String[] lines = text.split("\r", -1);
            for (String para : java.util.Arrays.asList(lines).subList(0, lines.length - 1)) {
                expected.addAll(para.isEmpty() ? List.of("") : reference(font, para, limit));
            }
            List<String> rows = new ArrayList<>();
            boolean broken = false;
            for (int i = 0; ; i++) {
                Check.that(i < LIMIT, "the end is reached" + where);
                for (Phone.Text t : r.screen().texts) {
                    Check.that(t.text.indexOf(SOFT) < 0, "no soft hyphen is drawn: " + t + where);
                    broken |= t.text.endsWith("-");
                }
                if ((Boolean) r.field("atEnd")) {
                    List<String> last = r.texts();
                    rows.addAll(last.subList(0, last.size() - (Integer) r.field("noticeRows")));
                    break;
                }
                rows.addAll(r.texts());
                r.press(Session.K8);
            }
            Check.that(broken, "rows end at soft hyphens" + where);
            for (int i = 0; i < Math.max(rows.size(), expected.size()); i++) {
                Check.equal(i < expected.size() ? expected.get(i) : null, i < rows.size() ? rows.get(i) : null,
                            "row " + i + where);
            }
        }

        // A word is found as it is typed, without the soft hyphens in it,
        // and a bookmark names it so.
        Flash.erase();
        Phone.reset(128, 160);
        Session r = new Session(jar);
        String word = null;
        for (String w : text.split("[ \r]+")) {
            if (w.chars().filter(c -> c == SOFT).count() >= 2 && w.matches("[\u00ADа-яё]+")) {
                word = w;
                break;
            }
        }
        Check.that(word != null, "a word with soft hyphens");
        String typed = drawn(word);
        VeldoHarness.find(r, typed, false);
        Check.that(!r.says("Не найдено"), "the word <" + typed + "> is found");
        StringBuilder marked = new StringBuilder();
        for (Phone.Text t : r.screen().texts) {
            if (t.color == Session.WHITE) {
                marked.append(t.text);
            }
        }
        String m = marked.toString();
        // A word broken over two rows is marked with the hyphen drawn at the break.
        Check.that(m.replace("-", "").equals(typed), "the word is marked: <" + m + "> for <" + typed + ">");
        for (int i = 0; i < 30; i++) {
            r.press(Session.K8);
            r.menu("Закладки");
            r.press(Session.K5, Session.K5);
        }
        r.menu("Закладки");
        int named = 0;
        for (int i = 0; i < 30; i++) {
            r.press(Session.K8);
            String mark = r.selected();
            if (mark.equals("Добавить закладку")) {
                break;
            }
            named++;
            Check.that(mark.indexOf(SOFT) < 0, "a bookmark's name has no soft hyphen: " + mark);
            for (String w : mark.substring(mark.indexOf(' ') + 1).split(" ")) {
                String plain = drawn(text).replace('\r', ' ');
                Check.that(plain.contains(w), "a bookmark names words of the text: <" + w + "> in " + mark);
            }
        }
        Check.that(named > 10, "bookmarks were added: " + named);
    }
}
