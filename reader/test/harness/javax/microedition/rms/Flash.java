package javax.microedition.rms;

import java.util.Set;
import java.util.TreeSet;

/** The harness's view of the phone's record stores. */
public final class Flash {
    private Flash() {
    }

    public static synchronized void erase() {
        RecordStore.STORES.clear();
        RecordStore.writes = 0;
    }

    /** Records written (added or set) since the last erase. */
    public static synchronized int writes() {
        return RecordStore.writes;
    }

    public static synchronized Set<String> names() {
        return new TreeSet<>(RecordStore.STORES.keySet());
    }

    /** Puts a store holding the given records, as an earlier run might have left it. */
    public static synchronized void put(String name, byte[]... records) {
        RecordStore store = new RecordStore();
        for (byte[] r : records) {
            store.records.add(r.clone());
        }
        RecordStore.STORES.put(name, store);
    }
}
