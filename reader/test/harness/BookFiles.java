import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.Charset;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;

/**
 * What a book .jar holds, read without the reader's help: pages and index
 * decoded by the JDK's own cp1251 charset, so that the reader's table and
 * parsing are checked against an independent source.
 */
final class BookFiles {
    static final Charset CP1251 = Charset.forName("windows-1251");

    final int pageCount;
    final List<String> pages = new ArrayList<>();
    final List<String> titles = new ArrayList<>();
    final List<Integer> chapterPage = new ArrayList<>();
    final List<Integer> chapterOffset = new ArrayList<>();
    final String storeName;
    /** Text bytes of each page before its marker, from Index.txt; null without one. */
    final List<Integer> pageLengths;
    /** Whether the titles come from Index.txt (whole) or from Data0.txt (20 bytes). */
    final boolean fullIndex;
    /** Pages (from 1) whose cut Index.txt marks as inside a paragraph. */
    final java.util.Set<Integer> seams = new java.util.TreeSet<>();
    /** Those of them whose cut fell inside the text, where no blank was: their last CR stands for nothing. */
    final java.util.Set<Integer> glued = new java.util.TreeSet<>();
    /** Names of the pictures in the jar. */
    final java.util.Set<String> pictures = new java.util.HashSet<>();

    BookFiles(Path jar) throws IOException {
        try (ZipFile zip = new ZipFile(jar.toFile())) {
            byte[] index = read(zip, "Data0.txt");
            pageCount = word(index, 0);
            int count = word(index, 2);
            for (int i = 0; i < count; i++) {
                int at = 4 + 24 * i;
                chapterPage.add(word(index, at));
                chapterOffset.add(word(index, at + 2));
                int end = at + 4;
                while (end < at + 24 && index[end] != 0) {
                    end++;
                }
                titles.add(new String(index, at + 4, end - at - 4, CP1251).trim());
            }
            for (int p = 1; p <= pageCount; p++) {
                // A broken test book lacks a page; it stays null here.
                if (zip.getEntry("Data" + p + ".txt") == null) {
                    pages.add(null);
                    continue;
                }
                byte[] page = read(zip, "Data" + p + ".txt");
                int end = 0;
                while (end < page.length && page[end] != 0x0E && page[end] != 0x0F) {
                    end++;
                }
                pages.add(new String(page, 0, end, CP1251));
            }
            String name = new String(read(zip, "RSData.txt"), CP1251);
            storeName = name.length() > 32 ? name.substring(0, 32) : name;
            for (java.util.Enumeration<? extends ZipEntry> e = zip.entries(); e.hasMoreElements();) {
                String n = e.nextElement().getName();
                if (n.endsWith(".png") && !n.equals("Veldo.png")) {
                    pictures.add(n);
                }
            }
            List<Integer> lengths = null;
            boolean full = false;
            ZipEntry entry = zip.getEntry("Index.txt");
            if (entry != null) {
                byte[] b = read(zip, "Index.txt");
                // Taken only when it fits the pages, as the reader takes it.
                if (b.length >= 12 && new String(b, 0, 4, CP1251).equals("ZIX1") && word(b, 8) == pageCount
                        && (word(b, 4) | word(b, 6) << 16) == b.length && 12 + 2 * pageCount <= b.length) {
                    List<Integer> l = new ArrayList<>();
                    List<Integer> cp = new ArrayList<>();
                    List<Integer> co = new ArrayList<>();
                    List<String> t = new ArrayList<>();
                    boolean sound = true;
                    int at = 12;
                    for (int p = 0; p < pageCount; p++, at += 2) {
                        l.add(word(b, at));
                        sound &= word(b, at) < 8195;
                    }
                    for (int i = 0; i < word(b, 10) && sound; i++) {
                        sound = at + 5 <= b.length && at + 5 + (b[at + 4] & 0xFF) <= b.length
                            && word(b, at) >= 1 && word(b, at) <= pageCount && word(b, at + 2) < 8195;
                        if (sound) {
                            cp.add(word(b, at));
                            co.add(word(b, at + 2));
                            int n = b[at + 4] & 0xFF;
                            t.add(new String(b, at + 5, n, CP1251).trim());
                            at += 5 + n;
                        }
                    }
                    int bits = (pageCount + 7) / 8;
                    if (sound && (b.length - at == bits || b.length - at == 2 * bits) && b.length > at) {
                        for (int p = 0; p < pageCount; p++) {
                            if ((b[at + p / 8] >> (p % 8) & 1) != 0) {
                                seams.add(p + 1);
                                if (b.length - at == 2 * bits && (b[at + bits + p / 8] >> (p % 8) & 1) != 0) {
                                    glued.add(p + 1);
                                }
                            }
                        }
                    }
                    if (sound) {
                        full = true;
                        lengths = l;
                        titles.clear();
                        titles.addAll(t);
                        chapterPage.clear();
                        chapterPage.addAll(cp);
                        chapterOffset.clear();
                        chapterOffset.addAll(co);
                    }
                }
            }
            pageLengths = lengths;
            fullIndex = full;
            for (int i = 0; i < titles.size(); i++) {
                titles.set(i, shownTitle(titles.get(i)));
            }
        }
    }

    /** The text of page p (from 1) from a byte offset on, markers left out. */
    String pageFrom(int p, int byteOffset) {
        return pages.get(p - 1).substring(Math.min(byteOffset, pages.get(p - 1).length()));
    }

    String allText() {
        return String.join("", pages);
    }

    /**
     * The text as it was before the pages were cut: at a seam the page's last
     * CR is the blank it stood for, or nothing where the cut fell inside the
     * text. starts, when given, receives where each page begins in it.
     */
    String joinedText(List<Integer> starts) {
        StringBuilder b = new StringBuilder();
        for (int p = 1; p <= pageCount; p++) {
            if (starts != null) {
                starts.add(b.length());
            }
            String page = pages.get(p - 1);
            if (seams.contains(p) && page.endsWith("\r")) {
                page = page.substring(0, page.length() - 1) + (glued.contains(p) ? "" : " ");
            }
            b.append(page);
        }
        return b.toString();
    }

    /** A chapter title as the reader shows it: a bracket line without its brackets. */
    static String shownTitle(String t) {
        if (t.startsWith("[[")) {
            t = t.substring(2);
            if (t.endsWith("]]")) {
                t = t.substring(0, t.length() - 2);
            }
        }
        return t.trim();
    }

    /** The picture a bracket line's name stands for, or null. */
    String picture(String name) {
        if (pictures.contains(name)) {
            return name;
        }
        return !name.endsWith(".png") && pictures.contains(name + ".png") ? name + ".png" : null;
    }

    /**
     * The text as the screen should show it: a bracket line [[X]] as its
     * heading X, or as <X.png> where a picture stands; the numbered
     * companions and empty bracket lines left out.
     */
    String visibleText() {
        StringBuilder out = new StringBuilder();
        for (String line : joinedText(null).split("\r", -1)) {
            java.util.regex.Matcher m = java.util.regex.Pattern.compile("\\[\\[([^\\]\\r]*)\\]\\]([123]?)").matcher(line);
            if (m.matches()) {
                String pic = picture(m.group(1));
                if (!m.group(2).isEmpty() || m.group(1).isEmpty()) {
                    continue;
                }
                out.append(pic != null ? "<" + pic + ">" : m.group(1));
            } else {
                out.append(line);
            }
            out.append('\r');
        }
        return out.toString();
    }

    /** Bytes of the text before offset of page p, by the page lengths of Index.txt. */
    int textBefore(int p, int offset) {
        int n = offset;
        for (int i = 1; i < p; i++) {
            n += pageLengths.get(i - 1);
        }
        return n;
    }

    int textLength() {
        return textBefore(pageCount + 1, 0);
    }

    /** The text without any blank, no-break space or line end, for comparing what a screen shows. */
    static String ink(String s) {
        StringBuilder b = new StringBuilder();
        for (int i = 0; i < s.length(); i++) {
            char c = s.charAt(i);
            if (c != ' ' && c != '\u00A0' && c != '\r' && c != '\n') {
                b.append(c);
            }
        }
        return b.toString();
    }

    private static byte[] read(ZipFile zip, String name) throws IOException {
        ZipEntry e = zip.getEntry(name);
        if (e == null) {
            throw new IOException(name + " is not in the book");
        }
        try (InputStream in = zip.getInputStream(e)) {
            return in.readAllBytes();
        }
    }

    private static int word(byte[] b, int at) {
        return (b[at] & 0xFF) | (b[at + 1] & 0xFF) << 8;
    }
}
