package java.lang;

public final class StringBuffer {
    public StringBuffer(String str) {
    }

    public native StringBuffer append(String str);

    public native StringBuffer append(int i);

    public native StringBuffer append(char c);

    public native String toString();

    public int length() {
        return 0;
    }
}
