package javax.microedition.lcdui;

/** Desktop TextBox: the test types into it with setString. */
public class TextBox extends Screen {
    private final String title;
    private final int maxSize;
    private String text;

    public TextBox(String title, String text, int maxSize, int constraints) {
        if (maxSize <= 0 || text != null && text.length() > maxSize) {
            throw new IllegalArgumentException("text box of " + maxSize);
        }
        this.title = title;
        this.maxSize = maxSize;
        this.text = text == null ? "" : text;
    }

    public String getTitle() {
        return title;
    }

    public String getString() {
        return text;
    }

    public void setString(String s) {
        if (s != null && s.length() > maxSize) {
            throw new IllegalArgumentException("longer than " + maxSize);
        }
        text = s == null ? "" : s;
    }
}
