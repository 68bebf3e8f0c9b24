import java.io.IOException;
import java.io.InputStream;

/**
 * The book's files inside the midlet: the chapter index Data0.txt, the page
 * files Data1.txt onwards and the name file RSData.txt. Only one page is held
 * in memory at a time, in one buffer that is reused for every page.
 */
final class VeldoBook {
    static final int CR = 13;
    /** Ends a page that the next page file continues. */
    static final int NEXT = 14;
    /** Ends the last page of the volume. */
    static final int END = 15;

    static final int MAX_PAGE = 8195;
    static final int MAX_PAGES = 9999;
    static final int MAX_CHAPTERS = 199;
    static final int TITLE_BYTES = 20;
    static final int MAX_STORE_NAME = 32;

    /** Characters of the bytes 0x80 to 0xBF; 0xC0 to 0xFF are the letters А to я in order. */
    private static final String HIGH =
        "\u0402\u0403\u201A\u0453\u201E\u2026\u2020\u2021\u20AC\u2030\u0409\u2039\u040A\u040C\u040B\u040F"
      + "\u0452\u2018\u2019\u201C\u201D\u2022\u2013\u2014\u0020\u2122\u0459\u203A\u045A\u045C\u045B\u045F"
      + "\u0020\u040E\u045E\u0408\u00A4\u0490\u00A6\u00A7\u0401\u00A9\u0404\u00AB\u00AC\u00AD\u00AE\u0407"
      + "\u00B0\u00B1\u0406\u0456\u0491\u00B5\u00B6\u00B7\u0451\u2116\u0454\u00BB\u0458\u0405\u0455\u0457";

    /** Largest Index.txt the reader takes; the book builder never writes a larger one. */
    static final int MAX_FULL_INDEX = 262144;
    static final String FULL_INDEX = "Index.txt";
    /** Chapter records per block of the titles read at once. */
    static final int BLOCK = 16;
    /** Bytes of the next page that a row running across a seam may take: more than any row holds. */
    static final int AHEAD = 256;

    int pageCount;
    int chapterCount;
    int[] chapterPage;
    int[] chapterOffset;
    /** Title i is titleLength[i] bytes at titleAt[i] of titles (Data0.txt's chapters). */
    private byte[] titles;
    private int[] titleAt;
    private int[] titleLength;
    /** With Index.txt: where each block of BLOCK chapter records starts in the file, and the titles read last. */
    private int[] titleBlockAt;
    private int windowFirst;
    private String[] windowTitles;
    /** One bit a page from Index.txt: the page's last line goes on at the next page; null without. */
    private byte[] seamBits;
    /**
     * One bit a page beside the seams: the cut fell at the page's limit, so
     * its last CR stood for nothing and the text goes on at once; else it
     * stood for a blank. Null in an index that has only the seams.
     */
    private byte[] glueBits;
    /** Text bytes before page n at index n - 1, the whole text at pageCount; null without Index.txt. */
    int[] pageStart;
    /** Name of the record store that keeps the reading position. */
    String storeName = "Veldo";
    /** This volume's number and the book's count of volumes (Volume.txt); 0 for a book of one midlet. */
    int volume;
    int volumeCount;
    /** Name of the volume that follows this one, or null. */
    String nextVolume;
    /** The end notice of a volume that another follows, or null. */
    String continuation;

    private final byte[] page = new byte[MAX_PAGE];
    private int pageLength;
    private int textEnd;
    /** The first bytes of the next page, where this one's last line goes on. */
    private final byte[] ahead = new byte[AHEAD];
    private int aheadLength;
    private boolean joined;
    /** Where the next page's first byte stands in the joined page: after its last CR's blank, or on that CR. */
    private int join;
    /** Number of the page in the buffer; 0 when the buffer holds none. */
    int pageNumber;

    /** Reads the chapter index and the name file; a broken index is an IOException with a message for the screen. */
    void open() throws IOException {
        byte[] index = new byte[4 + 24 * MAX_CHAPTERS];
        int length = read("Data0.txt", index);
        if (length < 4) {
            throw damaged("Data0.txt");
        }
        int pages = word(index, 0);
        int count = word(index, 2);
        if (pages < 1 || pages > MAX_PAGES || count > MAX_CHAPTERS || length < 4 + 24 * count) {
            throw damaged("Data0.txt");
        }
        chapterPage = new int[count];
        chapterOffset = new int[count];
        titleAt = new int[count];
        titleLength = new int[count];
        titles = index;
        for (int i = 0; i < count; i++) {
            int at = 4 + 24 * i;
            int p = word(index, at);
            int offset = word(index, at + 2);
            if (p < 1 || p > pages || offset >= MAX_PAGE) {
                throw damaged("Data0.txt");
            }
            int end = at + 4;
            while (end < at + 4 + TITLE_BYTES && index[end] != 0) {
                end++;
            }
            chapterPage[i] = p;
            chapterOffset[i] = offset;
            titleAt[i] = at + 4;
            titleLength[i] = end - at - 4;
        }
        pageCount = pages;
        chapterCount = count;

        // The full index only adds: without it, or with a damaged one, the
        // chapters of Data0.txt are there and the pages count alike.
        try {
            openFull();
        } catch (IOException e) {
            // keep Data0.txt's chapters
        } catch (OutOfMemoryError e) {
            // a phone too small for the whole index keeps Data0.txt's chapters
        }

        // Without the name file the book is still readable; the position is
        // then kept under the default name.
        byte[] name = new byte[100];
        try {
            int n = read("RSData.txt", name);
            String s = decode(name, 0, n);
            if (s.length() > MAX_STORE_NAME) {
                s = s.substring(0, MAX_STORE_NAME);
            }
            if (s.length() > 0) {
                storeName = s;
            }
        } catch (IOException e) {
            // keep the default name
        }
        try {
            byte[] list = new byte[120];
            readVolumes(decode(list, 0, read("Volume.txt", list)));
        } catch (IOException e) {
            // a book of one midlet, or a list that cannot be read: no volume notices
        }
    }

    /** "number count name": volume 1 is named name, volume k from 2 on name + k. */
    private void readVolumes(String s) {
        int[] numbers = new int[2];
        int i = 0;
        for (int k = 0; k < 2; k++) {
            int start = i;
            while (i < s.length() && i - start < 5 && s.charAt(i) >= '0' && s.charAt(i) <= '9') {
                numbers[k] = numbers[k] * 10 + (s.charAt(i) - '0');
                i++;
            }
            if (i == start || i >= s.length() || s.charAt(i) != ' ') {
                return;
            }
            i++;
        }
        int v = numbers[0];
        int n = numbers[1];
        if (v < 1 || v > n || n > MAX_PAGES || i >= s.length()) {
            return;
        }
        volume = v;
        volumeCount = n;
        nextVolume = v < n ? s.substring(i, s.length()) + (v + 1) : null;
        continuation = nextVolume == null ? null : "Продолжение — том " + (v + 1) + ": " + nextVolume;
    }

    /**
     * Reads Index.txt in one pass: each page's text length and where each
     * chapter starts. The titles stay in the file and are read when a screen
     * shows them, so that a book of a thousand long titles costs a few
     * kilobytes. Takes nothing unless the whole file is sound and belongs to
     * these pages.
     */
    private void openFull() throws IOException {
        InputStream in = getClass().getResourceAsStream("/" + FULL_INDEX);
        if (in == null) {
            return;
        }
        try {
            byte[] b = new byte[256];
            if (fill(in, b, 0, 12) < 12 || b[0] != 'Z' || b[1] != 'I' || b[2] != 'X' || b[3] != '1') {
                return;
            }
            int size = word(b, 4) | word(b, 6) << 16;
            int pages = word(b, 8);
            int count = word(b, 10);
            if (pages != pageCount || size < 12 + 2 * pages + 5 * count || size > MAX_FULL_INDEX) {
                return;
            }
            int[] start = new int[pages + 1];
            for (int i = 0; i < pages; i++) {
                if (fill(in, b, 0, 2) < 2) {
                    return;
                }
                int n = word(b, 0);
                if (n >= MAX_PAGE) {
                    return;
                }
                start[i + 1] = start[i] + n;
            }
            int at = 12 + 2 * pages;
            int[] cp = new int[count];
            int[] co = new int[count];
            int[] blockAt = new int[(count + BLOCK - 1) / BLOCK];
            for (int i = 0; i < count; i++) {
                if (i % BLOCK == 0) {
                    blockAt[i / BLOCK] = at;
                }
                if (at + 5 > size || fill(in, b, 0, 5) < 5) {
                    return;
                }
                cp[i] = word(b, 0);
                co[i] = word(b, 2);
                int length = b[4] & 0xFF;
                at += 5 + length;
                if (cp[i] < 1 || cp[i] > pages || co[i] >= MAX_PAGE || at > size || fill(in, b, 0, length) < length) {
                    return;
                }
            }
            // What follows the chapters, to the file's end: one bit a page,
            // set where the page's cut fell inside a paragraph, then in a
            // newer index as many bits again, set where that cut fell
            // inside the text with no blank there.
            int bits = (pages + 7) / 8;
            byte[] seams = null;
            byte[] glue = null;
            if ((size - at == bits || size - at == 2 * bits) && size > at) {
                seams = new byte[bits];
                glue = new byte[size - at - bits];
                if (fill(in, seams, 0, bits) < bits || fill(in, glue, 0, glue.length) < glue.length) {
                    return;
                }
            } else {
                for (int left = size - at; left > 0;) {
                    int n = fill(in, b, 0, left < b.length ? left : b.length);
                    if (n == 0) {
                        return;
                    }
                    left -= n;
                }
            }
            if (in.read() >= 0) {
                return;
            }
            chapterPage = cp;
            chapterOffset = co;
            titleBlockAt = blockAt;
            titles = null;
            titleAt = null;
            titleLength = null;
            windowFirst = 0;
            windowTitles = new String[0];
            chapterCount = count;
            pageStart = start;
            seamBits = seams;
            glueBits = glue;
        } finally {
            in.close();
        }
    }

    /**
     * Whether a chapter's title starts at index i of the page in memory (past
     * a seam, on the next page). An entry at the volume's very start may
     * name the chapter that the volume goes on with: its title is not the
     * line there.
     */
    boolean chapterAt(int i) {
        int p = pageNumber;
        if (joined && i >= textEnd) {
            p++;
            i -= textEnd;
        }
        int low = 0;
        int high = chapterCount - 1;
        while (low <= high) {
            int mid = (low + high) >>> 1;
            int c = chapterPage[mid] != p ? chapterPage[mid] - p : chapterOffset[mid] - i;
            if (c < 0) {
                low = mid + 1;
            } else if (c > 0) {
                high = mid - 1;
            } else {
                return p != 1 || i != 0 || startsWith(chapterTitle(mid));
            }
        }
        return false;
    }

    /** Whether the page in memory begins with the text, blanks aside. */
    private boolean startsWith(String title) {
        int at = 0;
        while (at < textEnd && page[at] == ' ') {
            at++;
        }
        for (int k = 0; k < title.length(); k++, at++) {
            if (at >= textEnd || decode(page[at] & 0xFF) != title.charAt(k)) {
                return false;
            }
        }
        return title.length() > 0;
    }

    /** Whether page n's cut fell inside a paragraph: its last line goes on at the next page's start. */
    boolean seam(int n) {
        return bit(seamBits, n);
    }

    private boolean bit(byte[] bits, int n) {
        return bits != null && n >= 1 && n < pageCount && (n - 1) >> 3 < bits.length
            && (bits[(n - 1) >> 3] & 1 << ((n - 1) & 7)) != 0;
    }

    /** Lets the titles read for the screen go; they are read again when shown. */
    void freeCaches() {
        if (titleBlockAt != null) {
            windowTitles = new String[0];
        }
    }

    /** The title of chapter i as the screen shows it: a bracket line without its brackets. */
    String chapterTitle(int i) {
        if (titleBlockAt == null) {
            return shown(titles, titleAt[i], titleAt[i] + titleLength[i]);
        }
        if (i < windowFirst || i >= windowFirst + windowTitles.length) {
            readTitles(i);
        }
        String t = i >= windowFirst && i < windowFirst + windowTitles.length ? windowTitles[i - windowFirst] : null;
        return t == null ? "" : t;
    }

    /**
     * Reads the titles of the blocks around chapter i from Index.txt: a list
     * that scrolls on reads a file again only every few screens. A file
     * that has gone missing since the start gives empty titles.
     */
    private void readTitles(int i) {
        windowTitles = new String[0];
        int first = (i / BLOCK > 0 ? i / BLOCK - 1 : 0) * BLOCK;
        int last = (i / BLOCK + 2) * BLOCK;
        if (last > chapterCount) {
            last = chapterCount;
        }
        String[] out = new String[last - first];
        InputStream in = getClass().getResourceAsStream("/" + FULL_INDEX);
        if (in == null) {
            return;
        }
        try {
            byte[] b = new byte[256];
            int skip = titleBlockAt[first / BLOCK];
            while (skip > 0) {
                int n = fill(in, b, 0, skip < b.length ? skip : b.length);
                if (n == 0) {
                    return;
                }
                skip -= n;
            }
            for (int k = first; k < last; k++) {
                if (fill(in, b, 0, 5) < 5) {
                    return;
                }
                int length = b[4] & 0xFF;
                if (fill(in, b, 0, length) < length) {
                    return;
                }
                out[k - first] = shown(b, 0, length);
            }
            windowFirst = first;
            windowTitles = out;
        } catch (IOException e) {
            // the titles stay empty; the chapters still open
        } finally {
            try {
                in.close();
            } catch (IOException e) {
                // only read from
            }
        }
    }

    /** A title's bytes as the screen shows them: a bracket line without its brackets. */
    private static String shown(byte[] bytes, int from, int to) {
        if (to - from >= 2 && bytes[from] == '[' && bytes[from + 1] == '[') {
            from += 2;
            if (to - from >= 2 && bytes[to - 1] == ']' && bytes[to - 2] == ']') {
                to -= 2;
            }
        }
        return decode(bytes, from, to).trim();
    }

    /** Reads length bytes from the stream into buf at index at, fewer only at its end; returns how many. */
    private static int fill(InputStream in, byte[] buf, int at, int length) throws IOException {
        int done = 0;
        int n = 0;
        while (done < length && n >= 0) {
            n = in.read(buf, at + done, length - done);
            if (n > 0) {
                done += n;
            }
        }
        return done;
    }

    /** Reads from the stream into buf from index at until buf is full or the stream ends; returns where it stopped. */
    private static int fill(InputStream in, byte[] buf, int at) throws IOException {
        int n = 0;
        while (at < buf.length && n >= 0) {
            n = in.read(buf, at, buf.length - at);
            if (n > 0) {
                at += n;
            }
        }
        return at;
    }

    /** Brings page n into the buffer unless it is there already. */
    void load(int n) throws IOException {
        if (n == pageNumber) {
            return;
        }
        pageNumber = 0;
        joined = false;
        pageLength = read("Data" + n + ".txt", page);
        pageNumber = n;
        textEnd = 0;
        while (textEnd < pageLength && page[textEnd] != NEXT && page[textEnd] != END) {
            textEnd++;
        }
        join = textEnd;
        if (seam(n) && textEnd > 0 && page[textEnd - 1] == CR) {
            try {
                aheadLength = readStart("Data" + (n + 1) + ".txt", ahead);
                joined = true;
                if (bit(glueBits, n)) {
                    join--;
                }
            } catch (IOException e) {
                // the next page shows why it cannot be read when it is reached
            }
        }
    }

    /**
     * The byte at index i of the page in the buffer. Past the end of a page
     * file that lacks its marker, the marker it should have had. On a page
     * whose last line goes on at the next page, its last CR is the blank it
     * stood for, or nothing where the cut fell inside the text, and the
     * indices from join() on are the next page's first bytes, so that a row
     * runs across the seam as the text ran before the cut.
     */
    int at(int i) {
        if (joined && i >= textEnd - 1) {
            if (i < join) {
                return ' ';
            }
            return i - join < aheadLength ? ahead[i - join] & 0xFF : NEXT;
        }
        if (i < pageLength) {
            return page[i] & 0xFF;
        }
        return pageNumber < pageCount ? NEXT : END;
    }

    /** Index of the marker that ends the page in the buffer (or its length). */
    int end() {
        return textEnd;
    }

    /** Where the page in the buffer hands over to the next: its marker, or on a seam the next page's first byte. */
    int join() {
        return join;
    }

    /** The character a cp1251 byte stands for; the no-break space and control bytes show as blanks. */
    static char decode(int b) {
        if (b >= 0xC0) {
            return (char) (0x0410 + b - 0xC0);
        }
        if (b >= 0x80) {
            return HIGH.charAt(b - 0x80);
        }
        return b < 0x20 ? ' ' : (char) b;
    }

    static String decode(byte[] bytes, int from, int to) {
        char[] chars = new char[to - from];
        for (int i = from; i < to; i++) {
            chars[i - from] = decode(bytes[i] & 0xFF);
        }
        return new String(chars);
    }

    private static int word(byte[] b, int at) {
        return (b[at] & 0xFF) | (b[at + 1] & 0xFF) << 8;
    }

    private static IOException damaged(String name) {
        return new IOException("Файл " + name + " повреждён");
    }

    /** Reads the start of a file of the midlet into buf, as much as it holds; returns how many bytes. */
    private int readStart(String name, byte[] buf) throws IOException {
        InputStream in = getClass().getResourceAsStream("/" + name);
        if (in == null) {
            throw new IOException("Нет файла " + name);
        }
        try {
            return fill(in, buf, 0);
        } finally {
            in.close();
        }
    }

    /** Reads a file of the midlet whole into buf; a file longer than buf is damaged. */
    private int read(String name, byte[] buf) throws IOException {
        InputStream in = getClass().getResourceAsStream("/" + name);
        if (in == null) {
            throw new IOException("Нет файла " + name);
        }
        int length = 0;
        boolean longer;
        try {
            length = fill(in, buf, 0);
            longer = length == buf.length && in.read() >= 0;
        } catch (IOException e) {
            throw damaged(name);
        } finally {
            try {
                in.close();
            } catch (IOException e) {
                // nothing was written; a failed close loses nothing
            }
        }
        if (longer) {
            throw damaged(name);
        }
        return length;
    }
}
