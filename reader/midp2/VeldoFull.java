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
    Image fit(Image image, int width) {
        int w = image.getWidth();
        int h = image.getHeight();
        if (w <= width || width < 1) {
            return image;
        }
        int sh = h * width / w;
        if (sh < 1) {
            sh = 1;
        }
        int[] row = new int[w];
        int[] out = new int[width * sh];
        for (int y = 0; y < sh; y++) {
            image.getRGB(row, 0, w, 0, y * h / sh, w, 1);
            for (int x = 0; x < width; x++) {
                out[y * width + x] = row[x * w / width];
            }
        }
        return Image.createRGBImage(out, width, sh, true);
    }
}
