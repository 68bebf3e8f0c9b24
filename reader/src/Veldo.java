import java.io.IOException;
import javax.microedition.lcdui.Display;
import javax.microedition.midlet.MIDlet;
import javax.microedition.rms.RecordStore;

/**
 * The book reader midlet. It keeps the reading position (page, offset, font
 * size) in one record of a record store named after the book, written after
 * every move so that it survives a phone that ends the midlet without notice.
 */
public class Veldo extends MIDlet {
    private VeldoCanvas canvas;
    private RecordStore store;
    private int savedPage;
    private int savedOffset;
    private int savedFont = -1;

    public Veldo() {
    }

    protected void startApp() {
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
                try {
                    store = RecordStore.openRecordStore(book.storeName, true);
                    if (store.getNumRecords() > 0) {
                        r = store.getRecord(1);
                    }
                } catch (Exception e) {
                    // reading starts at the beginning; nothing is lost
                }
                if (r != null && r.length >= 5) {
                    canvas.restore((r[0] & 0xFF) << 8 | r[1] & 0xFF, (r[2] & 0xFF) << 8 | r[3] & 0xFF, r[4]);
                }
            }
        }
        Display.getDisplay(this).setCurrent(canvas);
    }

    protected void pauseApp() {
        save();
    }

    protected void destroyApp(boolean unconditional) {
        save();
        if (store != null) {
            try {
                store.closeRecordStore();
            } catch (Exception e) {
                // the record was written by setRecord already
            }
            store = null;
        }
    }

    /** Writes the position of the screen when it changed since the last write. */
    void save() {
        if (store == null || canvas == null) {
            return;
        }
        int page = canvas.topPage;
        int offset = canvas.topOffset;
        int font = canvas.fontIndex;
        if (page == savedPage && offset == savedOffset && font == savedFont) {
            return;
        }
        byte[] r = {(byte) (page >> 8), (byte) page, (byte) (offset >> 8), (byte) offset, (byte) font};
        try {
            if (store.getNumRecords() > 0) {
                store.setRecord(1, r, 0, r.length);
            } else {
                store.addRecord(r, 0, r.length);
            }
            savedPage = page;
            savedOffset = offset;
            savedFont = font;
        } catch (Exception e) {
            // a full or broken store only costs the saved position
        }
    }

    void exit() {
        destroyApp(true);
        notifyDestroyed();
    }
}
