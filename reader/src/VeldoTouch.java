import java.io.IOException;
import javax.microedition.lcdui.Canvas;

/**
 * Touch on the reading screen, for phones without a keypad: taps and drags
 * become the actions of the keys, so that both take the same ways.
 */
final class VeldoTouch {
    private final VeldoCanvas canvas;
    /** Where the finger went down, and whether it has turned the screen since. */
    private int pressY;
    private boolean dragged;

    VeldoTouch(VeldoCanvas canvas) {
        this.canvas = canvas;
    }

    /** A touch event: 0 the finger went down, 1 it moved, 2 it was lifted. */
    void event(int kind, int x, int y) throws IOException {
        if (kind == 0) {
            pressY = y;
            dragged = false;
        } else if (kind == 1) {
            drag(y);
        } else if (!dragged) {
            tap(y);
        }
    }

    /** A finger drawn over the text by a row or more turns the screen once: up goes on, down goes back. */
    private void drag(int y) throws IOException {
        int row = canvas.lineHeight;
        if (dragged || canvas.mode != VeldoCanvas.READ || canvas.message != null || y - pressY < row && pressY - y < row) {
            return;
        }
        dragged = true;
        canvas.handle(y < pressY ? Canvas.DOWN : Canvas.UP);
    }

    /**
     * A tap while reading: the upper third goes back, the lower third on,
     * the middle opens the menu. On a list a row is chosen with one tap and
     * a tap beside the box closes it; on the go-to box a tap above or below
     * it adds or takes 10 % and one on it goes.
     */
    private void tap(int y) throws IOException {
        int h = canvas.getHeight();
        int mode = canvas.mode;
        if (mode == VeldoCanvas.SEARCHING || canvas.message != null) {
            canvas.handle(0);
            return;
        }
        if (mode == VeldoCanvas.READ) {
            canvas.handle(y < h / 3 ? Canvas.UP : y >= h - h / 3 ? Canvas.DOWN : Canvas.FIRE);
            return;
        }
        VeldoBox box = canvas.boxes;
        boolean inside = box.shown && y >= box.boxTop && y < box.boxBottom;
        if (mode == VeldoCanvas.GOTO) {
            canvas.handle(inside ? Canvas.FIRE : y < box.boxTop ? Canvas.UP : Canvas.DOWN);
            return;
        }
        if (!inside) {
            canvas.handle(VeldoCanvas.SOFT);
            return;
        }
        int row = box.rowAt(y);
        if (row >= 0) {
            canvas.selected = row;
            canvas.handle(Canvas.FIRE);
        }
    }
}
