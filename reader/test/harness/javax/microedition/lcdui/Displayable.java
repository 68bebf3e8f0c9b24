package javax.microedition.lcdui;

import java.util.ArrayList;
import java.util.List;

/** Desktop Displayable: keeps its commands and listener for the test to look at and fire. */
public abstract class Displayable {
    final List<Command> commands = new ArrayList<>();
    CommandListener listener;

    Displayable() {
    }

    public void addCommand(Command cmd) {
        if (cmd == null) {
            throw new NullPointerException();
        }
        if (!commands.contains(cmd)) {
            commands.add(cmd);
        }
    }

    public void removeCommand(Command cmd) {
        commands.remove(cmd);
    }

    public void setCommandListener(CommandListener l) {
        listener = l;
    }

    public boolean isShown() {
        return Phone.current == this;
    }
}
