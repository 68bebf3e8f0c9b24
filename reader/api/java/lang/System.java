package java.lang;

public final class System {
    private System() {
    }

    public static void gc() {
    }

    public static String getProperty(String key) {
        return null;
    }
}
