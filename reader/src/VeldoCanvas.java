import java.io.IOException;
import java.util.Vector;
import javax.microedition.lcdui.Canvas;
import javax.microedition.lcdui.Command;
import javax.microedition.lcdui.CommandListener;
import javax.microedition.lcdui.Displayable;
import javax.microedition.lcdui.Font;
import javax.microedition.lcdui.Graphics;

/**
 * The reading screen. Text is laid out line by line straight from the page
 * in memory; a screen keeps only its own lines as strings. Every command is
 * also on a menu drawn here, because some phones never show the commands of a
 * canvas and hand their soft keys over as plain key codes.
 */
final class VeldoCanvas extends Canvas implements CommandListener {
    private static final int MARGIN = 2;
    /** Some phones draw glyphs taller than the height their font reports. */
    private static final int GAP = 2;

    private static final int READ = 0;
    private static final int MENU = 1;
    private static final int CHAPTERS = 2;
    private static final int FONTS = 3;
    private static final int GOTO = 4;

    /** Our own action for a key that has no game action: a soft key. */
    private static final int SOFT = 100;

    private static final String[] MENU_ITEMS = {"Оглавление", "Перейти", "Шрифт", "Выход"};
    private static final String[] FONT_ITEMS = {"Мелкий", "Средний", "Крупный"};
    private static final int[] FONT_SIZES = {Font.SIZE_SMALL, Font.SIZE_MEDIUM, Font.SIZE_LARGE};
    private static final String END_NOTICE = "Конец книги";

    private final Veldo midlet;
    private final VeldoBook book;
    /** Why the book cannot be read at all, or null. */
    private final String openError;
    private final Command[] commands = new Command[MENU_ITEMS.length];

    int fontIndex = 1;
    private Font font;
    private int lineHeight;

    int topPage = 1;
    int topOffset;

    private String[] lines = new String[0];
    private int lineCount;
    /** Drawn after the last line: the end notice or why the text stops here. */
    private String notice;
    private int nextPage;
    private int nextOffset;
    private int laidWidth = -1;
    private int laidHeight = -1;

    private int mode = READ;
    private int selected;
    private int listTop;
    private int percent;
    /** A message over the screen until the next key, or null. */
    private String message;

    /** The offset after the line that lineEnd measured last. */
    private int next;

    VeldoCanvas(Veldo midlet, VeldoBook book, String openError) {
        this.midlet = midlet;
        this.book = book;
        this.openError = openError;
        for (int i = 0; i < MENU_ITEMS.length; i++) {
            commands[i] = new Command(MENU_ITEMS[i], i == 3 ? Command.EXIT : Command.SCREEN, i + 1);
            addCommand(commands[i]);
        }
        setCommandListener(this);
        setFont(fontIndex);
    }

    /** Restores a saved position; a place that is not in the book leaves the start. */
    void restore(int page, int offset, int size) {
        if (size >= 0 && size < FONT_SIZES.length) {
            setFont(size);
        }
        if (openError == null && page >= 1 && page <= book.pageCount) {
            try {
                book.load(page);
                if (offset < book.end()) {
                    moveTo(page, offset);
                }
            } catch (IOException e) {
                // the saved page is gone: start at the beginning
            }
        }
    }

    private void setFont(int index) {
        fontIndex = index;
        font = Font.getFont(Font.FACE_SYSTEM, Font.STYLE_PLAIN, FONT_SIZES[index]);
        lineHeight = font.getHeight() + GAP;
        laidWidth = -1;
    }

    private int width() {
        return getWidth() - 2 * MARGIN;
    }

    private int rows() {
        int rows = (getHeight() - 2 * MARGIN + GAP) / lineHeight;
        return rows < 1 ? 1 : rows;
    }

    // ---- layout ----

    /**
     * Measures the line that starts at index from of the page in memory: returns
     * where its visible text ends and leaves in next where the following line
     * starts. A line breaks after a CR, before a marker, or at the last blank
     * that fits the width; the no-break space never breaks a line.
     */
    private int lineEnd(int from) {
        int limit = width();
        int w = 0;
        int blank = -1;
        for (int i = from;; i++) {
            int b = book.at(i);
            if (b == VeldoBook.CR) {
                next = i + 1;
                return i;
            }
            if (b == VeldoBook.NEXT || b == VeldoBook.END) {
                next = i;
                return i;
            }
            w += font.charWidth(VeldoBook.decode(b));
            if (w > limit && i > from) {
                if (blank > from) {
                    next = blank + 1;
                    return blank;
                }
                next = i;
                return i;
            }
            if (b == ' ') {
                blank = i;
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

    /** Fills the screen's lines from the top position on, into the following pages if need be. */
    private void layout() {
        laidWidth = getWidth();
        laidHeight = getHeight();
        int rows = rows();
        if (lines.length != rows) {
            lines = new String[rows];
        }
        lineCount = 0;
        notice = openError;
        int p = topPage;
        int o = topOffset;
        // The first screen of a later volume says which volume it is.
        if (notice == null && p == 1 && o == 0 && book.volume >= 2 && rows >= 2) {
            lines[lineCount++] = "Том " + book.volume + " из " + book.volumeCount;
        }
        while (notice == null && lineCount < rows) {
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
            } else if (b == VeldoBook.NEXT || b == VeldoBook.END) {
                notice = book.nextVolume == null ? END_NOTICE
                    : "Продолжение — том " + (book.volume + 1) + ": " + book.nextVolume;
            } else {
                int e = lineEnd(o);
                char[] chars = new char[e - o];
                for (int i = o; i < e; i++) {
                    chars[i - o] = VeldoBook.decode(book.at(i));
                }
                lines[lineCount++] = new String(chars);
                o = next;
            }
        }
        nextPage = p;
        nextOffset = o;
    }

    private void ensureLayout() {
        if (laidWidth != getWidth() || laidHeight != getHeight()) {
            layout();
        }
    }

    /** Puts the top at the start of the line that holds the given place. */
    private void moveTo(int page, int offset) throws IOException {
        book.load(page);
        int end = book.end();
        int o = offset < end ? offset : end;
        if (o < end) {
            int s = paragraphStart(o);
            for (lineEnd(s); next <= o; lineEnd(s)) {
                s = next;
            }
            o = s;
        }
        topPage = page;
        topOffset = o;
        layout();
    }

    private void down() {
        if (notice == null) {
            topPage = nextPage;
            topOffset = nextOffset;
            layout();
            midlet.save();
        }
    }

    /** Moves the top back by one screen of lines, across page files if need be. */
    private void up() throws IOException {
        if (openError != null) {
            return;
        }
        int need = rows();
        int[] ring = new int[need];
        int p = topPage;
        int o = topOffset;
        while (true) {
            if (o == 0) {
                if (p <= 1) {
                    break;
                }
                book.load(p - 1);
                p--;
                o = book.end();
                continue;
            }
            book.load(p);
            int start = paragraphStart(o - 1);
            int count = 0;
            for (int s = start; s < o; s = next) {
                ring[count % need] = s;
                count++;
                lineEnd(s);
            }
            if (count >= need) {
                o = ring[(count - need) % need];
                break;
            }
            need -= count;
            o = start;
        }
        topPage = p;
        topOffset = o;
        layout();
        midlet.save();
    }

    private int percentRead() {
        if (openError != null) {
            return 0;
        }
        int within = topOffset * 100 / VeldoBook.MAX_PAGE;
        return ((topPage - 1) * 100 + within) / book.pageCount;
    }

    private void goToPercent(int pct) throws IOException {
        int t = pct * book.pageCount;
        int page = t / 100 + 1;
        int within = t % 100;
        if (page > book.pageCount) {
            page = book.pageCount;
            within = 100;
        }
        book.load(page);
        moveTo(page, book.end() * within / 100);
        midlet.save();
    }

    // ---- keys and commands ----

    private int action(int key) {
        switch (key) {
            case KEY_NUM2: return UP;
            case KEY_NUM8: return DOWN;
            case KEY_NUM4: return LEFT;
            case KEY_NUM6: return RIGHT;
            case KEY_NUM5: return FIRE;
            default: break;
        }
        int a = 0;
        try {
            a = getGameAction(key);
        } catch (RuntimeException e) {
            // a key code the phone does not know; a soft key on some phones
        }
        if (a == UP || a == DOWN || a == LEFT || a == RIGHT || a == FIRE) {
            return a;
        }
        return key < 0 ? SOFT : 0;
    }

    protected void keyPressed(int key) {
        try {
            handle(action(key));
        } catch (IOException e) {
            message = e.getMessage();
        } catch (RuntimeException e) {
            message = e.toString();
        }
        repaint();
    }

    protected void keyRepeated(int key) {
        int a = action(key);
        if (a == UP || a == DOWN || mode == GOTO && (a == LEFT || a == RIGHT)) {
            keyPressed(key);
        }
    }

    public void commandAction(Command c, Displayable d) {
        for (int i = 0; i < commands.length; i++) {
            if (c == commands[i]) {
                message = null;
                mode = READ;
                try {
                    choose(i);
                } catch (IOException e) {
                    message = e.getMessage();
                } catch (RuntimeException e) {
                    message = e.toString();
                }
                repaint();
            }
        }
    }

    private void handle(int a) throws IOException {
        ensureLayout();
        if (message != null) {
            message = null;
            return;
        }
        if (mode == READ) {
            if (a == DOWN || a == RIGHT) {
                down();
            } else if (a == UP || a == LEFT) {
                up();
            } else if (a == FIRE || a == SOFT) {
                openList(MENU, 0);
            }
            return;
        }
        if (mode == GOTO) {
            int step = a == UP ? 10 : a == DOWN ? -10 : a == RIGHT ? 1 : a == LEFT ? -1 : 0;
            percent = Math.max(0, Math.min(100, percent + step));
            if (a == FIRE) {
                mode = READ;
                goToPercent(percent);
            } else if (a == SOFT) {
                mode = READ;
            }
            return;
        }
        int count = listSize();
        if (a == UP) {
            selected = (selected + count - 1) % count;
        } else if (a == DOWN) {
            selected = (selected + 1) % count;
        } else if (a == SOFT || a == LEFT) {
            mode = READ;
        } else if (a == FIRE) {
            int listMode = mode;
            mode = READ;
            if (listMode == MENU) {
                choose(selected);
            } else if (listMode == CHAPTERS) {
                moveTo(book.chapterPage[selected], book.chapterOffset[selected]);
                midlet.save();
            } else {
                setFont(selected);
                moveTo(topPage, topOffset);
                midlet.save();
            }
        }
    }

    /** Runs menu item i, from the drawn menu or the phone's own commands. */
    private void choose(int item) throws IOException {
        if (item == 0) {
            if (book.chapterCount == 0) {
                message = "Оглавления нет";
                return;
            }
            int current = 0;
            for (int i = 0; i < book.chapterCount; i++) {
                int p = book.chapterPage[i];
                if (p < topPage || p == topPage && book.chapterOffset[i] <= topOffset) {
                    current = i;
                }
            }
            openList(CHAPTERS, current);
        } else if (item == 1) {
            if (openError != null) {
                message = openError;
                return;
            }
            percent = percentRead();
            mode = GOTO;
        } else if (item == 2) {
            openList(FONTS, fontIndex);
        } else {
            midlet.exit();
        }
    }

    private void openList(int listMode, int initial) {
        mode = listMode;
        selected = initial;
        listTop = 0;
    }

    private int listSize() {
        return mode == MENU ? MENU_ITEMS.length : mode == FONTS ? FONT_ITEMS.length : book.chapterCount;
    }

    private String listItem(int i) {
        return mode == MENU ? MENU_ITEMS[i] : mode == FONTS ? FONT_ITEMS[i] : book.chapterTitle[i];
    }

    // ---- painting ----

    protected void paint(Graphics g) {
        try {
            ensureLayout();
        } catch (RuntimeException e) {
            notice = e.toString();
        }
        int w = getWidth();
        int h = getHeight();
        g.setColor(0xFFFFFF);
        g.fillRect(0, 0, w, h);
        g.setFont(font);
        g.setColor(0x000000);
        int y = MARGIN;
        for (int i = 0; i < lineCount; i++) {
            g.drawString(lines[i], MARGIN, y, Graphics.TOP | Graphics.LEFT);
            y += lineHeight;
        }
        if (notice != null) {
            Vector wrapped = wrap(notice, width());
            for (int i = 0; i < wrapped.size(); i++) {
                g.drawString((String) wrapped.elementAt(i), MARGIN, y, Graphics.TOP | Graphics.LEFT);
                y += lineHeight;
            }
        }
        if (message != null) {
            Vector wrapped = wrap(message, width() - 4 * MARGIN);
            String[] rows = new String[wrapped.size()];
            wrapped.copyInto(rows);
            box(g, null, rows, rows.length, -1);
        } else if (mode == GOTO) {
            box(g, MENU_ITEMS[1], new String[] {percent + "%"}, 1, 0);
        } else if (mode != READ) {
            int count = listSize();
            String[] items = new String[count];
            for (int i = 0; i < count; i++) {
                items[i] = listItem(i);
            }
            box(g, mode == CHAPTERS ? MENU_ITEMS[0] : mode == FONTS ? MENU_ITEMS[2] : null, items, count, selected);
        }
    }

    /** Draws a framed box in the middle of the screen with an optional title and rows, one of them marked. */
    private void box(Graphics g, String title, String[] rows, int count, int mark) {
        int w = getWidth();
        int h = getHeight();
        int head = title == null ? 0 : 1;
        int visible = (h - 4 * MARGIN) / lineHeight - head;
        if (visible > count) {
            visible = count;
        }
        if (visible < 1) {
            visible = 1;
        }
        if (mark >= 0) {
            if (mark < listTop) {
                listTop = mark;
            } else if (mark >= listTop + visible) {
                listTop = mark - visible + 1;
            }
        }
        int top = mark >= 0 ? listTop : 0;
        int bh = (visible + head) * lineHeight + 2 * MARGIN;
        int bx = MARGIN;
        int by = (h - bh) / 2;
        int bw = w - 2 * MARGIN;
        g.setColor(0xFFFFFF);
        g.fillRect(bx, by, bw, bh);
        g.setColor(0x000000);
        g.drawRect(bx, by, bw - 1, bh - 1);
        int y = by + MARGIN;
        if (title != null) {
            g.fillRect(bx, by, bw, lineHeight + MARGIN);
            g.setColor(0xFFFFFF);
            g.drawString(fit(title, bw - 4 * MARGIN), bx + 2 * MARGIN, y, Graphics.TOP | Graphics.LEFT);
            g.setColor(0x000000);
            y += lineHeight;
        }
        for (int i = top; i < top + visible && i < count; i++) {
            if (i == mark) {
                g.fillRect(bx + MARGIN, y - GAP / 2, bw - 2 * MARGIN, lineHeight);
                g.setColor(0xFFFFFF);
            }
            g.drawString(fit(rows[i], bw - 4 * MARGIN), bx + 2 * MARGIN, y, Graphics.TOP | Graphics.LEFT);
            g.setColor(0x000000);
            y += lineHeight;
        }
    }

    /** The longest start of text that fits the width. */
    private String fit(String text, int limit) {
        int w = 0;
        for (int i = 0; i < text.length(); i++) {
            w += font.charWidth(text.charAt(i));
            if (w > limit) {
                return text.substring(0, i);
            }
        }
        return text;
    }

    /** Cuts a message into lines of the given width at blanks. */
    private Vector wrap(String text, int limit) {
        Vector out = new Vector();
        int start = 0;
        while (start < text.length()) {
            int end = start;
            int blank = -1;
            int w = 0;
            while (end < text.length()) {
                w += font.charWidth(text.charAt(end));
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
            out.addElement(text.substring(start, end));
            start = end;
            while (start < text.length() && text.charAt(start) == ' ') {
                start++;
            }
        }
        return out;
    }
}
