package java.util;

public abstract class TimerTask implements Runnable {
    protected TimerTask() {
    }

    public abstract void run();
}
