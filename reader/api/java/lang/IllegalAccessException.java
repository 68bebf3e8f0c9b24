package java.lang;

public class IllegalAccessException extends Exception {
    public IllegalAccessException() {
    }
}
