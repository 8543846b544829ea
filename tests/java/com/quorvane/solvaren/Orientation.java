package com.quorvane.solvaren;

/** Scan directions; the binding passes the ordinal. */
public enum Orientation {
    HORIZONTAL,
    VERTICAL_ONLY,
    HORIZONTAL_ONLY,
    ALL
}
