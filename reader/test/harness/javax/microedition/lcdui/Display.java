package javax.microedition.lcdui;

import javax.microedition.midlet.MIDlet;

/** Desktop Display: one screen, shared by every midlet of the run. */
public class Display {
    private static final Display DISPLAY = new Display();

    private Display() {
    }

    public static Display getDisplay(MIDlet m) {
        Phone.fault("display");
        if (m == null) {
            throw new NullPointerException();
        }
        return DISPLAY;
    }

    public Displayable getCurrent() {
        return Phone.current;
    }

    public void setCurrent(Displayable nextDisplayable) {
        if (nextDisplayable != null) {
            Phone.current = nextDisplayable;
        }
    }

    public void callSerially(Runnable r) {
        Phone.post(r);
    }
}
