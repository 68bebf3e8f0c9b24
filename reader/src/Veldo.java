import java.io.IOException;
import javax.microedition.lcdui.Display;
import javax.microedition.midlet.MIDlet;
import javax.microedition.rms.RecordStore;

/**
 * The book reader midlet. It keeps the reading position (page, offset, font
 * size, the display settings) in record 1 of a record store named after the
 * book, written every few page turns, at every jump and when the midlet is
 * paused, hidden or ended, so that a phone that ends it without notice
 * loses at most a few turns; the bookmarks are in record 2.
 */
public class Veldo extends MIDlet {
    /** Bookmarks a volume keeps. */
    static final int MAX_MARKS = 32;
    /** Characters of a bookmark's name, beyond its percent. */
    static final int MARK_NAME = 24;

    /** Page turns between two writes of the place. */
    static final int SAVE_EVERY = 4;

    private VeldoCanvas canvas;
    private int turns;
    private RecordStore store;
    private int savedPage;
    private int savedOffset;
    private int savedFont = -1;
    private int savedFlags;
    private int savedSpeed;

    int markCount;
    int[] markPage = new int[MAX_MARKS];
    int[] markOffset = new int[MAX_MARKS];
    String[] markName = new String[MAX_MARKS];

    public Veldo() {
    }

    protected void startApp() {
        try {
            begin();
        } catch (OutOfMemoryError e) {
            // The book opened, or not: what can be shown is, with a notice.
            System.gc();
            notice(VeldoCanvas.LOW_MEMORY);
        } catch (Error e) {
            notice("Сбой: " + e.toString());
        }
    }

    private void notice(String text) {
        try {
            if (canvas == null) {
                canvas = new VeldoCanvas(this, new VeldoBook(), text);
            } else {
                canvas.say(text);
            }
            Display.getDisplay(this).setCurrent(canvas);
        } catch (Throwable e) {
            // nothing more can be shown on this phone now
        }
    }

    private void begin() {
        if (canvas == null) {
            VeldoBook book = new VeldoBook();
            String error = null;
            try {
                book.open();
            } catch (IOException e) {
                error = e.getMessage();
            }
            canvas = new VeldoCanvas(this, book, error);
            if (error == null) {
                byte[] r = null;
                byte[] marks = null;
                try {
                    store = RecordStore.openRecordStore(book.storeName, true);
                    if (store.getNextRecordID() > 1) {
                        r = store.getRecord(1);
                    }
                    if (store.getNextRecordID() > 2) {
                        marks = store.getRecord(2);
                    }
                } catch (Exception e) {
                    // reading starts at the beginning; nothing is lost
                }
                if (marks != null) {
                    readMarks(marks, book.pageCount);
                }
                if (r != null && r.length >= 5) {
                    int flags = r.length >= 7 ? r[5] : 0;
                    int speed = r.length >= 7 ? r[6] : 0;
                    canvas.restore((r[0] & 0xFF) << 8 | r[1] & 0xFF, (r[2] & 0xFF) << 8 | r[3] & 0xFF, r[4],
                                   flags, speed);
                }
            }
        } else {
            canvas.setAuto(canvas.auto);
        }
        Display.getDisplay(this).setCurrent(canvas);
    }

    protected void pauseApp() {
        if (canvas != null) {
            canvas.stopTimer();
        }
        saveSafely();
    }

    /** Writes the place where the phone ends or pauses the midlet: nothing may escape there. */
    void saveSafely() {
        try {
            save();
        } catch (Throwable e) {
            // the place of a few turns back stays written
        }
    }

    protected void destroyApp(boolean unconditional) {
        if (canvas != null) {
            canvas.stopTimer();
        }
        saveSafely();
        if (store != null) {
            try {
                store.closeRecordStore();
            } catch (Exception e) {
                // the record was written by setRecord already
            }
            store = null;
        }
    }

    /**
     * A page turn: the place is written every few turns, not at each, as a
     * phone's record store wears and is slow; pausing, leaving and every
     * jump write it at once.
     */
    void turned() {
        if (++turns >= SAVE_EVERY) {
            save();
        }
    }

    /** Writes the position of the screen when it changed since the last write. */
    void save() {
        turns = 0;
        if (store == null || canvas == null) {
            return;
        }
        int page = canvas.view.topPage;
        int offset = canvas.view.topOffset;
        int font = canvas.fontIndex;
        int flags = canvas.flags();
        int speed = canvas.speed;
        if (page == savedPage && offset == savedOffset && font == savedFont && flags == savedFlags
                && speed == savedSpeed) {
            return;
        }
        byte[] r = {(byte) (page >> 8), (byte) page, (byte) (offset >> 8), (byte) offset, (byte) font,
                    (byte) flags, (byte) speed};
        if (put(1, r)) {
            savedPage = page;
            savedOffset = offset;
            savedFont = font;
            savedFlags = flags;
            savedSpeed = speed;
        }
    }

    /** Writes record id, adding empty records before it if the store is shorter. */
    private boolean put(int id, byte[] r) {
        try {
            while (store.getNextRecordID() <= id) {
                store.addRecord(r, 0, 0);
            }
            store.setRecord(id, r, 0, r.length);
            return true;
        } catch (Exception e) {
            // a full or broken store only costs what it was to keep
            return false;
        }
    }

    /**
     * Reads the bookmarks: a count, then for each the page and offset (two
     * bytes each), the name's length and its characters (two bytes each). A
     * damaged record keeps the sound bookmarks before the damage.
     */
    private void readMarks(byte[] r, int pages) {
        int count = r.length > 0 ? r[0] & 0xFF : 0;
        int at = 1;
        for (int i = 0; i < count && markCount < MAX_MARKS && at + 5 <= r.length; i++) {
            int page = (r[at] & 0xFF) << 8 | r[at + 1] & 0xFF;
            int offset = (r[at + 2] & 0xFF) << 8 | r[at + 3] & 0xFF;
            int length = r[at + 4] & 0xFF;
            at += 5;
            if (page < 1 || page > pages || offset >= VeldoBook.MAX_PAGE || at + 2 * length > r.length) {
                return;
            }
            char[] name = new char[length];
            for (int k = 0; k < length; k++, at += 2) {
                name[k] = (char) ((r[at] & 0xFF) << 8 | r[at + 1] & 0xFF);
            }
            markPage[markCount] = page;
            markOffset[markCount] = offset;
            markName[markCount++] = new String(name);
        }
    }

    private boolean writeMarks() {
        if (store == null) {
            return false;
        }
        int size = 1;
        for (int i = 0; i < markCount; i++) {
            size += 5 + 2 * markName[i].length();
        }
        byte[] r = new byte[size];
        r[0] = (byte) markCount;
        int at = 1;
        for (int i = 0; i < markCount; i++) {
            String n = markName[i];
            r[at] = (byte) (markPage[i] >> 8);
            r[at + 1] = (byte) markPage[i];
            r[at + 2] = (byte) (markOffset[i] >> 8);
            r[at + 3] = (byte) markOffset[i];
            r[at + 4] = (byte) n.length();
            at += 5;
            for (int k = 0; k < n.length(); k++, at += 2) {
                r[at] = (byte) (n.charAt(k) >> 8);
                r[at + 1] = (byte) n.charAt(k);
            }
        }
        return put(2, r);
    }

    /** Adds a bookmark in the order of the book; returns the message for the screen. */
    String addMark(int page, int offset, String name) {
        int i = 0;
        while (i < markCount && (markPage[i] < page || markPage[i] == page && markOffset[i] < offset)) {
            i++;
        }
        if (i < markCount && markPage[i] == page && markOffset[i] == offset) {
            return "Здесь уже есть закладка";
        }
        if (markCount == MAX_MARKS) {
            return "Закладок уже " + MAX_MARKS + "; удалите одну";
        }
        for (int k = markCount; k > i; k--) {
            markPage[k] = markPage[k - 1];
            markOffset[k] = markOffset[k - 1];
            markName[k] = markName[k - 1];
        }
        markPage[i] = page;
        markOffset[i] = offset;
        markName[i] = name.length() > 250 ? name.substring(0, 250) : name;
        markCount++;
        return writeMarks() ? "Закладка добавлена" : "Закладка не сохранена: память телефона недоступна";
    }

    void deleteMark(int i) {
        for (int k = i; k < markCount - 1; k++) {
            markPage[k] = markPage[k + 1];
            markOffset[k] = markOffset[k + 1];
            markName[k] = markName[k + 1];
        }
        markCount--;
        writeMarks();
    }

    void exit() {
        destroyApp(true);
        notifyDestroyed();
    }
}
