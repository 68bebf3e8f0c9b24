import java.io.IOException;
import java.util.Timer;
import javax.microedition.lcdui.Canvas;
import javax.microedition.lcdui.Command;
import javax.microedition.lcdui.CommandListener;
import javax.microedition.lcdui.Display;
import javax.microedition.lcdui.Displayable;
import javax.microedition.lcdui.Font;
import javax.microedition.lcdui.Graphics;
import javax.microedition.lcdui.TextBox;
import javax.microedition.lcdui.TextField;

/**
 * The reading screen: the place, the drawn menus and lists and what they
 * do, keys and commands, search and auto-scroll; VeldoLayout lays the rows
 * out, VeldoPaint draws them, VeldoTouch turns taps into keys. Every command
 * is also on a menu drawn here, because some phones never show the commands
 * of a canvas and hand their soft keys over as plain key codes.
 */
final class VeldoCanvas extends Canvas implements CommandListener, Runnable {
    /** Above and below the text. */
    static final int EDGE = 2;
    /** Some phones draw glyphs taller than the height their font reports. */
    static final int GAP = 2;

    static final int READ = 0;
    private static final int MENU = 1;
    private static final int CHAPTERS = 2;
    private static final int FONTS = 3;
    static final int GOTO = 4;
    private static final int MARKS = 5;
    private static final int MARK = 6;
    private static final int FIND = 7;
    private static final int SETTINGS = 8;
    static final int SEARCHING = 9;

    /** Our own action for a key that has no game action: a soft key. */
    static final int SOFT = 100;

    static final String[] MENU_ITEMS =
        {"Оглавление", "Закладки", "Поиск", "Перейти", "Шрифт", "Настройки", "Выход"};
    private static final int EXIT_ITEM = 6;
    private static final String[] FONT_ITEMS = {"Мелкий", "Средний", "Крупный"};
    private static final int[] FONT_SIZES = {Font.SIZE_SMALL, Font.SIZE_MEDIUM, Font.SIZE_LARGE};
    private static final String[] MARK_ITEMS = {"Открыть", "Удалить"};
    private static final String[] FIND_ITEMS = {"Дальше", "Новый поиск"};
    private static final String ADD_MARK = "Добавить закладку";
    /** Milliseconds per row of auto-scroll at speeds 1 to 9. */
    private static final int[] SPEEDS = {4000, 3000, 2400, 1900, 1500, 1200, 900, 700, 500};

    /** Colours by day and by night: background, text, frame, marked bar, text on the bar. */
    static final int[] DAY = {0xFFFFFF, 0x000000, 0x000000, 0x000000, 0xFFFFFF};
    static final int[] NIGHT = {0x000000, 0xC8C8C8, 0x909090, 0x505050, 0xFFFFFF};

    private final Veldo midlet;
    final VeldoBook book;
    /** Why the book cannot be read at all, or null. */
    final String openError;
    private final Command[] commands = new Command[MENU_ITEMS.length];
    private Command findCommand;
    private TextBox findBox;

    int fontIndex = 1;
    Font font;
    Font bold;
    Font small;
    int lineHeight;
    int headHeight;

    /** Remembered with the place. */
    boolean night;
    boolean status;
    boolean auto;
    int speed = 5;

    /** The rows of the screen; its top is the place the midlet keeps. */
    final VeldoLayout view;
    private int laidWidth = -1;
    private int laidHeight = -1;

    int mode = READ;
    int selected;
    final VeldoBox boxes = new VeldoBox();
    int percent;
    private int percentShown;
    /** The last share gone to with «Перейти», and the top it gave. */
    private int chosenPercent;
    private int chosenPage = -1;
    private int chosenOffset;
    private int markChosen;
    /** A message over the screen until the next key, or null. */
    String message;
    /** A message that the key which takes it away also acts on (the same string), or null. */
    private String passing;
    static final String LOW_MEMORY = "Не хватает памяти телефона; картинки и списки освобождены";

    private String query;
    VeldoSearch search;
    /** The top that the last match gave, and where «Дальше» goes on from. */
    private int foundTopPage = -1;
    private int foundTopOffset;
    private int afterPage;
    private int afterOffset;
    /** The last match, marked on the screen while it shows: page << 14 | offset, its end excluded. */
    int matchFrom;
    int matchTo;

    private final VeldoTouch touch = new VeldoTouch(this);
    private final VeldoPaint painter = new VeldoPaint(this);

    private Timer timer;
    volatile boolean tickDue;

    VeldoCanvas(Veldo midlet, VeldoBook book, String openError) {
        this.midlet = midlet;
        this.book = book;
        this.openError = openError;
        view = new VeldoLayout(book, openError);
        for (int i = 0; i < MENU_ITEMS.length; i++) {
            commands[i] = new Command(MENU_ITEMS[i], i == EXIT_ITEM ? Command.EXIT : Command.SCREEN, i + 1);
            addCommand(commands[i]);
        }
        setCommandListener(this);
        // A MIDP 2.0 phone gives the text the whole screen: the drawn menu
        // has every command, so none is lost with the phone's own bar.
        view.extra = VeldoExtra.find();
        if (view.extra != null) {
            try {
                view.extra.fullScreen(this);
            } catch (Throwable e) {
                // the phone keeps its bar
            }
        }
        setFont(fontIndex);
        // A later volume of a book of several says which it is when it opens.
        if (openError == null && book.volume >= 2) {
            message = "Том " + book.volume + " из " + book.volumeCount;
            // The first key does its own work too, as after the speed's notice.
            passing = message;
        }
    }

    /** Restores the saved place and settings; a place that is not in the book leaves the start. */
    void restore(int page, int offset, int size, int flags, int savedSpeed) {
        if (size >= 0 && size < FONT_SIZES.length) {
            setFont(size);
        }
        night = (flags & 1) != 0;
        status = (flags & 2) != 0;
        if (savedSpeed >= 1 && savedSpeed <= SPEEDS.length) {
            speed = savedSpeed;
        }
        laidWidth = -1;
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
        setAuto((flags & 4) != 0);
    }

    int flags() {
        return (night ? 1 : 0) | (status ? 2 : 0) | (auto ? 4 : 0);
    }

    private void setFont(int index) {
        fontIndex = index;
        font = Font.getFont(Font.FACE_SYSTEM, Font.STYLE_PLAIN, FONT_SIZES[index]);
        bold = Font.getFont(Font.FACE_SYSTEM, Font.STYLE_BOLD, FONT_SIZES[index]);
        small = Font.getFont(Font.FACE_SYSTEM, Font.STYLE_PLAIN, Font.SIZE_SMALL);
        lineHeight = font.getHeight() + GAP;
        headHeight = bold.getHeight() + GAP;
        view.font = font;
        view.bold = bold;
        view.lineHeight = lineHeight;
        view.headHeight = headHeight;
        laidWidth = -1;
    }

    /** The side margin: a little room at each side, more on wider screens. */
    int margin() {
        int m = getWidth() / 40;
        return m < 3 ? 3 : m;
    }

    int width() {
        return getWidth() - 2 * margin();
    }

    int statusHeight() {
        return status ? small.getHeight() + 2 : 0;
    }

    /** Room for rows: each row's height holds the gap below it, the last one's gap may hang over. */
    private int area() {
        int a = getHeight() - 2 * EDGE - statusHeight() + GAP;
        return a < lineHeight ? lineHeight : a;
    }

    void ensureLayout() {
        if (laidWidth != getWidth() || laidHeight != getHeight()) {
            layout();
        }
    }

    /** Gives the layout the screen's size, then lays the rows out afresh. */
    private void layout() {
        fit();
        view.layout();
    }

    private void fit() {
        laidWidth = getWidth();
        laidHeight = getHeight();
        view.width = width();
        view.screenWidth = getWidth();
        view.room = area();
    }

    /** Puts the top at the start of the row that holds the given place. */
    private void moveTo(int page, int offset) throws IOException {
        fit();
        view.moveTo(page, offset);
    }

    private void down() {
        if (!view.atEnd) {
            view.topPage = view.nextPage;
            view.topOffset = view.nextOffset;
            layout();
            midlet.turned();
        }
    }

    /** Moves the top back by one screen of rows, across page files if need be. */
    private void up() throws IOException {
        if (openError == null) {
            fit();
            view.up();
            midlet.turned();
        }
    }

    /** Bytes of the volume's text before index offset of page. */
    private int textBefore(int page, int offset) {
        return book.pageStart[page - 1] + offset;
    }

    int percentRead() {
        if (openError != null) {
            return 0;
        }
        if (view.topPage == chosenPage && view.topOffset == chosenOffset) {
            return chosenPercent;
        }
        if (book.pageStart != null) {
            // Halved together until a hundredfold fits an int: no long arithmetic on old phones.
            int total = book.pageStart[book.pageCount];
            int at = textBefore(view.topPage, view.topOffset);
            while (total > 20000000) {
                total >>= 1;
                at >>= 1;
            }
            return total == 0 ? 0 : at * 100 / total;
        }
        int within = view.topOffset * 100 / VeldoBook.MAX_PAGE;
        return ((view.topPage - 1) * 100 + within) / book.pageCount;
    }

    /** Goes to a share of the volume's text; without Index.txt every page counts alike. */
    private void goToPercent(int pct) throws IOException {
        int page;
        int offset;
        if (book.pageStart != null) {
            int total = book.pageStart[book.pageCount];
            int target = total / 100 * pct + total % 100 * pct / 100;
            page = 1;
            while (page < book.pageCount && book.pageStart[page] <= target) {
                page++;
            }
            offset = target - book.pageStart[page - 1];
        } else {
            int t = pct * book.pageCount;
            page = t / 100 + 1;
            int within = t % 100;
            if (page > book.pageCount) {
                page = book.pageCount;
                within = 100;
            }
            book.load(page);
            offset = book.end() * within / 100;
        }
        book.load(page);
        moveTo(page, offset);
        boolean atEnd = view.notice == VeldoLayout.END_NOTICE
            || (view.notice != null && view.notice == book.continuation);
        if (atEnd && view.rowCount == view.noticeRows) {
            // The very end shows the last screen of text, not the notice alone.
            up();
        }
        // The share asked for is what the place says from now on, though the
        // screen begins at the start of the row that holds it.
        chosenPercent = pct;
        chosenPage = view.topPage;
        chosenOffset = view.topOffset;
        midlet.save();
    }

    /** The chapter that holds the first row with something on it, or -1 before the first chapter. */
    int currentChapter() {
        ensureLayout();
        int current = -1;
        for (int i = 0; i < book.chapterCount; i++) {
            int p = book.chapterPage[i];
            if (p < view.markPage || p == view.markPage && book.chapterOffset[i] <= view.markOffset) {
                current = i;
            }
        }
        return current;
    }

    // ---- keys and commands ----

    private int action(int key) {
        switch (key) {
            case KEY_NUM2: return UP;
            case KEY_NUM8: return DOWN;
            case KEY_NUM4: return LEFT;
            case KEY_NUM6: return RIGHT;
            case KEY_NUM5: return FIRE;
            case KEY_NUM0:
            case KEY_NUM1:
            case KEY_NUM3:
            case KEY_POUND: return key;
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
        } catch (Throwable e) {
            trouble(e);
        }
        repaint();
    }

    /**
     * What went wrong in an entry point, said on the screen: a file that
     * cannot be read, a fault of the reader, a full heap, any other failure
     * of the phone's machine. A search stops with it.
     */
    private void trouble(Throwable e) {
        if (mode == SEARCHING) {
            mode = READ;
            search = null;
        }
        if (e instanceof IOException) {
            message = e.getMessage();
        } else if (e instanceof OutOfMemoryError) {
            lowMemory();
        } else if (e instanceof Error) {
            failed((Error) e);
        } else {
            message = e.toString();
        }
    }

    /**
     * A phone out of memory: everything the screen can build again is let
     * go (rows, pictures, titles, a running search) and a notice says so;
     * the next key carries on from the same place.
     */
    void lowMemory() {
        search = null;
        mode = READ;
        view.freeCaches();
        book.freeCaches();
        laidWidth = -1;
        System.gc();
        message = LOW_MEMORY;
    }

    /** Any other failure of the phone's machine: the reader says so and stays. */
    void failed(Error e) {
        search = null;
        mode = READ;
        laidWidth = -1;
        message = "Сбой: " + e.toString();
    }

    /** Shows a notice over the screen until the next key. */
    void say(String text) {
        message = text;
        repaint();
    }

    // ---- touch ----

    protected void pointerPressed(int x, int y) {
        pointer(0, x, y);
    }

    protected void pointerDragged(int x, int y) {
        pointer(1, x, y);
    }

    protected void pointerReleased(int x, int y) {
        pointer(2, x, y);
    }

    /** A touch event (0 pressed, 1 dragged, 2 released), guarded as every entry point is. */
    private void pointer(int kind, int x, int y) {
        try {
            touch.event(kind, x, y);
        } catch (Throwable e) {
            trouble(e);
        }
        repaint();
    }

    protected void hideNotify() {
        // A call or another program in front: the place is written now, as
        // the phone may end the midlet without a word.
        midlet.saveSafely();
    }

    protected void keyRepeated(int key) {
        int a = action(key);
        if (a == UP || a == DOWN || mode == GOTO && (a == LEFT || a == RIGHT)) {
            keyPressed(key);
        }
    }

    public void commandAction(Command c, Displayable d) {
        try {
            command(c, d);
        } catch (OutOfMemoryError e) {
            lowMemory();
            showSelf();
        } catch (Error e) {
            failed(e);
            showSelf();
        }
    }

    private void showSelf() {
        try {
            Display.getDisplay(midlet).setCurrent(this);
        } catch (Throwable e) {
            // the phone shows what it can
        }
        repaint();
    }

    private void command(Command c, Displayable d) {
        if (d == findBox) {
            Display.getDisplay(midlet).setCurrent(this);
            if (c == findCommand) {
                startSearch(findBox.getString(), false);
            }
            repaint();
            return;
        }
        for (int i = 0; i < commands.length; i++) {
            if (c == commands[i] && mode != SEARCHING) {
                message = null;
                mode = READ;
                try {
                    choose(i);
                } catch (Throwable e) {
                    trouble(e);
                }
                repaint();
            }
        }
    }

    void handle(int a) throws IOException {
        ensureLayout();
        if (mode == SEARCHING) {
            search = null;
            mode = READ;
            message = "Поиск прерван";
            return;
        }
        if (message != null) {
            boolean passes = message == passing;
            message = null;
            // A notice of the speed goes with the next key, which does its own work too.
            if (!passes) {
                return;
            }
        }
        if (mode == READ) {
            if (a == DOWN || a == RIGHT) {
                down();
            } else if (a == UP || a == LEFT) {
                up();
            } else if (a == FIRE || a == SOFT) {
                openList(MENU, 0);
            } else if (a == KEY_NUM0) {
                setAuto(!auto);
                midlet.save();
            } else if (a == KEY_NUM1 || a == KEY_NUM3) {
                setSpeed(speed + (a == KEY_NUM1 ? -1 : 1));
            } else if (a == KEY_POUND && query != null) {
                startSearch(query, true);
            }
            return;
        }
        if (mode == GOTO) {
            int step = a == UP ? 10 : a == DOWN ? -10 : a == RIGHT ? 1 : a == LEFT ? -1 : 0;
            percent = Math.max(0, Math.min(100, percent + step));
            if (a == FIRE) {
                mode = READ;
                // The value it opened with is where the screen is: no move.
                if (percent != percentShown) {
                    goToPercent(percent);
                }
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
        } else if (a == RIGHT) {
            boxes.scroll();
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
            } else if (listMode == FONTS) {
                setFont(selected);
                moveTo(view.topPage, view.topOffset);
                midlet.save();
            } else if (listMode == MARKS) {
                if (selected == 0) {
                    message = midlet.addMark(view.topPage, view.topOffset, markName());
                } else {
                    markChosen = selected - 1;
                    openList(MARK, 0);
                }
            } else if (listMode == MARK) {
                if (selected == 0) {
                    moveTo(midlet.markPage[markChosen], midlet.markOffset[markChosen]);
                    midlet.save();
                } else {
                    midlet.deleteMark(markChosen);
                    openList(MARKS, markChosen < midlet.markCount ? markChosen + 1 : markChosen);
                }
            } else if (listMode == FIND) {
                if (selected == 0) {
                    startSearch(query, true);
                } else {
                    askQuery();
                }
            } else if (listMode == SETTINGS) {
                if (selected == 0) {
                    night = !night;
                } else if (selected == 1) {
                    status = !status;
                    laidWidth = -1;
                } else if (selected == 2) {
                    setAuto(!auto);
                } else {
                    setSpeed(speed % SPEEDS.length + 1);
                }
                midlet.save();
                openList(SETTINGS, selected);
            }
        }
    }

    /** Runs menu item i, from the drawn menu or the phone's own commands. */
    private void choose(int item) throws IOException {
        if (item == EXIT_ITEM) {
            midlet.exit();
            return;
        }
        if (item == 4) {
            openList(FONTS, fontIndex);
            return;
        }
        if (item == 5) {
            openList(SETTINGS, 0);
            return;
        }
        if (openError != null) {
            message = item == 0 ? "Оглавления нет" : openError;
            return;
        }
        if (item == 0) {
            if (book.chapterCount == 0) {
                message = "Оглавления нет";
                return;
            }
            int current = currentChapter();
            openList(CHAPTERS, current < 0 ? 0 : current);
        } else if (item == 1) {
            openList(MARKS, 0);
        } else if (item == 2) {
            if (query == null) {
                askQuery();
            } else {
                openList(FIND, 0);
            }
        } else {
            percent = percentRead();
            percentShown = percent;
            mode = GOTO;
        }
    }

    private void openList(int listMode, int initial) {
        mode = listMode;
        selected = initial;
        boxes.listTop = 0;
    }

    int listSize() {
        switch (mode) {
            case MENU: return MENU_ITEMS.length;
            case FONTS: return FONT_ITEMS.length;
            case MARKS: return midlet.markCount + 1;
            case MARK: return MARK_ITEMS.length;
            case FIND: return FIND_ITEMS.length;
            case SETTINGS: return 4;
            default: return book.chapterCount;
        }
    }

    /** Whether the list's rows end in a value that must stay visible. */
    boolean valueRows() {
        return mode == SETTINGS;
    }

    String listItem(int i) {
        switch (mode) {
            case MENU: return MENU_ITEMS[i];
            case FONTS: return FONT_ITEMS[i];
            case MARKS: return i == 0 ? ADD_MARK : midlet.markName[i - 1];
            case MARK: return MARK_ITEMS[i];
            case FIND: return i == 0 ? "Дальше: " + query : FIND_ITEMS[i];
            case SETTINGS:
                if (i == 3) {
                    return "Скорость прокрутки: " + speed;
                }
                return (i == 0 ? "Ночной режим: " : i == 1 ? "Строка состояния: " : "Автопрокрутка: ")
                    + ((i == 0 ? night : i == 1 ? status : auto) ? "вкл" : "выкл");
            default: return book.chapterTitle(i);
        }
    }

    String listTitle() {
        switch (mode) {
            case CHAPTERS: return MENU_ITEMS[0];
            case MARKS: return MENU_ITEMS[1];
            case MARK: return midlet.markName[markChosen];
            case FIND: return MENU_ITEMS[2];
            case FONTS: return MENU_ITEMS[4];
            case SETTINGS: return MENU_ITEMS[5];
            default: return null;
        }
    }

    /** The first words of the screen, for a bookmark's name. */
    private String markName() {
        ensureLayout();
        StringBuffer b = new StringBuffer("");
        boolean glued = false;
        for (int i = 0; i < view.rowCount && b.length() < Veldo.MARK_NAME; i++) {
            String row = view.rowText[i];
            String t = VeldoLayout.shown(row, false).trim();
            if (t.length() > 0) {
                // A word broken at a soft hyphen is one word again.
                if (b.length() > 0 && !glued) {
                    b.append(" ");
                }
                b.append(t);
                glued = row.endsWith("\u00AD");
            }
        }
        String s = b.toString();
        if (s.length() > Veldo.MARK_NAME) {
            int cut = s.lastIndexOf(' ', Veldo.MARK_NAME);
            s = s.substring(0, cut > Veldo.MARK_NAME / 2 ? cut : Veldo.MARK_NAME);
        }
        return percentRead() + "% " + s;
    }

    // ---- search and auto-scroll ----

    private void askQuery() {
        if (findBox == null) {
            findBox = new TextBox(MENU_ITEMS[2], "", VeldoSearch.MAX_QUERY, TextField.ANY);
            findCommand = new Command("Найти", Command.OK, 1);
            findBox.addCommand(findCommand);
            findBox.addCommand(new Command("Отмена", Command.BACK, 2));
            findBox.setCommandListener(this);
        }
        if (query != null) {
            findBox.setString(query);
        }
        Display.getDisplay(midlet).setCurrent(findBox);
    }

    /**
     * Starts a search from the top of the screen, or for «Дальше» from just
     * after the last match while the screen still shows it. The search runs
     * in steps between which the screen shows how far it got.
     */
    private void startSearch(String text, boolean further) {
        if (openError != null) {
            message = openError;
            return;
        }
        VeldoSearch s = new VeldoSearch(text);
        if (s.empty()) {
            return;
        }
        query = text;
        if (further && view.topPage == foundTopPage && view.topOffset == foundTopOffset) {
            s.from(afterPage, afterOffset);
        } else {
            s.from(view.topPage, view.topOffset);
        }
        search = s;
        mode = SEARCHING;
        Display.getDisplay(midlet).callSerially(this);
    }

    private void searchStep() throws IOException {
        int r = search.step(book, 4);
        if (r == 0) {
            Display.getDisplay(midlet).callSerially(this);
            return;
        }
        mode = READ;
        if (r < 0) {
            message = "Не найдено: " + query;
        } else {
            afterPage = search.foundPage;
            afterOffset = search.foundOffset + 1;
            matchFrom = search.foundFrom;
            matchTo = search.foundTo;
            moveTo(search.foundPage, search.foundOffset);
            foundTopPage = view.topPage;
            foundTopOffset = view.topOffset;
            midlet.save();
        }
        search = null;
    }

    /** Runs a search step or an auto-scroll step on the phone's own thread. */
    public void run() {
        try {
            if (mode == SEARCHING && search != null) {
                searchStep();
            } else if (tickDue) {
                tickDue = false;
                // Not while a menu, a message or the search box is in front.
                if (auto && mode == READ && message == null && isShown()) {
                    if (view.atEnd) {
                        setAuto(false);
                        midlet.save();
                    } else {
                        view.topPage = view.secondPage;
                        view.topOffset = view.secondOffset;
                        layout();
                        midlet.turned();
                    }
                }
            }
        } catch (Throwable e) {
            trouble(e);
        }
        repaint();
    }

    void setAuto(boolean on) {
        auto = on && openError == null;
        stopTimer();
        if (auto) {
            timer = new Timer();
            timer.schedule(new VeldoTimer(this, Display.getDisplay(midlet)), SPEEDS[speed - 1], SPEEDS[speed - 1]);
        }
    }

    void stopTimer() {
        if (timer != null) {
            timer.cancel();
            timer = null;
        }
    }

    private void setSpeed(int s) {
        speed = Math.max(1, Math.min(SPEEDS.length, s));
        setAuto(auto);
        midlet.save();
        message = "Скорость прокрутки: " + speed;
        passing = message;
    }

    // ---- painting ----

    protected void paint(Graphics g) {
        try {
            draw(g);
        } catch (OutOfMemoryError e) {
            lowMemory();
            drawAgain(g);
        } catch (RuntimeException e) {
            message = e.toString();
            drawAgain(g);
        } catch (Error e) {
            failed(e);
            drawAgain(g);
        }
    }

    /** After a failed paint: the screen once more, else its message alone on a plain screen. */
    private void drawAgain(Graphics g) {
        try {
            draw(g);
        } catch (Throwable again) {
            g.setColor(0xFFFFFF);
            g.fillRect(0, 0, getWidth(), getHeight());
            g.setColor(0);
            g.drawString(message == null ? LOW_MEMORY : message, margin(), EDGE, Graphics.TOP | Graphics.LEFT);
        }
    }

    private void draw(Graphics g) {
        painter.draw(g);
    }
}
