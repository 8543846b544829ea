package com.quorvane.solvaren;

import java.awt.Rectangle;

/** The Java face of the native reader: option fields read by the binding and the native method. */
public class BarcodeReader {
    static {
        System.loadLibrary("solvarenjava");
    }

    public BarcodeType[] _barcodeTypes = new BarcodeType[0];
    public Orientation _orientation = Orientation.HORIZONTAL;
    public Rectangle _area = new Rectangle(0, 0, 0, 0);
    public int _scanDistance = 5;
    public boolean _royalMailVariableLengthDecoding = false;
    public boolean _additionalReadingPass = false;
    public boolean _code39StartStopPatternsAreMandatory = true;

    public native Result[] _analyze(byte[] image);

    public Result[] analyze(byte[] image) {
        return _analyze(image);
    }
}
