import java.io.IOException;

/**
 * A search forward through the volume's pages for a text typed on the phone.
 * Letters match in either case, Cyrillic ones too (the phone's own case
 * tables often know only Latin), ё matches е, and any run of blanks and line
 * ends matches any other; soft hyphens are not seen. The pages are read one after the other through the
 * book's one page buffer; a match may run across a page seam. The search
 * works in steps of a few pages, so that the screen can show its progress.
 */
final class VeldoSearch {
    static final int MAX_QUERY = 64;
    /** A character the pages cannot hold: it never matches. */
    private static final int NONE = 256;
    /** Capital and small letters of the other Cyrillic letters of cp1251, by byte value. */
    private static final String PAIRS =
        "\u0080\u0090\u0081\u0083\u008A\u009A\u008C\u009C\u008D\u009D\u008E\u009E\u008F\u009F"
      + "\u00A1\u00A2\u00A3\u00BC\u00A5\u00B4\u00AA\u00BA\u00AF\u00BF\u00B2\u00B3\u00BD\u00BE";

    private final int[] pattern;
    private final int[] fail;
    private int length;
    /** Places of the last characters seen, as page << 14 | offset. */
    private int[] ring;
    private int seen;
    private int matched;
    private boolean blank = true;

    private int page;
    private int offset;
    int foundPage;
    int foundOffset;
    /** Where the match starts and ends (after its last character), as page << 14 | offset. */
    int foundFrom;
    int foundTo;

    VeldoSearch(String query) {
        int n = query.length() < MAX_QUERY ? query.length() : MAX_QUERY;
        pattern = new int[n];
        for (int i = 0; i < n; i++) {
            int c = fold(encode(query.charAt(i)));
            if (c == VeldoLayout.SOFT_HYPHEN) {
                continue;
            }
            if (c == ' ') {
                if (length == 0 || pattern[length - 1] == ' ') {
                    continue;
                }
            }
            pattern[length++] = c;
        }
        if (length > 0 && pattern[length - 1] == ' ') {
            length--;
        }
        fail = new int[length];
        for (int i = 1, k = 0; i < length; i++) {
            while (k > 0 && pattern[i] != pattern[k]) {
                k = fail[k - 1];
            }
            if (pattern[i] == pattern[k]) {
                k++;
            }
            fail[i] = k;
        }
        ring = new int[length > 0 ? length : 1];
    }

    boolean empty() {
        return length == 0;
    }

    void from(int p, int o) {
        page = p;
        offset = o;
    }

    /** How far the search got, in percent of the pages. */
    int done(VeldoBook book) {
        return (page - 1) * 100 / book.pageCount;
    }

    /**
     * Searches at most the given number of pages on: 1 when a match was
     * found (foundPage, foundOffset: where it starts), -1 at the end of the
     * volume, 0 when there are pages left.
     */
    int step(VeldoBook book, int pages) throws IOException {
        for (int n = 0; n < pages; n++) {
            book.load(page);
            int end = book.join();
            while (offset < end) {
                int c = fold(book.at(offset));
                int at = offset++;
                // A soft hyphen is no character of the text.
                if (c == VeldoLayout.SOFT_HYPHEN) {
                    continue;
                }
                if (c == ' ') {
                    if (blank) {
                        continue;
                    }
                    blank = true;
                } else {
                    blank = false;
                }
                ring[seen % length] = page << 14 | at;
                seen++;
                while (matched > 0 && pattern[matched] != c) {
                    matched = fail[matched - 1];
                }
                if (pattern[matched] == c) {
                    matched++;
                }
                if (matched == length) {
                    int s = ring[(seen - length) % length];
                    foundPage = s >> 14;
                    foundOffset = s & 0x3FFF;
                    foundFrom = s;
                    foundTo = ring[(seen - 1) % length] + 1;
                    return 1;
                }
            }
            if (page >= book.pageCount) {
                return -1;
            }
            page++;
            offset = 0;
        }
        return 0;
    }

    /** The cp1251 byte of a character, or NONE. */
    static int encode(char c) {
        if (c < 0x80) {
            return c;
        }
        if (c >= 0x0410 && c <= 0x044F) {
            return c - 0x0410 + 0xC0;
        }
        for (int b = 0x80; b < 0xC0; b++) {
            if (VeldoBook.decode(b) == c && c != ' ') {
                return b;
            }
        }
        return NONE;
    }

    /** One value for the capital and small forms of a letter; a blank for every blank or line end. */
    static int fold(int b) {
        if (b >= 'A' && b <= 'Z' || b >= 0xC0 && b <= 0xDF) {
            return b + 32;
        }
        if (b == 0xA8 || b == 0xB8) {
            return 0xE5;
        }
        if (b == VeldoBook.CR || b == 0xA0 || b == 9 || b == 10) {
            return ' ';
        }
        int i = PAIRS.indexOf(b);
        return i >= 0 && i % 2 == 0 ? PAIRS.charAt(i + 1) : b;
    }
}
