// EPUBCheck over many books in one JVM: one line per error or fatal message, prefixed by
// the book's path, and exit status 1 when any book has one. Java starts once, which makes
// hundreds of books a minute possible.
//   java -cp epubcheck.jar BatchCheck.java BOOK.epub...
import com.adobe.epubcheck.tool.EpubChecker;

import java.io.ByteArrayOutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;

public class BatchCheck {
    public static void main(String[] args) throws Exception {
        final PrintStream out = System.out;
        final PrintStream err = System.err;
        int failed = 0;
        for (String path : args) {
            final ByteArrayOutputStream captured = new ByteArrayOutputStream();
            final PrintStream capture = new PrintStream(captured, true, StandardCharsets.UTF_8);
            System.setOut(capture);
            System.setErr(capture);
            int status;
            try {
                status = new EpubChecker().run(new String[] {path, "-e"});
            } finally {
                System.setOut(out);
                System.setErr(err);
            }
            boolean bad = status != 0;
            for (String line : captured.toString(StandardCharsets.UTF_8).split("\n")) {
                if (line.startsWith("ERROR") || line.startsWith("FATAL")) {
                    out.println(path + ": " + line);
                    bad = true;
                }
            }
            if (bad)
                ++failed;
        }
        out.println(args.length + " books checked, " + failed + " with errors");
        System.exit(failed == 0 ? 0 : 1);
    }
}
