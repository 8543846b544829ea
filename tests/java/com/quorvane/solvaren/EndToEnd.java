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
                text.append(r.type).append(' ').append(printable(r.value)).append(' ').append(Arrays.toString(r.valueAsByte))
                        .append(' ').append(r.confidence).append(' ').append(r.skew).append(' ').append(r.area)
                        .append(' ').append(r.point1).append(r.point2).append(r.point3).append(r.point4).append('\n');
            }
            return "results " + results.length + "\n" + text;
        }
    }

    /** Control characters as escapes, so that a value never puts a NUL into the test output. */
    static String printable(String value) {
        if (value == null) {
            return "null";
        }
        StringBuilder text = new StringBuilder();
        for (char c : value.toCharArray()) {
            text.append(c < 0x20 ? String.format("\\u%04x", (int) c) : String.valueOf(c));
        }
        return text.toString();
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

    /** One Code 128 result: HELLO123, and its bytes with the counted final NUL. */
    static boolean isHello123(Outcome outcome) {
        Result[] r = outcome.results;
        return outcome.thrown == null && r != null && r.length == 1 && r[0].type == BarcodeType.CODE128
                && "HELLO123".equals(r[0].value) && r[0].valueAsByte.length == 9 && r[0].valueAsByte[8] == 0
                && "HELLO123".equals(new String(r[0].valueAsByte, 0, 8, java.nio.charset.StandardCharsets.US_ASCII));
    }

    /** A single exception with this code and message and nothing chained. */
    static boolean isSingleError(Outcome outcome, int code, String message) {
        BarcodeException e = outcome.exception();
        return e != null && e.getCode() == code && message.equals(e.getMessage()) && e.nextException == null;
    }

    public static void main(String[] args) throws Exception {
        if (args.length > 1 && args[1].equals("binding")) {
            checkBinding();
        } else {
            checkEngine(Path.of(args[0]));
        }
        if (!failures.isEmpty()) {
            System.out.println(failures.size() + " check(s) failed");
            System.exit(1);
        }
    }

    static void checkEngine(Path dir) throws Exception {
        byte[] dib = dibFromBmp(dir.resolve("h.bmp"));
        int width = readInt(dib, 4);
        int height = Math.abs(readInt(dib, 8));

        Outcome plain = analyze(new BarcodeReader(), dib);
        check("a zint Code 128 gives one Result: " + plain.describe(), isHello123(plain));

        byte[] grey8 = dibFromBmp(dir.resolve("h8.bmp"));
        check("h8.bmp holds 8 bits per pixel", (grey8[14] & 0xFF) == 8);
        Outcome grey = analyze(new BarcodeReader(), grey8);
        check("the same symbol as an 8-bit BMP reads through the binarise module: " + grey.describe(),
                isHello123(grey));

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
        check("Rectangle(0, 0, w, h) passes: " + wholeOutcome.describe(), isHello123(wholeOutcome));

        String areaText = "Internal error status of 9015 occurred.";
        BarcodeReader wider = new BarcodeReader();
        wider._area = new Rectangle(0, 0, width + 1, height);
        Outcome widerOutcome = analyze(wider, dib);
        check("Rectangle(0, 0, w + 1, h) gives 9015: " + widerOutcome.describe(),
                isSingleError(widerOutcome, 9015, areaText));

        BarcodeReader far = new BarcodeReader();
        far._area = new Rectangle(Integer.MAX_VALUE - 5, 0, 10, 10);
        Outcome farOutcome = analyze(far, dib);
        check("Rectangle(Integer.MAX_VALUE - 5, 0, 10, 10) gives 9015: " + farOutcome.describe(),
                isSingleError(farOutcome, 9015, areaText));

        BarcodeReader nulls = new BarcodeReader();
        nulls._area = null;
        nulls._barcodeTypes = null;
        nulls._orientation = null;
        Outcome nullOutcome = analyze(nulls, dib);
        check("null _area, _barcodeTypes and _orientation read the whole image: " + nullOutcome.describe(),
                isHello123(nullOutcome));

        BarcodeReader typed = new BarcodeReader();
        typed._barcodeTypes = new BarcodeType[] {BarcodeType.CODE128, BarcodeType.QRCODE, null};
        typed._orientation = Orientation.ALL;
        Outcome typedOutcome = analyze(typed, dib);
        check("a type list with a null element and Orientation.ALL read: " + typedOutcome.describe(),
                isHello123(typedOutcome));

        byte[] copy = dib.clone();
        int hash = Arrays.hashCode(dib);
        analyze(new BarcodeReader(), dib);
        check("the image array is not changed", hash == Arrays.hashCode(dib) && Arrays.equals(copy, dib));

        Outcome shortOutcome = analyze(new BarcodeReader(), Arrays.copyOf(dib, dib.length - 1));
        check("a DIB one byte short gives 9003: " + shortOutcome.describe(),
                shortOutcome.exception() != null && shortOutcome.exception().getCode() == 9003);

        Outcome nullImage = analyze(new BarcodeReader(), null);
        check("a null image gives 9001: " + nullImage.describe(),
                isSingleError(nullImage, 9001, "The params pointer must be valid."));

        Outcome emptyImage = analyze(new BarcodeReader(), new byte[0]);
        check("an empty image gives 9003: " + emptyImage.describe(),
                emptyImage.exception() != null && emptyImage.exception().getCode() == 9003);

        BarcodeReader postal = new BarcodeReader();
        postal._barcodeTypes = new BarcodeType[] {BarcodeType.INTELLIGENTMAIL};
        Outcome imail = analyze(postal, dibFromBmp(dir.resolve("im.bmp")));
        Result[] found = imail.results;
        String digits = "0123456709498765432101234567891";
        check("an Intelligent Mail symbol reads with its digits: " + imail.describe(),
                found != null && found.length == 1 && found[0].type == BarcodeType.INTELLIGENTMAIL
                        && digits.equals(found[0].value) && found[0].confidence == 100);
        check("its valueAsByte holds the digits and the counted NUL",
                found != null && found.length == 1 && found[0].valueAsByte.length == 32
                        && found[0].valueAsByte[31] == 0
                        && digits.equals(new String(found[0].valueAsByte, 0, 31,
                                java.nio.charset.StandardCharsets.US_ASCII)));

        BarcodeReader matrix = new BarcodeReader();
        matrix._barcodeTypes = new BarcodeType[] {BarcodeType.QRCODE};
        Outcome qr = analyze(matrix, dibFromBmp(dir.resolve("t3.bmp")));
        Result[] qrFound = qr.results;
        check("a QR Code symbol reads with its text and no counted NUL: " + qr.describe(),
                qrFound != null && qrFound.length == 1 && qrFound[0].type == BarcodeType.QRCODE
                        && "QR-three".equals(qrFound[0].value) && qrFound[0].valueAsByte.length == 8);

        // 8 x 32 modules at 4 px: a short side of 32 px, above the finder's smallest L.
        BarcodeReader dataMatrix = new BarcodeReader();
        dataMatrix._barcodeTypes = new BarcodeType[] {BarcodeType.DATAMATRIX};
        Outcome dm = analyze(dataMatrix, dibFromBmp(dir.resolve("t4.bmp")));
        Result[] dmFound = dm.results;
        check("a DataMatrix symbol reads with its text, confidence 100 and no counted NUL: " + dm.describe(),
                dmFound != null && dmFound.length == 1 && dmFound[0].type == BarcodeType.DATAMATRIX
                        && "DataMatrix4".equals(dmFound[0].value) && dmFound[0].valueAsByte.length == 11
                        && dmFound[0].confidence == 100);

        BarcodeReader stacked = new BarcodeReader();
        stacked._barcodeTypes = new BarcodeType[] {BarcodeType.PDF417};
        Outcome pdf417 = analyze(stacked, dibFromBmp(dir.resolve("t5.bmp")));
        Result[] pdf417Found = pdf417.results;
        check("a PDF417 symbol reads with its text and no counted NUL: " + pdf417.describe(),
                pdf417Found != null && pdf417Found.length == 1 && pdf417Found[0].type == BarcodeType.PDF417
                        && "PDF417-five".equals(pdf417Found[0].value) && pdf417Found[0].valueAsByte.length == 11);

        BarcodeReader micro = new BarcodeReader();
        micro._barcodeTypes = new BarcodeType[] {BarcodeType.MICROPDF417};
        Outcome microOutcome = analyze(micro, dibFromBmp(dir.resolve("mp.bmp")));
        Result[] microFound = microOutcome.results;
        check("a MicroPDF417 symbol reads with its text and no counted NUL: " + microOutcome.describe(),
                microFound != null && microFound.length == 1 && microFound[0].type == BarcodeType.MICROPDF417
                        && "MicroPDF417".equals(microFound[0].value) && microFound[0].valueAsByte.length == 11);

        BarcodeReader aztecReader = new BarcodeReader();
        aztecReader._barcodeTypes = new BarcodeType[] {BarcodeType.AZTEC};
        Outcome aztec = analyze(aztecReader, dibFromBmp(dir.resolve("t7.bmp")));
        Result[] aztecFound = aztec.results;
        check("an Aztec symbol reads with its text and no counted NUL: " + aztec.describe(),
                aztecFound != null && aztecFound.length == 1 && aztecFound[0].type == BarcodeType.AZTEC
                        && "Aztec7".equals(aztecFound[0].value) && aztecFound[0].valueAsByte.length == 6);

        BarcodeReader microQrReader = new BarcodeReader();
        microQrReader._barcodeTypes = new BarcodeType[] {BarcodeType.MICROQRCODE};
        Outcome microQr = analyze(microQrReader, dibFromBmp(dir.resolve("mq.bmp")));
        Result[] microQrFound = microQr.results;
        check("a Micro QR symbol reads with its text and no counted NUL: " + microQr.describe(),
                microQrFound != null && microQrFound.length == 1 && microQrFound[0].type == BarcodeType.MICROQRCODE
                        && "12345".equals(microQrFound[0].value) && microQrFound[0].valueAsByte.length == 5);

        BarcodeReader dataBarReader = new BarcodeReader();
        dataBarReader._barcodeTypes = new BarcodeType[] {BarcodeType.GS1DATABAR};
        Outcome dataBar = analyze(dataBarReader, dibFromBmp(dir.resolve("ex.bmp")));
        Result[] dataBarFound = dataBar.results;
        String dataBarValue = "0198898765432106320201234515991231";
        check("a GS1 DataBar Expanded symbol reads with its text and no counted NUL: " + dataBar.describe(),
                dataBarFound != null && dataBarFound.length == 1 && dataBarFound[0].type == BarcodeType.GS1DATABAR
                        && dataBarValue.equals(dataBarFound[0].value) && dataBarFound[0].valueAsByte.length == 34
                        && dataBarValue.equals(new String(dataBarFound[0].valueAsByte,
                                java.nio.charset.StandardCharsets.US_ASCII)));

        checkThreads(dir);
    }

    /** Checks of the binding over the canned reading API of the fake library; ScanDistance picks the answer. */
    static void checkBinding() {
        byte[] image = new byte[64];

        BarcodeReader many = new BarcodeReader();
        many._scanDistance = 1;
        Outcome manyOutcome = analyze(many, image);
        boolean manyOk = manyOutcome.thrown == null && manyOutcome.results != null
                && manyOutcome.results.length == 150;
        BarcodeType[] types = BarcodeType.values();
        for (int i = 0; manyOk && i < 150; i++) {
            Result r = manyOutcome.results[i];
            manyOk = r != null && ("R" + i).equals(r.value) && Arrays.equals(("R" + i).getBytes(), r.valueAsByte)
                    && r.type == types[i % 35] && r.confidence == i % 101 && r.skew == i % 361
                    && new Rectangle(i, 2 * i, 10, 5).equals(r.area) && r.point1.x == i && r.point1.y == 2 * i
                    && r.point3.x == i + 10 && r.point3.y == 2 * i + 5 && r.point4.x == i && r.point2.y == 2 * i;
        }
        check("150 records become 150 Result objects with every field: " + describeFirst(manyOutcome), manyOk);

        BarcodeReader values = new BarcodeReader();
        values._scanDistance = 2;
        Outcome valueOutcome = analyze(values, image);
        Result[] r = valueOutcome.results;
        check("value records arrive: " + valueOutcome.describe(), r != null && r.length == 9);
        if (r != null && r.length == 9) {
            check("ASCII value", "HELLO".equals(r[0].value));
            check("UTF-8 e acute", "caf\u00e9".equals(r[1].value));
            check("a lone 0xE9 maps to U+00E9", "caf\u00e9".equals(r[2].value));
            check("FNC4 bytes 0xC1 0xC2 map one to one", "\u00c1\u00c2".equals(r[3].value));
            check("an inner NUL is kept", "A\u0000B".equals(r[4].value) && r[4].valueAsByte.length == 3);
            check("a counted final NUL is dropped from value but kept in valueAsByte",
                    "HELLO123".equals(r[5].value) && r[5].valueAsByte.length == 9 && r[5].valueAsByte[8] == 0
                            && r[5].type == BarcodeType.INTELLIGENTMAIL);
            check("no value bytes: value null, valueAsByte empty, type UNKNOWN",
                    r[6].value == null && r[6].valueAsByte != null && r[6].valueAsByte.length == 0
                            && r[6].type == BarcodeType.UNKNOWN);
            check("a type without a name leaves type null", r[7].type == null && "x".equals(r[7].value));
            check("extreme geometry saturates to int",
                    r[8].area.x == Integer.MIN_VALUE && r[8].area.width == Integer.MAX_VALUE
                            && r[8].confidence == Integer.MAX_VALUE && r[8].point3.x == Integer.MAX_VALUE);
        }

        BarcodeReader errors = new BarcodeReader();
        errors._scanDistance = 3;
        Outcome errorOutcome = analyze(errors, image);
        BarcodeException e = errorOutcome.exception();
        int chained = 0;
        boolean inOrder = true;
        for (; e != null; e = e.nextException, chained++) {
            inOrder &= e.getCode() == 9000 + chained && ("detail " + chained).equals(e.getMessage());
        }
        check("64 error entries chain in order through nextException", chained == 64 && inOrder);

        BarcodeReader bare = new BarcodeReader();
        bare._scanDistance = 4;
        Outcome bareOutcome = analyze(bare, image);
        check("a failure without an entry still throws its status: " + bareOutcome.describe(),
                bareOutcome.exception() != null && bareOutcome.exception().getCode() == 9014);
    }

    static String describeFirst(Outcome outcome) {
        String text = outcome.describe();
        return text.length() > 300 ? text.substring(0, 300) : text;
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
