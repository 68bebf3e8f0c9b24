import java.util.TimerTask;
import javax.microedition.lcdui.Display;

/** The clock of auto-scroll: each tick asks the phone's own thread to scroll one row. */
final class VeldoTimer extends TimerTask {
    private final VeldoCanvas canvas;
    private final Display display;

    VeldoTimer(VeldoCanvas canvas, Display display) {
        this.canvas = canvas;
        this.display = display;
    }

    public void run() {
        canvas.tickDue = true;
        display.callSerially(canvas);
    }
}
