package java.lang;

public final class String {
    public String(char[] value) {
    }

    public native int length();

    public native char charAt(int index);

    public String substring(int beginIndex, int endIndex) {
        return null;
    }

    public String trim() {
        return null;
    }

    public static String valueOf(int i) {
        return null;
    }
}
