import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.Charset;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;

/**
 * What a book .jar holds, read without the reader's help: pages and index
 * decoded by the JDK's own cp1251 charset, so that the reader's table and
 * parsing are checked against an independent source.
 */
final class BookFiles {
    static final Charset CP1251 = Charset.forName("windows-1251");

    final int pageCount;
    final List<String> pages = new ArrayList<>();
    final List<String> titles = new ArrayList<>();
    final List<Integer> chapterPage = new ArrayList<>();
    final List<Integer> chapterOffset = new ArrayList<>();
    final String storeName;

    BookFiles(Path jar) throws IOException {
        try (ZipFile zip = new ZipFile(jar.toFile())) {
            byte[] index = read(zip, "Data0.txt");
            pageCount = word(index, 0);
            int count = word(index, 2);
            for (int i = 0; i < count; i++) {
                int at = 4 + 24 * i;
                chapterPage.add(word(index, at));
                chapterOffset.add(word(index, at + 2));
                int end = at + 4;
                while (end < at + 24 && index[end] != 0) {
                    end++;
                }
                titles.add(new String(index, at + 4, end - at - 4, CP1251).trim());
            }
            for (int p = 1; p <= pageCount; p++) {
                // A broken test book lacks a page; it stays null here.
                if (zip.getEntry("Data" + p + ".txt") == null) {
                    pages.add(null);
                    continue;
                }
                byte[] page = read(zip, "Data" + p + ".txt");
                int end = 0;
                while (end < page.length && page[end] != 0x0E && page[end] != 0x0F) {
                    end++;
                }
                pages.add(new String(page, 0, end, CP1251));
            }
            String name = new String(read(zip, "RSData.txt"), CP1251);
            storeName = name.length() > 32 ? name.substring(0, 32) : name;
        }
    }

    /** The text of page p (from 1) from a byte offset on, markers left out. */
    String pageFrom(int p, int byteOffset) {
        return pages.get(p - 1).substring(Math.min(byteOffset, pages.get(p - 1).length()));
    }

    String allText() {
        return String.join("", pages);
    }

    /** The text without any blank, no-break space or line end, for comparing what a screen shows. */
    static String ink(String s) {
        StringBuilder b = new StringBuilder();
        for (int i = 0; i < s.length(); i++) {
            char c = s.charAt(i);
            if (c != ' ' && c != '\u00A0' && c != '\r' && c != '\n') {
                b.append(c);
            }
        }
        return b.toString();
    }

    private static byte[] read(ZipFile zip, String name) throws IOException {
        ZipEntry e = zip.getEntry(name);
        if (e == null) {
            throw new IOException(name + " is not in the book");
        }
        try (InputStream in = zip.getInputStream(e)) {
            return in.readAllBytes();
        }
    }

    private static int word(byte[] b, int at) {
        return (b[at] & 0xFF) | (b[at + 1] & 0xFF) << 8;
    }
}
