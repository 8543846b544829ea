package com.quorvane.solvaren;

/** Symbologies and their type-mask bits. */
public enum BarcodeType {
    INDUSTRY2OF5(0x1L),
    INTERLEAVED2OF5(0x2L),
    IATA2OF5(0x4L),
    DATALOGIC2OF5(0x8L),
    INVERTED2OF5(0x10L),
    BCDMATRIX(0x20L),
    MATRIX2OF5(0x40L),
    CODE32(0x80L),
    CODE39(0x100L),
    CODABAR(0x200L),
    CODE93(0x400L),
    CODE128(0x800L),
    EAN13(0x1000L),
    EAN8(0x2000L),
    UPCA(0x4000L),
    UPCE(0x8000L),
    ADD5(0x10000L),
    ADD2(0x20000L),
    EAN128(0x40000L),
    PATCHCODE(0x80000L),
    POSTNET(0x100000L),
    PDF417(0x200000L),
    DATAMATRIX(0x400000L),
    CODE39EXTENDED(0x800000L),
    CODE93EXTENDED(0x1000000L),
    QRCODE(0x2000000L),
    INTELLIGENTMAIL(0x4000000L),
    ROYALPOST4STATE(0x8000000L),
    AUSTRALIANPOST4STATE(0x10000000L),
    AZTEC(0x20000000L),
    GS1DATABAR(0x40000000L),
    UPU4STATE(0x80000000L),
    MICROPDF417(0x100000000L),
    PLANET(0x200000000L),
    MICROQRCODE(0x400000000L),
    UNKNOWN(0L);

    private final long mask;

    BarcodeType(long mask) {
        this.mask = mask;
    }

    public static long getMask(BarcodeType type) {
        return type == null ? 0L : type.mask;
    }
}
