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
    private int color;
    private Font font = Font.getDefaultFont();

    Graphics(Graphics2D g, List<Phone.Text> texts) {
        this.g = g;
        this.texts = texts;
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

    public void drawString(String str, int x, int y, int anchor) {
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
        texts.add(new Phone.Text(str, left, top, w, font.getHeight(), color, anchor));
    }
}
