package java.lang;

public final class String {
    public String(char[] value) {
    }

    public native int length();

    public boolean equals(Object anObject) {
        return false;
    }

    public boolean endsWith(String suffix) {
        return false;
    }

    public int indexOf(String str) {
        return 0;
    }

    public int indexOf(int ch) {
        return 0;
    }

    public int lastIndexOf(int ch) {
        return 0;
    }

    public String substring(int beginIndex) {
        return null;
    }

    public int lastIndexOf(int ch, int fromIndex) {
        return 0;
    }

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
