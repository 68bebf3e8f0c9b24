package javax.microedition.lcdui;

public class TextField {
    public static final int ANY = 0;

    private TextField() {
    }
}
