package javax.microedition.lcdui;

public class Graphics {
    public static final int LEFT = 4;
    public static final int TOP = 16;

    Graphics() {
    }

    public void setColor(int rgb) {
    }

    public void setFont(Font font) {
    }

    public void fillRect(int x, int y, int width, int height) {
    }

    public void drawRect(int x, int y, int width, int height) {
    }

    public void drawString(String str, int x, int y, int anchor) {
    }

    public void drawLine(int x1, int y1, int x2, int y2) {
    }

    public void drawImage(Image img, int x, int y, int anchor) {
    }

    public void setClip(int x, int y, int width, int height) {
    }
}
