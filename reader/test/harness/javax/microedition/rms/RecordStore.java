package javax.microedition.rms;

import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/**
 * Desktop RecordStore held in memory. The stores outlive the midlet
 * instances of a run, as a phone's flash outlives a restart.
 */
public class RecordStore {
    static final Map<String, RecordStore> STORES = new HashMap<>();
    static int writes;

    final List<byte[]> records = new ArrayList<>();
    private int openCount;

    RecordStore() {
    }

    public static synchronized RecordStore openRecordStore(String recordStoreName, boolean createIfNecessary)
            throws RecordStoreException, RecordStoreFullException, RecordStoreNotFoundException {
        javax.microedition.lcdui.Phone.fault("store");
        if (recordStoreName == null || recordStoreName.length() < 1 || recordStoreName.length() > 32) {
            throw new IllegalArgumentException("invalid record store name: " + recordStoreName);
        }
        RecordStore store = STORES.get(recordStoreName);
        if (store == null) {
            if (!createIfNecessary) {
                throw new RecordStoreNotFoundException(recordStoreName);
            }
            store = new RecordStore();
            STORES.put(recordStoreName, store);
        }
        store.openCount++;
        return store;
    }

    public void closeRecordStore() throws RecordStoreNotOpenException, RecordStoreException {
        checkOpen();
        openCount--;
    }

    public int getNumRecords() throws RecordStoreNotOpenException {
        checkOpen();
        int n = 0;
        for (byte[] r : records) {
            if (r != null) {
                n++;
            }
        }
        return n;
    }

    public int getNextRecordID() throws RecordStoreNotOpenException, RecordStoreException {
        checkOpen();
        return records.size() + 1;
    }

    public int addRecord(byte[] data, int offset, int numBytes)
            throws RecordStoreNotOpenException, RecordStoreException, RecordStoreFullException {
        checkOpen();
        writes++;
        records.add(copy(data, offset, numBytes));
        return records.size();
    }

    public byte[] getRecord(int recordId)
            throws RecordStoreNotOpenException, InvalidRecordIDException, RecordStoreException {
        checkOpen();
        byte[] r = find(recordId);
        return copy(r, 0, r.length);
    }

    public void setRecord(int recordId, byte[] newData, int offset, int numBytes)
            throws RecordStoreNotOpenException, InvalidRecordIDException, RecordStoreException,
                   RecordStoreFullException {
        checkOpen();
        find(recordId);
        writes++;
        records.set(recordId - 1, copy(newData, offset, numBytes));
    }

    private byte[] find(int recordId) throws InvalidRecordIDException {
        if (recordId < 1 || recordId > records.size() || records.get(recordId - 1) == null) {
            throw new InvalidRecordIDException("record " + recordId);
        }
        return records.get(recordId - 1);
    }

    private void checkOpen() throws RecordStoreNotOpenException {
        if (openCount <= 0) {
            throw new RecordStoreNotOpenException();
        }
    }

    private static byte[] copy(byte[] data, int offset, int numBytes) {
        byte[] r = new byte[numBytes];
        System.arraycopy(data, offset, r, 0, numBytes);
        return r;
    }
}
