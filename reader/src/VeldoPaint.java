import javax.microedition.lcdui.Font;
import javax.microedition.lcdui.Graphics;
import javax.microedition.lcdui.Image;

/**
 * Paints the reading screen: its rows (text, headings, pictures, the end
 * notice), the part the last search found, the status line, and over them
 * the box of the menu, a list, the go-to prompt or a message.
 */
final class VeldoPaint {
    private final VeldoCanvas cv;

    VeldoPaint(VeldoCanvas canvas) {
        cv = canvas;
    }

    void draw(Graphics g) {
        if (cv.mode != VeldoCanvas.SEARCHING) {
            cv.ensureLayout();
        }
        int[] c = cv.night ? VeldoCanvas.NIGHT : VeldoCanvas.DAY;
        int w = cv.getWidth();
        int h = cv.getHeight();
        int m = cv.margin();
        g.setColor(c[0]);
        g.fillRect(0, 0, w, h);
        g.setColor(c[1]);
        int y = VeldoCanvas.EDGE;
        for (int i = 0; i < cv.view.rowCount; i++) {
            int kind = cv.view.rowKind[i];
            if (kind == VeldoLayout.PICTURE) {
                Image image = cv.view.rowImage[i];
                int ph = cv.view.rowHeight[i] - VeldoCanvas.GAP;
                g.setClip(0, y, w, ph);
                // Wider or higher than the screen: its middle shows.
                g.drawImage(image, (w - image.getWidth()) / 2, y + (ph - image.getHeight()) / 2,
                            Graphics.TOP | Graphics.LEFT);
                g.setClip(0, 0, w, h);
            } else if (kind == VeldoLayout.HEAD) {
                g.setFont(cv.bold);
                String head = VeldoLayout.shown(cv.view.rowText[i], true);
                int x = (w - cv.bold.stringWidth(head)) / 2;
                g.drawString(head, x, y, Graphics.TOP | Graphics.LEFT);
                markMatch(g, c, i, x, y, cv.bold);
            } else {
                g.setFont(cv.font);
                g.drawString(VeldoLayout.shown(cv.view.rowText[i], true), m, y, Graphics.TOP | Graphics.LEFT);
                if (kind == VeldoLayout.TEXT) {
                    markMatch(g, c, i, m, y, cv.font);
                }
            }
            y += cv.view.rowHeight[i];
        }
        g.setFont(cv.font);
        if (cv.status && cv.openError == null) {
            int sy = h - cv.statusHeight();
            g.setColor(c[0]);
            g.fillRect(0, sy, w, h - sy);
            g.setColor(c[2]);
            g.drawLine(0, sy, w, sy);
            g.setColor(c[1]);
            g.setFont(cv.small);
            int chapter = cv.currentChapter();
            String pct = cv.percentRead() + "%";
            g.drawString(pct, m, sy + 1, Graphics.TOP | Graphics.LEFT);
            if (chapter >= 0) {
                int x = m + cv.small.stringWidth(pct + "  ");
                g.drawString(VeldoBox.cut(cv.small, cv.book.chapterTitle(chapter), w - m - x), x, sy + 1,
                             Graphics.TOP | Graphics.LEFT);
            }
            g.setFont(cv.font);
        }
        cv.boxes.font = cv.font;
        cv.boxes.bold = cv.bold;
        cv.boxes.lineHeight = cv.lineHeight;
        cv.boxes.headHeight = cv.headHeight;
        if (cv.message != null) {
            String[] rows = VeldoLayout.wrap(cv.font, cv.message, cv.width() - 4 * VeldoCanvas.EDGE);
            cv.boxes.draw(g, c, w, h, null, rows, -1, -1);
        } else if (cv.mode == VeldoCanvas.SEARCHING) {
            String done = cv.search == null ? "" : cv.search.done(cv.book) + "%";
            cv.boxes.draw(g, c, w, h, VeldoCanvas.MENU_ITEMS[2], new String[] {done}, -1, -1);
        } else if (cv.mode == VeldoCanvas.GOTO) {
            cv.boxes.draw(g, c, w, h, VeldoCanvas.MENU_ITEMS[3], new String[] {cv.percent + "%"}, -1, -1);
        } else if (cv.mode != VeldoCanvas.READ) {
            cv.boxes.list = cv;
            cv.boxes.draw(g, c, w, h, cv.listTitle(), null, cv.listSize(), cv.selected);
        } else {
            cv.boxes.shown = false;
        }
    }

    /** A place as page << 14 | offset in the indices of row i, which go on past a seam into the next page. */
    private int onRow(int place, int i) {
        int page = cv.view.rowAt[i] >> 14;
        int seam = cv.view.rowSeam[i];
        return seam >= 0 && place >> 14 == page + 1 ? page << 14 | seam + (place & 0x3FFF) : place;
    }

    /** The part of row i, drawn from left in font f, that the last search found, inverted. */
    private void markMatch(Graphics g, int[] c, int i, int left, int y, Font f) {
        int at = cv.view.rowAt[i];
        String row = cv.view.rowText[i];
        int from = Math.max(onRow(cv.matchFrom, i), at) - at;
        int to = Math.min(onRow(cv.matchTo, i), at + row.length()) - at;
        if (from < to) {
            String part = VeldoLayout.shown(row.substring(from, to), to == row.length());
            int x = left + f.stringWidth(VeldoLayout.shown(row.substring(0, from), false));
            g.setFont(f);
            g.setColor(c[3]);
            g.fillRect(x, y, f.stringWidth(part), cv.view.rowHeight[i] - VeldoCanvas.GAP);
            g.setColor(c[4]);
            g.drawString(part, x, y, Graphics.TOP | Graphics.LEFT);
            g.setColor(c[1]);
        }
    }
}
