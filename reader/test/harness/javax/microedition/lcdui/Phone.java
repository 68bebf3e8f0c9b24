package javax.microedition.lcdui;

import java.awt.Color;
import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.image.BufferedImage;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;

/**
 * The desktop phone behind the lcdui classes: its screen size, the shown
 * Displayable, key presses and the last painted picture with the strings that
 * were drawn on it. Only the test harness uses this class.
 */
public final class Phone {
    /** A string as it was drawn: its box on the screen, colour and anchor. */
    public static final class Text {
        public final String text;
        public final int x;
        public final int y;
        public final int width;
        public final int height;
        public final int color;
        public final int anchor;
        public final boolean bold;

        Text(String text, int x, int y, int width, int height, int color, int anchor, boolean bold) {
            this.bold = bold;
            this.text = text;
            this.x = x;
            this.y = y;
            this.width = width;
            this.height = height;
            this.color = color;
            this.anchor = anchor;
        }

        @Override
        public String toString() {
            return "\"" + text + "\"@" + x + "," + y;
        }
    }

    /** A picture as it was drawn: its resource name, its place and size, and the part of it inside the clip. */
    public static final class Picture {
        public final String name;
        public final int x;
        public final int y;
        public final int width;
        public final int height;
        public final java.awt.Rectangle shown;

        Picture(String name, int x, int y, int width, int height, java.awt.Rectangle shown) {
            this.name = name;
            this.x = x;
            this.y = y;
            this.width = width;
            this.height = height;
            this.shown = shown;
        }

        @Override
        public String toString() {
            return name + "@" + x + "," + y + " " + width + "x" + height;
        }
    }

    /** One painted screen. */
    public static final class Shot {
        public final BufferedImage image;
        public final List<Text> texts;
        public final List<Picture> pictures;

        Shot(BufferedImage image, List<Text> texts, List<Picture> pictures) {
            this.image = image;
            this.texts = Collections.unmodifiableList(texts);
            this.pictures = Collections.unmodifiableList(pictures);
        }
    }

    /** Where the midlet's resources come from (its jar), for Image.createImage. */
    public static ClassLoader loader;
    private static final java.util.ArrayDeque<Runnable> SERIAL = new java.util.ArrayDeque<>();

    static void post(Runnable r) {
        synchronized (SERIAL) {
            SERIAL.add(r);
        }
    }

    /** Runs the next call that the midlet asked for with callSerially, if any, then paints; false when none was waiting. */
    public static boolean step() {
        Runnable r;
        synchronized (SERIAL) {
            r = SERIAL.poll();
        }
        if (r == null) {
            return false;
        }
        r.run();
        if (current instanceof Canvas) {
            repaintIfAsked();
        }
        return true;
    }

    /** Runs serial calls until none is waiting (at most limit of them); returns how many ran. */
    public static int settle(int limit) {
        int n = 0;
        while (n < limit && step()) {
            n++;
        }
        return n;
    }

    /** Whether the midlet asked for the whole screen (MIDP 2.0). */
    public static boolean fullScreen;
    private static String faultAt;
    private static int faultIn;

    /**
     * Arms a fault: the n-th call from now of the phone's service named
     * where (font, draw, store, display) throws OutOfMemoryError, once.
     */
    public static void failAt(String where, int n) {
        faultAt = where;
        faultIn = n;
    }

    /** Whether an armed fault has not fired yet. */
    public static boolean faultArmed() {
        return faultAt != null;
    }

    /** Called by the phone's services: throws when the armed fault is due here. */
    public static void fault(String where) {
        if (where.equals(faultAt) && --faultIn <= 0) {
            faultAt = null;
            throw new OutOfMemoryError("the phone's heap is full (" + where + ")");
        }
    }

    /** Taps the touch screen at x, y: the finger goes down and up in place. */
    public static void tap(int x, int y) {
        Canvas c = canvas();
        c.pointerPressed(x, y);
        c.pointerReleased(x, y);
        repaintIfAsked();
    }

    /** Draws a finger over the screen from one height to another in steps of a few pixels. */
    public static void drag(int x, int fromY, int toY) {
        Canvas c = canvas();
        c.pointerPressed(x, fromY);
        int step = toY > fromY ? 4 : -4;
        for (int y = fromY + step; step > 0 ? y <= toY : y >= toY; y += step) {
            c.pointerDragged(x, y);
        }
        c.pointerReleased(x, toY);
        repaintIfAsked();
    }

    static int width = 176;
    static int height = 208;
    static Displayable current;
    private static Shot last;

    private Phone() {
    }

    /** Starts a new phone with an empty screen of the given size. */
    public static void reset(int w, int h) {
        width = w;
        height = h;
        current = null;
        last = null;
        faultAt = null;
        fullScreen = false;
        synchronized (SERIAL) {
            SERIAL.clear();
        }
    }

    public static int width() {
        return width;
    }

    public static int height() {
        return height;
    }

    public static Displayable current() {
        return current;
    }

    /** Presses and releases a key on the shown canvas, then paints what it asked to repaint. */
    public static void press(int keyCode) {
        Canvas c = canvas();
        c.keyPressed(keyCode);
        c.keyReleased(keyCode);
        repaintIfAsked();
    }

    /** Holds a key long enough for one repeat event. */
    public static void repeat(int keyCode) {
        Canvas c = canvas();
        c.keyPressed(keyCode);
        c.keyRepeated(keyCode);
        c.keyReleased(keyCode);
        repaintIfAsked();
    }

    /** The commands the shown screen added, as the phone's menu would list them. */
    public static List<Command> commands() {
        return Collections.unmodifiableList(current.commands);
    }

    /** Chooses a command from the phone's own menu. */
    public static void command(Command c) {
        if (!current.commands.contains(c) || current.listener == null) {
            throw new IllegalStateException("command not on the screen: " + c.getLabel());
        }
        current.listener.commandAction(c, current);
        if (current instanceof Canvas) {
            repaintIfAsked();
        }
    }

    /** Lets go of the last painted screen (the desktop's picture of it), as a measure of the heap needs. */
    public static void forget() {
        last = null;
    }

    /** The screen as it is now (painted afresh when something asked for a repaint). */
    public static Shot screen() {
        if (last == null || canvas().repaintRequested) {
            paint();
        }
        return last;
    }

    static void paint() {
        Canvas c = canvas();
        c.repaintRequested = false;
        BufferedImage image = new BufferedImage(width, height, BufferedImage.TYPE_INT_RGB);
        Graphics2D g2 = image.createGraphics();
        hints(g2);
        g2.setColor(Color.WHITE);
        g2.fillRect(0, 0, width, height);
        List<Text> texts = new ArrayList<>();
        List<Picture> pictures = new ArrayList<>();
        c.paint(new Graphics(g2, texts, pictures));
        g2.dispose();
        last = new Shot(image, texts, pictures);
    }

    static void hints(Graphics2D g) {
        g.setRenderingHint(RenderingHints.KEY_TEXT_ANTIALIASING, RenderingHints.VALUE_TEXT_ANTIALIAS_ON);
        g.setRenderingHint(RenderingHints.KEY_FRACTIONALMETRICS, RenderingHints.VALUE_FRACTIONALMETRICS_OFF);
    }

    private static void repaintIfAsked() {
        if (!(current instanceof Canvas)) {
            // a screen of the phone's own (a text box) is shown instead
            return;
        }
        if (canvas().repaintRequested) {
            paint();
        }
    }

    private static Canvas canvas() {
        if (!(current instanceof Canvas)) {
            throw new IllegalStateException("no canvas on the screen");
        }
        return (Canvas) current;
    }
}
