package javax.microedition.lcdui;

public abstract class Canvas extends Displayable {
    protected Canvas() {
    }

    public void setFullScreenMode(boolean mode) {
    }
}
