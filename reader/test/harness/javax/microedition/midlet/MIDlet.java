package javax.microedition.midlet;

/** Desktop MIDlet: the lifecycle calls come from the harness through Launcher. */
public abstract class MIDlet {
    boolean destroyed;

    protected MIDlet() {
    }

    protected abstract void startApp() throws MIDletStateChangeException;

    protected abstract void pauseApp();

    protected abstract void destroyApp(boolean unconditional) throws MIDletStateChangeException;

    public final void notifyDestroyed() {
        destroyed = true;
    }

    public final void notifyPaused() {
    }

    public final String getAppProperty(String key) {
        return null;
    }
}
