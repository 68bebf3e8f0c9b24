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

    public int getWidth() {
        return awt.getWidth();
    }

    public int getHeight() {
        return awt.getHeight();
    }
}
