import java.net.URL;
import java.net.URLClassLoader;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import javax.microedition.lcdui.Graphics;
import javax.microedition.lcdui.Phone;
import javax.microedition.midlet.Launcher;
import javax.microedition.midlet.MIDlet;

/**
 * One start of the reader from a book .jar, as a phone would start it: the
 * midlet class and the book's files both come from the jar, through a class
 * loader of their own, so every session is a fresh start of the program.
 */
final class Session {
    static final int UP = -1;
    static final int DOWN = -2;
    static final int LEFT = -3;
    static final int RIGHT = -4;
    static final int FIRE = -5;
    static final int SOFT_LEFT = -6;
    static final int SOFT_RIGHT = -7;
    /** A soft key this phone does not know (another maker's code). */
    static final int SOFT_OTHER = -21;
    static final int K2 = '2';
    static final int K4 = '4';
    static final int K5 = '5';
    static final int K6 = '6';
    static final int K8 = '8';
    static final int K0 = '0';
    static final int K1 = '1';
    static final int K3 = '3';
    static final int POUND = '#';

    static final String END_NOTICE = "Конец книги";
    static final int WHITE = 0xFFFFFF;

    final MIDlet midlet;
    final URLClassLoader loader;

    Session(Path jar) throws Exception {
        loader = new URLClassLoader(new URL[] {jar.toUri().toURL()}, Session.class.getClassLoader());
        Phone.loader = loader;
        midlet = (MIDlet) loader.loadClass("Veldo").getDeclaredConstructor().newInstance();
        Launcher.start(midlet);
        Check.that(Phone.current() != null, "the reader shows a screen after start");
    }

    Phone.Shot press(int... keys) {
        for (int k : keys) {
            Phone.press(k);
        }
        return Phone.current() instanceof javax.microedition.lcdui.Canvas ? screen() : null;
    }

    Phone.Shot screen() {
        Phone.Shot s = Phone.screen();
        for (Phone.Text t : s.texts) {
            Check.that(t.anchor == (Graphics.TOP | Graphics.LEFT), "text is drawn with TOP|LEFT: " + t);
            Check.that(t.x >= 0 && t.x + t.width <= Phone.width(), "text fits the screen's width: " + t);
        }
        return s;
    }

    /** The strings of the screen in drawing order. */
    List<String> texts() {
        List<String> out = new ArrayList<>();
        for (Phone.Text t : screen().texts) {
            out.add(t.text);
        }
        return out;
    }

    boolean shows(String text) {
        return texts().contains(text);
    }

    /** Whether the screen says the text, on one line or wrapped over several. */
    boolean says(String text) {
        return String.join(" ", texts()).contains(text);
    }

    /**
     * The marked row of a drawn menu or list: the strings drawn in white, a
     * row wrapped over several lines joined again at their blanks. The box
     * is drawn last, so a match marked in the text below it does not count.
     */
    String selected() {
        String s = null;
        boolean run = false;
        for (Phone.Text t : screen().texts) {
            if (t.color == WHITE) {
                s = run ? s + " " + t.text : t.text;
            }
            run = t.color == WHITE;
        }
        return s;
    }

    /** The screen's strings and pictures in reading order (top to bottom), a picture as <name>. */
    String reading() {
        Phone.Shot s = screen();
        List<Object[]> items = new ArrayList<>();
        for (Phone.Text t : s.texts) {
            items.add(new Object[] {t.y, t.text});
        }
        for (Phone.Picture p : s.pictures) {
            items.add(new Object[] {p.shown.y, "<" + p.name.substring(1) + ">"});
        }
        items.sort((a, b) -> Integer.compare((Integer) a[0], (Integer) b[0]));
        StringBuilder out = new StringBuilder();
        for (Object[] i : items) {
            out.append((String) i[1]);
        }
        return out.toString();
    }

    /** A field of the reading screen, read as the harness's window into the reader's state. */
    Object field(String name) {
        Object canvas = Phone.current();
        try {
            return get(canvas, name);
        } catch (NoSuchFieldException e) {
            // the screen's rows and place are kept by its layout
            try {
                return get(get(canvas, "view"), name);
            } catch (ReflectiveOperationException again) {
                throw new AssertionError("the canvas has no field " + name + ": " + again);
            }
        } catch (ReflectiveOperationException e) {
            throw new AssertionError("the canvas has no field " + name + ": " + e);
        }
    }

    private static Object get(Object o, String name) throws ReflectiveOperationException {
        java.lang.reflect.Field f = o.getClass().getDeclaredField(name);
        f.setAccessible(true);
        return f.get(o);
    }

    int intField(String name) {
        return (Integer) field(name);
    }

    /** Calls a method of the reading screen by name. */
    Object call(String name, Object... args) {
        for (java.lang.reflect.Method m : Phone.current().getClass().getDeclaredMethods()) {
            if (m.getName().equals(name) && m.getParameterCount() == args.length) {
                try {
                    m.setAccessible(true);
                    Object result = m.invoke(Phone.current(), args);
                    ((javax.microedition.lcdui.Canvas) Phone.current()).repaint();
                    return result;
                } catch (java.lang.reflect.InvocationTargetException e) {
                    throw new AssertionError(name + " failed: " + e.getCause(), e.getCause());
                } catch (ReflectiveOperationException e) {
                    throw new AssertionError(name + ": " + e);
                }
            }
        }
        throw new AssertionError("the canvas has no method " + name);
    }

    /** A static constant of one of the reader's classes. */
    Object constant(String className, String name) {
        try {
            java.lang.reflect.Field f = loader.loadClass(className).getDeclaredField(name);
            f.setAccessible(true);
            return f.get(null);
        } catch (ReflectiveOperationException e) {
            throw new AssertionError(className + " has no constant " + name + ": " + e);
        }
    }

    /** Whether the marked row says the label, wrapped or not. */
    boolean isMarked(String label) {
        String s = selected();
        return s != null && BookFiles.ink(s).equals(BookFiles.ink(label));
    }

    /** Page and offset of the screen's top. */
    int[] top() {
        return new int[] {intField("topPage"), intField("topOffset")};
    }

    /** In an open list, moves down to the row that starts with the prefix and chooses it. */
    void pick(String prefix) {
        for (int i = 0; i < 40 && (selected() == null || !selected().startsWith(prefix)); i++) {
            press(K8);
        }
        Check.that(selected() != null && selected().startsWith(prefix), "row " + prefix + " reached: " + texts());
        press(K5);
    }

    /** Toggles a row of «Настройки» and closes the list. */
    void setting(String prefix) {
        menu("Настройки");
        pick(prefix);
        press(SOFT_RIGHT);
    }

    /** Opens the drawn menu with key 5 and chooses the item with the given label. */
    void menu(String label) {
        press(K5);
        // A word wider than a small screen's box is broken where it must be.
        for (int i = 0; i < 8 && !isMarked(label); i++) {
            press(K8);
        }
        Check.that(isMarked(label), "menu item " + label + " reached: " + selected());
        press(K5);
    }

    /** Chooses font size i (0 small, 1 medium, 2 large) from the drawn menu. */
    void font(int i) {
        menu("Шрифт");
        String[] sizes = {"Мелкий", "Средний", "Крупный"};
        for (int n = 0; n < 3 && !isMarked(sizes[i]); n++) {
            press(K8);
        }
        Check.that(isMarked(sizes[i]), "font size " + sizes[i] + " reached: " + selected());
        press(K5);
    }

    /** Distance between the tops of the first two lines. */
    int lineStep() {
        List<Phone.Text> t = screen().texts;
        Check.that(t.size() >= 2, "the screen has two lines");
        return t.get(1).y - t.get(0).y;
    }
}
