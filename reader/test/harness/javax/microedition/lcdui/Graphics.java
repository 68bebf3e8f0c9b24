package javax.microedition.lcdui;

import java.awt.Color;
import java.awt.Graphics2D;
import java.util.List;

/** Desktop Graphics: paints into the phone's off-screen image and notes every string it draws. */
public class Graphics {
    public static final int HCENTER = 1;
    public static final int VCENTER = 2;
    public static final int LEFT = 4;
    public static final int RIGHT = 8;
    public static final int TOP = 16;
    public static final int BOTTOM = 32;
    public static final int BASELINE = 64;

    private final Graphics2D g;
    private final List<Phone.Text> texts;
    private final List<Phone.Picture> pictures;
    private java.awt.Rectangle clip = new java.awt.Rectangle(0, 0, Phone.width, Phone.height);
    private int color;
    private Font font = Font.getDefaultFont();

    Graphics(Graphics2D g, List<Phone.Text> texts, List<Phone.Picture> pictures) {
        this.g = g;
        this.texts = texts;
        this.pictures = pictures;
        g.setColor(Color.BLACK);
    }

    public void setColor(int rgb) {
        color = rgb & 0xFFFFFF;
        g.setColor(new Color(color));
    }

    public void setFont(Font font) {
        this.font = font == null ? Font.getDefaultFont() : font;
    }

    public void fillRect(int x, int y, int width, int height) {
        if (width > 0 && height > 0) {
            g.fillRect(x, y, width, height);
        }
    }

    public void drawRect(int x, int y, int width, int height) {
        if (width >= 0 && height >= 0) {
            g.drawRect(x, y, width, height);
        }
    }

    public void drawLine(int x1, int y1, int x2, int y2) {
        g.drawLine(x1, y1, x2, y2);
    }

    public void setClip(int x, int y, int width, int height) {
        g.setClip(x, y, width, height);
        clip = new java.awt.Rectangle(x, y, width, height);
    }

    public void drawImage(Image img, int x, int y, int anchor) {
        if (img == null) {
            throw new NullPointerException();
        }
        if (anchor != (TOP | LEFT)) {
            throw new IllegalArgumentException("the reader draws pictures TOP|LEFT: " + anchor);
        }
        g.drawImage(img.awt, x, y, null);
        java.awt.Rectangle shown = clip.intersection(new java.awt.Rectangle(x, y, img.getWidth(), img.getHeight()));
        pictures.add(new Phone.Picture(img.name, x, y, img.getWidth(), img.getHeight(), shown));
    }

    public void drawString(String str, int x, int y, int anchor) {
        Phone.fault("draw");
        if (str == null) {
            throw new NullPointerException();
        }
        int a = anchor == 0 ? TOP | LEFT : anchor;
        int h = a & (LEFT | RIGHT | HCENTER);
        int v = a & (TOP | BOTTOM | BASELINE);
        if (Integer.bitCount(h) != 1 || Integer.bitCount(v) != 1 || (a & VCENTER) != 0) {
            throw new IllegalArgumentException("anchor " + anchor);
        }
        int w = font.stringWidth(str);
        int left = h == LEFT ? x : h == RIGHT ? x - w : x - w / 2;
        int top = v == TOP ? y : v == BOTTOM ? y - font.getHeight() : y - font.getBaselinePosition();
        g.setFont(font.awt);
        g.drawString(str, left, top + font.metrics.getAscent());
        texts.add(new Phone.Text(str, left, top, w, font.getHeight(), color, anchor, font.bold()));
    }
}
