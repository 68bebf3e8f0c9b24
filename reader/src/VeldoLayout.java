import java.io.IOException;
import javax.microedition.lcdui.Font;
import javax.microedition.lcdui.Image;

/**
 * The rows of one screen, laid out straight from the page in memory; a
 * screen keeps only its own rows. A row is a line of text, a line of a
 * heading (a bracket line [[X]], drawn bold and centred, its three numbered
 * companion lines hidden), or a picture that a bracket line names. The
 * screen sets the fonts, the width and the room before each call.
 */
final class VeldoLayout {
    /** Some phones draw glyphs taller than the height their font reports. */
    static final int GAP = 2;

    /** Kinds of a row, and of the paragraph it is in. */
    static final int TEXT = 0;
    static final int HEAD = 1;
    static final int PICTURE = 2;
    static final int HIDDEN = 3;
    /** A row of the notice that ends the text: the book's end, the next volume, or why the text stops. */
    static final int NOTICE = 4;

    static final String END_NOTICE = "Конец книги";
    /** The longest line drawn as a chapter's heading; a longer one is a paragraph after empty lines. */
    static final int HEAD_LINE = 160;
    /** Where a word may break, drawn as a hyphen there alone (cp1251). */
    static final int SOFT_HYPHEN = 0xAD;

    private final VeldoBook book;
    /** Why the book cannot be read at all, or null. */
    private final String openError;

    /** The screen's top. */
    int topPage = 1;
    int topOffset;

    Font font;
    Font bold;
    int lineHeight;
    int headHeight;
    /** The width for text, the screen's and the room for rows, set by the screen before each layout. */
    int width;
    int screenWidth;
    int room;
    /** What a MIDP 2.0 phone adds, or null. */
    VeldoExtra extra;

    String[] rowText = new String[0];
    int[] rowKind = new int[0];
    int[] rowHeight = new int[0];
    Image[] rowImage = new Image[0];
    /** Where each row's text starts, as page << 14 | offset: places in reading order. */
    int[] rowAt = new int[0];
    /** For a row that may run across a seam, where its page's text ends (the next page's bytes follow); else -1. */
    int[] rowSeam = new int[0];
    int rowCount;
    /** The end notice or why the text stops, once the rows reached it; null before. */
    String notice;
    /** Whether this screen shows the notice: nothing lies below it. */
    boolean atEnd;
    /** Rows of the notice at the screen's bottom. */
    int noticeRows;
    int nextPage;
    int nextOffset;
    /** Where the second row of the screen starts: one step of auto-scroll. */
    int secondPage;
    int secondOffset;
    /** Where the first row with something on it starts: its chapter is the current one. */
    int markPage;
    int markOffset;

    /** The paragraph being laid out: its kind, where its text ends, its picture. */
    private int paraKind;
    private int paraEnd;
    private int headEnd;
    private Image paraImage;
    private int paraStart;
    /** Whether the heading is a bracket line, whose brackets are not shown. */
    private boolean bracketed;
    /** The offset after the row that row() measured last, and where its visible text starts and ends. */
    private int next;
    private int rowStart;
    private int rowEnd;

    /** Pictures looked up lately, found or not (a null image), and the screen they were fitted to. */
    private final String[] pictureName = new String[4];
    private final Image[] pictureImage = new Image[4];
    private int pictureNext;
    private int pictureBox;

    VeldoLayout(VeldoBook book, String openError) {
        this.book = book;
        this.openError = openError;
    }

    /**
     * Classifies the paragraph that starts at s of the page in memory: a
     * bracket line [[X]] is a heading, or the picture X or X.png when the
     * midlet holds one; its companions [[X]]1 to [[X]]3 and an empty [[]]
     * are hidden; the title line of a chapter is a heading too (the section
     * titles of a book made from FB2 or EPUB, the chapter lines of a text);
     * anything else is text.
     */
    private void paragraph(int s) {
        paraKind = TEXT;
        paraStart = s;
        bracketed = false;
        if (book.at(s) != '[' || book.at(s + 1) != '[') {
            chapterLine(s);
            return;
        }
        int j = s + 2;
        int b = book.at(j);
        while (b != ']' && b != VeldoBook.CR && b != VeldoBook.NEXT && b != VeldoBook.END) {
            b = book.at(++j);
        }
        if (b != ']' || book.at(j + 1) != ']') {
            return;
        }
        int k = j + 2;
        int c = book.at(k);
        boolean companion = c >= '1' && c <= '3';
        if (companion) {
            c = book.at(++k);
        }
        if (c != VeldoBook.CR) {
            return;
        }
        paraEnd = k;
        if (companion || j == s + 2) {
            paraKind = HIDDEN;
            return;
        }
        paraImage = picture(s + 2, j);
        paraKind = paraImage != null ? PICTURE : HEAD;
        headEnd = j;
        bracketed = true;
    }

    /** A chapter's title line at s, no longer than a title, is drawn as a heading. */
    private void chapterLine(int s) {
        int j = s;
        int b = book.at(j);
        while (b != VeldoBook.CR && b != VeldoBook.NEXT && b != VeldoBook.END && j - s <= HEAD_LINE) {
            b = book.at(++j);
        }
        if (b == VeldoBook.CR && j > s && book.chapterAt(s)) {
            paraKind = HEAD;
            headEnd = j;
            paraEnd = j;
        }
    }

    /** The picture that the bytes from..to of the page name, or null. */
    private Image picture(int from, int to) {
        char[] chars = new char[to - from];
        for (int i = from; i < to; i++) {
            int b = book.at(i);
            // Names in a midlet are ASCII; any other name is a heading only.
            if (b <= ' ' && i == from || b >= 0x7F) {
                return null;
            }
            chars[i - from] = (char) b;
        }
        String name = new String(chars);
        // Pictures fitted to another screen are fitted again.
        int box = screenWidth << 16 | room;
        if (box != pictureBox) {
            freePictures();
            pictureBox = box;
        }
        for (int i = 0; i < pictureName.length; i++) {
            if (name.equals(pictureName[i])) {
                return pictureImage[i];
            }
        }
        Image image = load("/" + name);
        if (image == null && !name.endsWith(".png")) {
            image = load("/" + name + ".png");
        }
        int high = room - GAP;
        if (image != null && extra != null && (image.getWidth() > screenWidth || image.getHeight() > high)) {
            // Scaled down to the screen, its shape kept, where the phone can;
            // elsewhere its middle shows.
            try {
                image = extra.fit(image, screenWidth, high);
            } catch (OutOfMemoryError e) {
                // the picture as it is
            } catch (RuntimeException e) {
                // the picture as it is
            }
        }
        pictureName[pictureNext] = name;
        pictureImage[pictureNext] = image;
        pictureNext = (pictureNext + 1) % pictureName.length;
        return image;
    }

    private static Image load(String resource) {
        try {
            return Image.createImage(resource);
        } catch (IOException e) {
            return null;
        } catch (RuntimeException e) {
            return null;
        } catch (OutOfMemoryError e) {
            // a picture too large for this phone is left out
            return null;
        }
    }

    private int pictureHeight(Image image) {
        int h = image.getHeight() + GAP;
        return h > room ? room : h;
    }

    /**
     * Measures the row that starts at index from, in the paragraph classified
     * last: leaves in rowEnd where its visible text ends and in next where the
     * following row starts, and returns its height (0 for a hidden line).
     */
    private int row(int from) {
        rowStart = from;
        if (paraKind == HIDDEN || paraKind == PICTURE) {
            rowEnd = from;
            next = paraEnd + 1;
            return paraKind == HIDDEN ? 0 : pictureHeight(paraImage);
        }
        if (paraKind == HEAD) {
            // The brackets at a heading's start are not shown.
            if (from == paraStart && bracketed) {
                rowStart = from + 2;
            }
            rowEnd = lineEnd(rowStart, bold, headEnd);
            if (next >= headEnd) {
                next = paraEnd + 1;
            }
            return headHeight;
        }
        rowEnd = lineEnd(from, font, -1);
        return lineHeight;
    }

    /**
     * Measures the line that starts at index from of the page in memory:
     * returns where its visible text ends and leaves in next where the
     * following line starts. A line breaks after a CR, before a marker or the
     * stop index, or at the last blank or soft hyphen that fits the width (a
     * soft hyphen ends its line drawn as a hyphen, and is never seen
     * elsewhere); the no-break space never breaks a line. A word wider than
     * the line breaks after a hyphen in it where one fits, else where it must.
     */
    private int lineEnd(int from, Font f, int stop) {
        int limit = width;
        int w = 0;
        int blank = -1;
        int hyphen = -1;
        int dash = f.charWidth('-');
        for (int i = from;; i++) {
            int b = book.at(i);
            if (b == VeldoBook.CR) {
                next = i + 1;
                return i;
            }
            if (b == VeldoBook.NEXT || b == VeldoBook.END || i == stop) {
                next = i;
                return i;
            }
            if (b == SOFT_HYPHEN) {
                if (w + dash <= limit && i > from) {
                    // The line may end here, the soft hyphen on it.
                    blank = i + 1;
                }
                continue;
            }
            w += f.charWidth(VeldoBook.decode(b));
            if (w > limit && i > from) {
                // A blank that does not fit ends the line itself: the word before it fits.
                int end = b == ' ' ? i : blank > from ? blank : hyphen > from ? hyphen : i;
                // Cut where it must, a soft hyphen just before the cut is not drawn.
                if (b != ' ' && blank <= from && hyphen <= from) {
                    while (end > from + 1 && book.at(end - 1) == SOFT_HYPHEN) {
                        end--;
                    }
                }
                // The blanks where a line breaks belong to neither line.
                next = end;
                while (book.at(next) == ' ' && next != stop) {
                    next++;
                }
                return end;
            }
            if (b == ' ') {
                blank = i;
            } else if (b == '-') {
                hyphen = i + 1;
            }
        }
    }

    /** Start of the paragraph that holds index i of the page in memory. */
    private int paragraphStart(int i) {
        int j = i - 1;
        while (j >= 0 && book.at(j) != VeldoBook.CR) {
            j--;
        }
        return j + 1;
    }

    /**
     * Classifies the paragraph that holds index o of page p from its start,
     * which a seam may have left on a page before, in the indices of page p;
     * leaves page p in memory.
     */
    private void classify(int p, int o) throws IOException {
        book.load(p);
        int s = paragraphStart(o);
        int shift = 0;
        for (int q = p; s == 0 && q > 1 && book.seam(q - 1); q--) {
            book.load(q - 1);
            shift += book.join();
            s = paragraphStart(book.join());
        }
        paragraph(s);
        shiftParagraph(shift);
        book.load(p);
    }

    /** Fills the screen's rows from the top position on, into the following pages if need be. */
    void layout() {
        int most = room / (lineHeight < headHeight ? lineHeight : headHeight) + 1;
        if (rowText.length < most) {
            rowText = new String[most];
            rowKind = new int[most];
            rowHeight = new int[most];
            rowImage = new Image[most];
            rowAt = new int[most];
            rowSeam = new int[most];
        }
        rowCount = 0;
        noticeRows = 0;
        atEnd = false;
        notice = openError;
        int p = topPage;
        int o = topOffset;
        markPage = secondPage = p;
        markOffset = secondOffset = o;
        boolean marked = false;
        int used = 0;
        if (notice == null) {
            try {
                classify(p, o);
            } catch (IOException e) {
                notice = e.getMessage();
            }
        }
        while (notice == null && rowCount < most) {
            try {
                book.load(p);
            } catch (IOException e) {
                notice = e.getMessage();
                break;
            }
            int b = book.at(o);
            if (b == VeldoBook.NEXT && p < book.pageCount) {
                p++;
                o = 0;
                try {
                    book.load(p);
                } catch (IOException e) {
                    notice = e.getMessage();
                    break;
                }
                paragraph(0);
                continue;
            }
            if (b == VeldoBook.NEXT || b == VeldoBook.END) {
                notice = book.continuation != null ? book.continuation : END_NOTICE;
                break;
            }
            int h = row(o);
            if (used + h > room && rowCount > 0) {
                break;
            }
            int from = o;
            o = next;
            if (h > 0) {
                char[] chars = new char[rowEnd - rowStart];
                for (int i = rowStart; i < rowEnd; i++) {
                    chars[i - rowStart] = VeldoBook.decode(book.at(i));
                }
                rowText[rowCount] = new String(chars);
                rowKind[rowCount] = paraKind;
                rowHeight[rowCount] = h;
                rowImage[rowCount] = paraKind == PICTURE ? paraImage : null;
                rowAt[rowCount] = p << 14 | rowStart;
                rowSeam[rowCount] = book.seam(p) ? book.join() : -1;
                if (!marked && (rowEnd > from || paraKind == PICTURE)) {
                    marked = true;
                    markPage = p;
                    markOffset = from;
                }
                rowCount++;
                used += h;
                if (rowCount == 1) {
                    secondPage = p;
                    secondOffset = o;
                }
            }
            if (o > 0 && book.at(o - 1) == VeldoBook.CR) {
                paragraph(o);
            }
            if (book.seam(p) && o >= book.join()) {
                // The row ran across the seam: the rest is the next page's.
                int e = book.join();
                o -= e;
                shiftParagraph(e);
                p++;
                try {
                    book.load(p);
                } catch (IOException e2) {
                    notice = e2.getMessage();
                    break;
                }
            }
        }
        nextPage = p;
        nextOffset = o;
        if (notice != null) {
            placeNotice(used);
        }
        releasePictures();
    }

    /**
     * Puts the notice under the last rows when it fits there; else the screen
     * ends above it and the next one starts with it, so that it is always
     * read whole, at any size of screen.
     */
    private void placeNotice(int used) {
        String[] lines = wrap(font, notice, width);
        if (rowCount > 0 && used + lines.length * lineHeight > room) {
            return;
        }
        if (rowCount + lines.length > rowText.length) {
            grow(rowCount + lines.length);
        }
        for (int i = 0; i < lines.length; i++) {
            rowText[rowCount] = lines[i];
            rowKind[rowCount] = NOTICE;
            rowHeight[rowCount] = lineHeight;
            rowImage[rowCount] = null;
            rowAt[rowCount] = -1;
            rowSeam[rowCount] = -1;
            rowCount++;
        }
        noticeRows = lines.length;
        atEnd = true;
    }

    private void grow(int most) {
        String[] text = new String[most];
        int[] kind = new int[most];
        int[] height = new int[most];
        Image[] image = new Image[most];
        int[] at = new int[most];
        int[] seam = new int[most];
        for (int i = 0; i < rowCount; i++) {
            text[i] = rowText[i];
            kind[i] = rowKind[i];
            height[i] = rowHeight[i];
            image[i] = rowImage[i];
            at[i] = rowAt[i];
            seam[i] = rowSeam[i];
        }
        rowText = text;
        rowKind = kind;
        rowHeight = height;
        rowImage = image;
        rowAt = at;
        rowSeam = seam;
    }

    /** Pictures that no row of the screen shows are let go; they are loaded again when they come back. */
    private void releasePictures() {
        for (int k = 0; k < pictureImage.length; k++) {
            boolean shown = false;
            for (int i = 0; i < rowCount && !shown; i++) {
                shown = rowImage[i] == pictureImage[k];
            }
            if (!shown && pictureImage[k] != null) {
                pictureImage[k] = null;
                pictureName[k] = null;
            }
        }
    }

    /** Lets go of everything the screen can build again: its rows and pictures. */
    void freeCaches() {
        for (int i = 0; i < rowText.length; i++) {
            rowText[i] = null;
            rowImage[i] = null;
        }
        rowCount = 0;
        noticeRows = 0;
        freePictures();
    }

    private void freePictures() {
        for (int k = 0; k < pictureImage.length; k++) {
            pictureImage[k] = null;
            pictureName[k] = null;
        }
    }

    /** A row's text as drawn: without its soft hyphens, but the one that ends a whole row drawn as a hyphen. */
    static String shown(String row, boolean whole) {
        if (row.indexOf('\u00AD') < 0) {
            return row;
        }
        StringBuffer b = new StringBuffer("");
        for (int k = 0; k < row.length(); k++) {
            char c = row.charAt(k);
            if (c != '\u00AD') {
                b.append(c);
            } else if (whole && k == row.length() - 1) {
                b.append('-');
            }
        }
        return b.toString();
    }

    /** Cuts a text into lines of the given width at blanks; a word wider than the width is cut where it must. */
    static String[] wrap(Font f, String text, int limit) {
        String[] out = new String[8];
        int count = 0;
        int start = 0;
        while (start < text.length()) {
            int end = start;
            int blank = -1;
            int w = 0;
            while (end < text.length()) {
                w += f.charWidth(text.charAt(end));
                if (w > limit && end > start) {
                    break;
                }
                if (text.charAt(end) == ' ') {
                    blank = end;
                }
                end++;
            }
            if (end < text.length() && blank > start) {
                end = blank;
            }
            if (count == out.length) {
                String[] more = new String[2 * count];
                for (int i = 0; i < count; i++) {
                    more[i] = out[i];
                }
                out = more;
            }
            out[count++] = text.substring(start, end);
            start = end;
            while (start < text.length() && text.charAt(start) == ' ') {
                start++;
            }
        }
        String[] lines = new String[count];
        for (int i = 0; i < count; i++) {
            lines[i] = out[i];
        }
        return lines;
    }


    /** The paragraph being laid out moves with a row into the next page, whose indices start e later. */
    private void shiftParagraph(int e) {
        paraStart -= e;
        paraEnd -= e;
        headEnd -= e;
    }

    /** A walk over rows, from a paragraph's start across seams: the place of the row it stands at. */
    private int walkPage;
    private int walkOffset;

    /**
     * Starts a walk at the start of the paragraph that holds index o of page
     * p: a paragraph that a seam split began on a page before. Leaves that
     * page in memory and the paragraph classified.
     */
    private void home(int p, int o) throws IOException {
        book.load(p);
        int s = paragraphStart(o);
        while (s == 0 && p > 1 && book.seam(p - 1)) {
            book.load(p - 1);
            p--;
            s = paragraphStart(book.join());
        }
        walkPage = p;
        walkOffset = s;
        paragraph(s);
    }

    /** Measures the row the walk stands at and moves it to the next row's start; false when it cannot move on. */
    private boolean walkRow() throws IOException {
        int from = walkOffset;
        row(from);
        walkOffset = next;
        if (book.seam(walkPage) && walkOffset >= book.join()) {
            int e = book.join();
            walkOffset -= e;
            shiftParagraph(e);
            walkPage++;
            book.load(walkPage);
            return true;
        }
        return walkOffset > from;
    }

    /** Whether the walk stands before index o of page p. */
    private boolean before(int p, int o) {
        return walkPage < p || walkPage == p && walkOffset < o;
    }

    /**
     * Puts the top at the start of the row that holds the given place. The
     * rows of a paragraph are laid from its start, so that going to a place
     * gives the rows that reading to it gives.
     */
    void moveTo(int page, int offset) throws IOException {
        book.load(page);
        int end = book.end();
        int o = offset < end ? offset : end;
        int p = page;
        if (o < end) {
            home(page, o);
            p = walkPage;
            int s = walkOffset;
            // The row that holds the place is the last that starts at or before it.
            while (before(page, o + 1)) {
                p = walkPage;
                s = walkOffset;
                if (!walkRow()) {
                    break;
                }
            }
            o = s;
        }
        topPage = p;
        topOffset = o;
        layout();
    }

    /** Moves the top back by one screen of rows, across page files and seams if need be. */
    void up() throws IOException {
        int need = room;
        boolean took = false;
        int p = topPage;
        int o = topOffset;
        while (true) {
            if (o == 0) {
                if (p <= 1) {
                    break;
                }
                // The end of the page before: after its marker, or where its seam goes on here.
                book.load(p - 1);
                p--;
                o = book.join();
                continue;
            }
            home(p, o - 1);
            int hp = walkPage;
            int hs = walkOffset;
            // Every row of a paragraph is as high as the others.
            int h = row(hs);
            if (h == 0) {
                p = hp;
                o = hs;
                continue;
            }
            int want = need / h;
            if (want == 0) {
                if (took) {
                    break;
                }
                want = 1;
            }
            int[] ring = new int[want];
            int count = 0;
            while (before(p, o)) {
                ring[count % want] = walkPage << 14 | walkOffset;
                count++;
                if (!walkRow()) {
                    break;
                }
            }
            if (count >= want) {
                int r = ring[(count - want) % want];
                p = r >> 14;
                o = r & 0x3FFF;
                break;
            }
            need -= count * h;
            took = true;
            p = hp;
            o = hs;
        }
        topPage = p;
        topOffset = o;
        layout();
    }
}
