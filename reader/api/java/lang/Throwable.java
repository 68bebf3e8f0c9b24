package java.lang;

public class Throwable {
    public Throwable() {
    }

    public String getMessage() {
        return null;
    }

    public String toString() {
        return null;
    }
}
