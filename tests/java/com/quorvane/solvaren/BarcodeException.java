package com.quorvane.solvaren;

/** One error entry of a failed call; further entries hang on nextException in the order they were added. */
public class BarcodeException extends Exception {
    private static final long serialVersionUID = 1L;

    public final int code;
    public BarcodeException nextException;

    public BarcodeException(int code, String message) {
        super(message);
        this.code = code;
    }

    public int getCode() {
        return code;
    }
}
