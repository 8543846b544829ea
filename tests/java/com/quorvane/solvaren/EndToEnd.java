package com.quorvane.solvaren;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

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

    public static void main(String[] args) throws Exception {
        byte[] dib = dibFromBmp(Path.of(args[0]));
        BarcodeReader reader = new BarcodeReader();
        Result[] results = null;
        Throwable thrown = null;
        try {
            results = reader._analyze(dib);
        } catch (Throwable t) {
            thrown = t;
        }
        check("library loads and _analyze returns without throwing", thrown == null);
        check("_analyze returns null while the binding is a placeholder", results == null);

        if (!failures.isEmpty()) {
            System.out.println(failures.size() + " check(s) failed");
            System.exit(1);
        }
    }
}
