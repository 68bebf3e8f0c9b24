package javax.microedition.lcdui;

public class Image {
    private Image() {
    }

    public static Image createRGBImage(int[] rgb, int width, int height, boolean processAlpha) {
        return null;
    }

    public void getRGB(int[] rgbData, int offset, int scanlength, int x, int y, int width, int height) {
    }

    public int getWidth() {
        return 0;
    }

    public int getHeight() {
        return 0;
    }
}
