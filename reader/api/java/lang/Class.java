package java.lang;

public final class Class {
    private Class() {
    }

    public java.io.InputStream getResourceAsStream(String name) {
        return null;
    }
}
