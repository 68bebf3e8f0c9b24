import javax.microedition.lcdui.Font;
import javax.microedition.lcdui.Graphics;

/**
 * The framed boxes over the text: the drawn menu and lists, the go-to
 * prompt and messages. A list decodes only the rows it shows; its marked row
 * shows whole, wrapped over as many lines as it needs, the others end in
 * «…» when they are wider than the box. The box keeps where it drew each
 * row, so that a tap can find it.
 */
final class VeldoBox {
    private static final int EDGE = 2;
    private static final int GAP = 2;
    private static final String MORE = "\u2026";

    Font font;
    Font bold;
    int lineHeight;
    int headHeight;
    /** Gives the rows of a list. */
    VeldoCanvas list;

    /** The first row a list shows; kept between paints so that the list scrolls only when it must. */
    int listTop;
    /** The first line shown of a marked row too long for the box, and the row it belongs to. */
    int shift;
    private int shiftOf = -1;
    /** Whether the marked row was too long for the box, so that 6 moves it on. */
    boolean scrolls;
    /** What the last paint drew: whether a box, its frame, and for each row shown its index and lines. */
    boolean shown;
    int boxTop;
    int boxBottom;
    int[] rowIndex = new int[0];
    int[] rowTop = new int[0];
    int[] rowBottom = new int[0];
    int rows;

    /**
     * Draws a box in the middle of the screen with an optional title and
     * rows (the given ones, or count rows of the list), one of them marked.
     * The title is bold on the box's own colour above a rule, so that it
     * never runs into a marked first row.
     */
    void draw(Graphics g, int[] c, int w, int h, String title, String[] given, int count, int mark) {
        if (given != null) {
            count = given.length;
        }
        int bw = w - 2 * EDGE;
        int inner = bw - 4 * EDGE;
        String[] marked = null;
        if (mark >= 0) {
            marked = VeldoLayout.wrap(font, item(given, mark), inner);
            if (mark != shiftOf) {
                shiftOf = mark;
                shift = 0;
            }
        }
        int head = title == null ? 0 : headHeight + EDGE;
        // Below the last row a gap more than above the first: room for the
        // descenders that some phones draw below their font's height.
        int most = (h - 4 * EDGE - GAP - head) / lineHeight;
        if (marked != null && marked.length > most && title != null) {
            // A long title takes the room of the list's own.
            title = null;
            head = 0;
            most = (h - 4 * EDGE - GAP) / lineHeight;
        }
        if (most < 1) {
            most = 1;
        }
        if (marked != null) {
            // Longer still: the lines from shift on, moved on by 6.
            if (marked.length <= most || shift > marked.length - most) {
                shift = 0;
            }
            scrolls = marked.length > most;
            if (scrolls) {
                String[] some = new String[most];
                for (int i = 0; i < most; i++) {
                    some[i] = marked[shift + i];
                }
                marked = some;
            }
            if (mark < listTop) {
                listTop = mark;
            } else if (mark - listTop + marked.length > most) {
                listTop = mark - (most - marked.length);
            }
        }
        int top = mark >= 0 ? listTop : 0;
        int lines = 0;
        int last = top;
        while (last < count && lines + (last == mark ? marked.length : 1) <= most) {
            lines += last == mark ? marked.length : 1;
            last++;
        }
        if (lines == 0) {
            lines = 1;
        }
        if (rowIndex.length < last - top) {
            rowIndex = new int[last - top];
            rowTop = new int[last - top];
            rowBottom = new int[last - top];
        }
        int bh = lines * lineHeight + head + 2 * EDGE + GAP;
        int bx = EDGE;
        int by = (h - bh) / 2;
        g.setColor(c[0]);
        g.fillRect(bx, by, bw, bh);
        g.setColor(c[2]);
        g.drawRect(bx, by, bw - 1, bh - 1);
        int y = by + EDGE;
        if (title != null) {
            g.setColor(c[1]);
            g.setFont(bold);
            g.drawString(cut(bold, title, inner), bx + 2 * EDGE, y, Graphics.TOP | Graphics.LEFT);
            g.setFont(font);
            y += headHeight;
            g.setColor(c[2]);
            g.drawLine(bx, y - GAP / 2, bx + bw - 1, y - GAP / 2);
            y += EDGE;
        }
        g.setFont(font);
        rows = 0;
        for (int i = top; i < last; i++) {
            rowIndex[rows] = i;
            rowTop[rows] = y;
            if (i == mark) {
                g.setColor(c[3]);
                g.fillRect(bx + EDGE, y, bw - 2 * EDGE, marked.length * lineHeight);
                g.setColor(c[4]);
                for (int k = 0; k < marked.length; k++) {
                    g.drawString(marked[k], bx + 2 * EDGE, y + GAP / 2, Graphics.TOP | Graphics.LEFT);
                    y += lineHeight;
                }
            } else {
                g.setColor(c[1]);
                g.drawString(cutRow(item(given, i), inner, given == null && list.valueRows()), bx + 2 * EDGE, y + GAP / 2, Graphics.TOP | Graphics.LEFT);
                y += lineHeight;
            }
            rowBottom[rows++] = y;
        }
        shown = true;
        boxTop = by;
        boxBottom = by + bh;
    }

    /** Moves a marked row too long for the box on by a line, and round to its start after its end. */
    void scroll() {
        shift = scrolls ? shift + 1 : 0;
    }

    private String item(String[] given, int i) {
        return given != null ? given[i] : list.listItem(i);
    }

    /** The list row under a tap at height y, or -1. */
    int rowAt(int y) {
        for (int i = 0; i < rows; i++) {
            if (y >= rowTop[i] && y < rowBottom[i]) {
                return rowIndex[i];
            }
        }
        return -1;
    }

    /** A row wider than the box: a setting keeps its value, anything else ends in «…». */
    private String cutRow(String text, int limit, boolean values) {
        if (font.stringWidth(text) <= limit) {
            return text;
        }
        int colon = text.lastIndexOf(':');
        if (colon > 0 && values) {
            String value = text.substring(colon);
            return cut(font, text.substring(0, colon), limit - font.stringWidth(value)) + value;
        }
        return cut(font, text, limit);
    }

    /** The text, or its longest start that fits the width with «…» after it. */
    static String cut(Font f, String text, int limit) {
        if (f.stringWidth(text) <= limit) {
            return text;
        }
        int room = limit - f.stringWidth(MORE);
        int w = 0;
        int i = 0;
        while (i < text.length() && w + f.charWidth(text.charAt(i)) <= room) {
            w += f.charWidth(text.charAt(i));
            i++;
        }
        return text.substring(0, i).trim() + MORE;
    }
}
