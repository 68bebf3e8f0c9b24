package javax.microedition.lcdui;

/**
 * Desktop Canvas. The key map is that of a typical phone of the time: the
 * joystick sends -1 to -5, the soft keys -6 and -7 have no game action, and
 * the number keys are left to the midlet. Any other negative code is unknown
 * to this phone, and getGameAction refuses it as the API allows.
 */
public abstract class Canvas extends Displayable {
    public static final int UP = 1;
    public static final int DOWN = 6;
    public static final int LEFT = 2;
    public static final int RIGHT = 5;
    public static final int FIRE = 8;
    public static final int GAME_A = 9;
    public static final int GAME_B = 10;
    public static final int GAME_C = 11;
    public static final int GAME_D = 12;

    public static final int KEY_NUM0 = 48;
    public static final int KEY_NUM1 = 49;
    public static final int KEY_NUM2 = 50;
    public static final int KEY_NUM3 = 51;
    public static final int KEY_NUM4 = 52;
    public static final int KEY_NUM5 = 53;
    public static final int KEY_NUM6 = 54;
    public static final int KEY_NUM7 = 55;
    public static final int KEY_NUM8 = 56;
    public static final int KEY_NUM9 = 57;
    public static final int KEY_STAR = 42;
    public static final int KEY_POUND = 35;

    boolean repaintRequested;

    protected Canvas() {
    }

    public int getWidth() {
        return Phone.width;
    }

    public int getHeight() {
        return Phone.height;
    }

    public int getGameAction(int keyCode) {
        switch (keyCode) {
            case -1: return UP;
            case -2: return DOWN;
            case -3: return LEFT;
            case -4: return RIGHT;
            case -5: return FIRE;
            case -6:
            case -7: return 0;
            default: break;
        }
        if (keyCode == KEY_STAR || keyCode == KEY_POUND || keyCode >= KEY_NUM0 && keyCode <= KEY_NUM9) {
            return 0;
        }
        throw new IllegalArgumentException("unknown key code " + keyCode);
    }

    public int getKeyCode(int gameAction) {
        switch (gameAction) {
            case UP: return -1;
            case DOWN: return -2;
            case LEFT: return -3;
            case RIGHT: return -4;
            case FIRE: return -5;
            default: throw new IllegalArgumentException("no key for game action " + gameAction);
        }
    }

    public boolean hasRepeatEvents() {
        return true;
    }

    public final void repaint() {
        repaintRequested = true;
    }

    public final void serviceRepaints() {
        if (repaintRequested && Phone.current == this) {
            Phone.paint();
        }
    }

    protected abstract void paint(Graphics g);

    protected void keyPressed(int keyCode) {
    }

    protected void keyRepeated(int keyCode) {
    }

    protected void keyReleased(int keyCode) {
    }

    /** MIDP 2.0: the phone's own bar goes; the desktop phone notes it. */
    public void setFullScreenMode(boolean mode) {
        Phone.fullScreen = mode;
    }

    public boolean hasPointerEvents() {
        return true;
    }

    public boolean hasPointerMotionEvents() {
        return true;
    }

    protected void pointerPressed(int x, int y) {
    }

    protected void pointerReleased(int x, int y) {
    }

    protected void pointerDragged(int x, int y) {
    }

    protected void showNotify() {
    }

    protected void hideNotify() {
    }
}
