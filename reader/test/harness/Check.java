import java.util.Objects;

/** The harness's assertions: a failed one ends the scenario with its message. */
final class Check {
    private Check() {
    }

    static void that(boolean ok, String what) {
        if (!ok) {
            throw new AssertionError(what);
        }
    }

    static void equal(Object expected, Object actual, String what) {
        if (!Objects.equals(expected, actual)) {
            throw new AssertionError(what + ": expected <" + expected + "> but was <" + actual + ">");
        }
    }

    /** Long texts are compared with a report of where they part, not of their whole length. */
    static void sameText(String expected, String actual, String what) {
        int i = 0;
        while (i < expected.length() && i < actual.length() && expected.charAt(i) == actual.charAt(i)) {
            i++;
        }
        if (i < expected.length() || i < actual.length()) {
            throw new AssertionError(what + ": differs at character " + i + " of " + expected.length()
                + ": expected <" + around(expected, i) + "> but was <" + around(actual, i) + ">");
        }
    }

    private static String around(String s, int i) {
        return s.substring(Math.max(0, i - 30), Math.min(s.length(), i + 30));
    }
}
