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

    static final String END_NOTICE = "Конец книги";
    static final int WHITE = 0xFFFFFF;

    final MIDlet midlet;
    final URLClassLoader loader;

    Session(Path jar) throws Exception {
        loader = new URLClassLoader(new URL[] {jar.toUri().toURL()}, Session.class.getClassLoader());
        midlet = (MIDlet) loader.loadClass("Veldo").getDeclaredConstructor().newInstance();
        Launcher.start(midlet);
        Check.that(Phone.current() != null, "the reader shows a screen after start");
    }

    Phone.Shot press(int... keys) {
        for (int k : keys) {
            Phone.press(k);
        }
        return screen();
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

    /** The marked row of a drawn menu or list: the last string drawn in white. */
    String selected() {
        String s = null;
        for (Phone.Text t : screen().texts) {
            if (t.color == WHITE) {
                s = t.text;
            }
        }
        return s;
    }

    /** Opens the drawn menu with key 5 and chooses the item with the given label. */
    void menu(String label) {
        press(K5);
        for (int i = 0; i < 8 && !label.equals(selected()); i++) {
            press(K8);
        }
        Check.equal(label, selected(), "menu item reached");
        press(K5);
    }

    /** Chooses font size i (0 small, 1 medium, 2 large) from the drawn menu. */
    void font(int i) {
        menu("Шрифт");
        String[] sizes = {"Мелкий", "Средний", "Крупный"};
        for (int n = 0; n < 3 && !sizes[i].equals(selected()); n++) {
            press(K8);
        }
        Check.equal(sizes[i], selected(), "font size reached");
        press(K5);
    }

    /** Distance between the tops of the first two lines. */
    int lineStep() {
        List<Phone.Text> t = screen().texts;
        Check.that(t.size() >= 2, "the screen has two lines");
        return t.get(1).y - t.get(0).y;
    }
}
