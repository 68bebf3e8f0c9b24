package javax.microedition.lcdui;

import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.image.BufferedImage;

/** Desktop Font: a sans-serif AWT font with integer metrics, so that widths add up exactly. */
public final class Font {
    public static final int FACE_SYSTEM = 0;
    public static final int FACE_MONOSPACE = 32;
    public static final int FACE_PROPORTIONAL = 64;
    public static final int STYLE_PLAIN = 0;
    public static final int STYLE_BOLD = 1;
    public static final int STYLE_ITALIC = 2;
    public static final int STYLE_UNDERLINED = 4;
    public static final int SIZE_SMALL = 8;
    public static final int SIZE_MEDIUM = 0;
    public static final int SIZE_LARGE = 16;

    private static final Graphics2D MEASURE = new BufferedImage(1, 1, BufferedImage.TYPE_INT_RGB).createGraphics();

    static {
        Phone.hints(MEASURE);
    }

    final java.awt.Font awt;
    private final int style;

    boolean bold() {
        return (style & STYLE_BOLD) != 0;
    }
    final java.awt.FontMetrics metrics;

    private Font(int style, int size) {
        this.style = style;
        int px = size == SIZE_SMALL ? 11 : size == SIZE_LARGE ? 18 : 14;
        int awtStyle = ((style & STYLE_BOLD) != 0 ? java.awt.Font.BOLD : 0)
                     | ((style & STYLE_ITALIC) != 0 ? java.awt.Font.ITALIC : 0);
        awt = new java.awt.Font("DejaVu Sans", awtStyle, px);
        metrics = MEASURE.getFontMetrics(awt);
    }

    public static Font getDefaultFont() {
        return getFont(FACE_SYSTEM, STYLE_PLAIN, SIZE_MEDIUM);
    }

    public static Font getFont(int face, int style, int size) {
        if (face != FACE_SYSTEM && face != FACE_MONOSPACE && face != FACE_PROPORTIONAL
                || (style & ~7) != 0 || size != SIZE_SMALL && size != SIZE_MEDIUM && size != SIZE_LARGE) {
            throw new IllegalArgumentException("font " + face + "/" + style + "/" + size);
        }
        return new Font(style, size);
    }

    public int getHeight() {
        return metrics.getHeight();
    }

    public int getBaselinePosition() {
        return metrics.getAscent();
    }

    public int charWidth(char ch) {
        Phone.fault("font");
        return metrics.charWidth(ch);
    }

    public int stringWidth(String str) {
        int w = 0;
        for (int i = 0; i < str.length(); i++) {
            w += charWidth(str.charAt(i));
        }
        return w;
    }
}
