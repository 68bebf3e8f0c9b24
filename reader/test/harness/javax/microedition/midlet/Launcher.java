package javax.microedition.midlet;

/** What the phone's application manager does to a midlet; used by the harness only. */
public final class Launcher {
    private Launcher() {
    }

    public static void start(MIDlet m) throws MIDletStateChangeException {
        m.startApp();
    }

    public static void pause(MIDlet m) {
        m.pauseApp();
    }

    public static void destroy(MIDlet m) throws MIDletStateChangeException {
        m.destroyApp(true);
        m.destroyed = true;
    }

    /** Whether the midlet has asked to end (or was ended). */
    public static boolean destroyed(MIDlet m) {
        return m.destroyed;
    }
}
