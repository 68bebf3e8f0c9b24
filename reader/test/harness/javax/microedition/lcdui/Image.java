package javax.microedition.lcdui;

import java.awt.image.BufferedImage;
import java.io.IOException;
import java.io.InputStream;
import javax.imageio.ImageIO;

/** Desktop Image: a PNG from the midlet's jar, decoded by the JDK. */
public class Image {
    final String name;
    final BufferedImage awt;

    private Image(String name, BufferedImage awt) {
        this.name = name;
        this.awt = awt;
    }

    public static Image createImage(String name) throws IOException {
        if (name == null) {
            throw new NullPointerException();
        }
        InputStream in = Phone.loader == null ? null : Phone.loader.getResourceAsStream(name.startsWith("/") ? name.substring(1) : name);
        if (in == null) {
            throw new IOException("no resource " + name);
        }
        try (InputStream s = in) {
            BufferedImage image = ImageIO.read(s);
            if (image == null) {
                throw new IOException("not a picture: " + name);
            }
            return new Image(name, image);
        }
    }

    /** MIDP 2.0: a picture made of ARGB pixels, named after how it was made. */
    public static Image createRGBImage(int[] rgb, int width, int height, boolean processAlpha) {
        if (rgb == null) {
            throw new NullPointerException();
        }
        if (width <= 0 || height <= 0 || rgb.length < width * height) {
            throw new IllegalArgumentException("rgb image " + width + "x" + height);
        }
        BufferedImage image = new BufferedImage(width, height,
                                                processAlpha ? BufferedImage.TYPE_INT_ARGB : BufferedImage.TYPE_INT_RGB);
        image.setRGB(0, 0, width, height, rgb, 0, width);
        return new Image("rgb:" + width + "x" + height, image);
    }

    /** MIDP 2.0: the ARGB pixels of a part of the picture. */
    public void getRGB(int[] rgbData, int offset, int scanlength, int x, int y, int width, int height) {
        if (x < 0 || y < 0 || x + width > getWidth() || y + height > getHeight()) {
            throw new IllegalArgumentException("outside the picture");
        }
        awt.getRGB(x, y, width, height, rgbData, offset, scanlength);
    }

    public int getWidth() {
        return awt.getWidth();
    }

    public int getHeight() {
        return awt.getHeight();
    }
}
