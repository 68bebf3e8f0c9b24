import javax.microedition.lcdui.Canvas;
import javax.microedition.lcdui.Image;

/**
 * What a MIDP 2.0 phone adds that the reader uses: the whole screen for the
 * text, and pictures scaled down to fit the screen. The class that does
 * it is loaded by name, and only where the phone says it has MIDP 2.0, so
 * that a MIDP 1.0 phone never links it and reads on without.
 */
abstract class VeldoExtra {
    /** The class of the MIDP 2.0 phone, named here only as a string. */
    private static final String FULL = "VeldoFull";

    /** The additions of this phone, or null on a MIDP 1.0 phone. */
    static VeldoExtra find() {
        try {
            String profiles = System.getProperty("microedition.profiles");
            if (profiles == null || profiles.indexOf("MIDP-2") < 0) {
                return null;
            }
            return (VeldoExtra) Class.forName(FULL).newInstance();
        } catch (Throwable e) {
            // a phone that says MIDP 2.0 and cannot link it is a MIDP 1.0 phone
            return null;
        }
    }

    abstract void fullScreen(Canvas canvas);

    /** The picture scaled down, its shape kept, to fit the width and height; else the picture itself. */
    abstract Image fit(Image image, int width, int height);
}
