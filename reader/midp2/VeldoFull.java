import javax.microedition.lcdui.Canvas;
import javax.microedition.lcdui.Image;

/**
 * The additions of a MIDP 2.0 phone. Only this class uses MIDP 2.0, and the
 * reader loads it by name where the phone has it (see VeldoExtra).
 */
final class VeldoFull extends VeldoExtra {
    void fullScreen(Canvas canvas) {
        canvas.setFullScreenMode(true);
    }

    /** Nearest pixels, a row at a time, so that the picture is held once more at most, at its new size. */
    Image fit(Image image, int width, int height) {
        int w = image.getWidth();
        int h = image.getHeight();
        // The side that must shrink the more sets the scale: sw/w = sh/h.
        int sw = width;
        int sh = h * width / w;
        if (sh > height) {
            sh = height;
            sw = w * height / h;
        }
        if (sw >= w && sh >= h || sw < 1 || sh < 1) {
            return image;
        }
        int[] row = new int[w];
        int[] out = new int[sw * sh];
        for (int y = 0; y < sh; y++) {
            image.getRGB(row, 0, w, 0, y * h / sh, w, 1);
            for (int x = 0; x < sw; x++) {
                out[y * sw + x] = row[x * w / sw];
            }
        }
        return Image.createRGBImage(out, sw, sh, true);
    }
}
