package java.util;

public class Vector {
    public Vector() {
    }

    public synchronized void addElement(Object obj) {
    }

    public synchronized Object elementAt(int index) {
        return null;
    }

    public int size() {
        return 0;
    }

    public synchronized void copyInto(Object[] anArray) {
    }
}
