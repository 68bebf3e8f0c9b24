package java.lang;

public class Object {
    public Object() {
    }

    public final native Class getClass();

    public String toString() {
        return null;
    }
}
