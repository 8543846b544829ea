package com.quorvane.solvaren;

import java.awt.Rectangle;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;

/** End-to-end checks of the native library in a real JVM; exits non-zero when a check fails. */
public final class EndToEnd {
    private static final List<String> failures = new ArrayList<>();

    private static void check(String name, boolean ok) {
        System.out.println((ok ? "ok   " : "FAIL ") + name);
        if (!ok) {
            failures.add(name);
        }
    }

    /** A BMP file minus its 14-byte file header is a packed DIB. */
    static byte[] dibFromBmp(Path bmp) throws Exception {
        byte[] file = Files.readAllBytes(bmp);
        byte[] dib = new byte[file.length - 14];
        System.arraycopy(file, 14, dib, 0, dib.length);
        return dib;
    }

    static int readInt(byte[] dib, int offset) {
        return (dib[offset] & 0xff) | (dib[offset + 1] & 0xff) << 8 | (dib[offset + 2] & 0xff) << 16
                | (dib[offset + 3] & 0xff) << 24;
    }

    /** What one call gave: the results, or the exception chain as codes and messages. */
    static final class Outcome {
        Result[] results;
        Throwable thrown;

        BarcodeException exception() {
            return thrown instanceof BarcodeException ? (BarcodeException) thrown : null;
        }

        /** One line per result, or per exception of the chain. */
        String describe() {
            StringBuilder text = new StringBuilder();
            if (thrown != null) {
                BarcodeException e = exception();
                if (e == null) {
                    return "thrown " + thrown;
                }
                for (; e != null; e = e.nextException) {
                    text.append(e.getCode()).append(' ').append(e.getMessage()).append('\n');
                }
                return text.toString();
            }
            if (results == null) {
                return "null";
            }
            for (Result r : results) {
                text.append(r.type).append(' ').append(r.value).append(' ').append(Arrays.toString(r.valueAsByte))
                        .append(' ').append(r.confidence).append(' ').append(r.skew).append(' ').append(r.area)
                        .append(' ').append(r.point1).append(r.point2).append(r.point3).append(r.point4).append('\n');
            }
            return "results " + results.length + "\n" + text;
        }
    }

    static Outcome analyze(BarcodeReader reader, byte[] dib) {
        Outcome outcome = new Outcome();
        try {
            outcome.results = reader._analyze(dib);
        } catch (Throwable t) {
            outcome.thrown = t;
        }
        return outcome;
    }

    static boolean isEmptyArray(Outcome outcome) {
        return outcome.thrown == null && outcome.results != null && outcome.results.length == 0;
    }

    /** A single exception with this code and message and nothing chained. */
    static boolean isSingleError(Outcome outcome, int code, String message) {
        BarcodeException e = outcome.exception();
        return e != null && e.getCode() == code && message.equals(e.getMessage()) && e.nextException == null;
    }

    public static void main(String[] args) throws Exception {
        Path dir = Path.of(args[0]);
        byte[] dib = dibFromBmp(dir.resolve("h.bmp"));
        int width = readInt(dib, 4);
        int height = Math.abs(readInt(dib, 8));

        Outcome plain = analyze(new BarcodeReader(), dib);
        check("a zint image gives an empty Result array: " + plain.describe(), isEmptyArray(plain));

        BarcodeReader badScan = new BarcodeReader();
        badScan._scanDistance = 0;
        Outcome scan = analyze(badScan, dib);
        check("_scanDistance 0 throws 9001 with the detail text: " + scan.describe(),
                isSingleError(scan, 9001, "The ScanDistance must be > 0 and <= 10."));

        BarcodeReader twoBad = new BarcodeReader();
        twoBad._scanDistance = 11;
        twoBad._area = new Rectangle(-1, 0, 5, 5);
        Outcome two = analyze(twoBad, dib);
        BarcodeException first = two.exception();
        check("two bad options chain through nextException: " + two.describe(),
                first != null && first.getCode() == 9015
                        && "The Left Area Parameter must be >= 0 and < the image width.".equals(first.getMessage())
                        && first.nextException != null && first.nextException.getCode() == 9001
                        && "The ScanDistance must be > 0 and <= 10.".equals(first.nextException.getMessage())
                        && first.nextException.nextException == null);

        BarcodeReader whole = new BarcodeReader();
        whole._area = new Rectangle(0, 0, width, height);
        Outcome wholeOutcome = analyze(whole, dib);
        check("Rectangle(0, 0, w, h) passes: " + wholeOutcome.describe(), isEmptyArray(wholeOutcome));

        BarcodeReader nulls = new BarcodeReader();
        nulls._area = null;
        nulls._barcodeTypes = null;
        nulls._orientation = null;
        Outcome nullOutcome = analyze(nulls, dib);
        check("null _area, _barcodeTypes and _orientation read the whole image: " + nullOutcome.describe(),
                isEmptyArray(nullOutcome));

        BarcodeReader typed = new BarcodeReader();
        typed._barcodeTypes = new BarcodeType[] {BarcodeType.CODE128, BarcodeType.QRCODE, null};
        typed._orientation = Orientation.ALL;
        Outcome typedOutcome = analyze(typed, dib);
        check("a type list with a null element and Orientation.ALL read: " + typedOutcome.describe(),
                isEmptyArray(typedOutcome));

        byte[] copy = dib.clone();
        int hash = Arrays.hashCode(dib);
        analyze(new BarcodeReader(), dib);
        check("the image array is not changed", hash == Arrays.hashCode(dib) && Arrays.equals(copy, dib));

        Outcome nullImage = analyze(new BarcodeReader(), null);
        check("a null image gives 9001: " + nullImage.describe(),
                isSingleError(nullImage, 9001, "The params pointer must be valid."));

        checkThreads(dir);

        if (!failures.isEmpty()) {
            System.out.println(failures.size() + " check(s) failed");
            System.exit(1);
        }
    }

    /** Eight threads read eight different images at once, many times, and must see what one thread sees. */
    static void checkThreads(Path dir) throws Exception {
        final int threads = 8;
        byte[][] images = new byte[threads][];
        String[] expected = new String[threads];
        for (int i = 0; i < threads; i++) {
            images[i] = dibFromBmp(dir.resolve("t" + i + ".bmp"));
            expected[i] = analyze(new BarcodeReader(), images[i]).describe();
        }
        ExecutorService pool = Executors.newFixedThreadPool(threads);
        try {
            List<Future<String>> futures = new ArrayList<>();
            for (int i = 0; i < threads; i++) {
                final int index = i;
                futures.add(pool.submit(() -> {
                    BarcodeReader reader = new BarcodeReader();
                    for (int round = 0; round < 10; round++) {
                        String seen = analyze(reader, images[index]).describe();
                        if (!seen.equals(expected[index])) {
                            return seen;
                        }
                    }
                    return expected[index];
                }));
            }
            boolean same = true;
            for (int i = 0; i < threads; i++) {
                String seen = futures.get(i).get();
                if (!seen.equals(expected[i])) {
                    System.out.println("thread " + i + " saw " + seen + " instead of " + expected[i]);
                    same = false;
                }
            }
            check("8 Java threads on different images match the single-threaded results", same);
        } finally {
            pool.shutdown();
        }
    }
}
