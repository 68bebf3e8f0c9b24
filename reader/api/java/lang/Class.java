package java.lang;

public final class Class {
    private Class() {
    }

    public static Class forName(String className) throws ClassNotFoundException {
        return null;
    }

    public Object newInstance() throws InstantiationException, IllegalAccessException {
        return null;
    }

    public java.io.InputStream getResourceAsStream(String name) {
        return null;
    }
}
