package com.quorvane.solvaren;

import java.awt.Point;
import java.awt.Rectangle;

/** One barcode as the binding fills it. */
public class Result {
    public Rectangle area;
    public int confidence;
    public int skew;
    public Point point1;
    public Point point2;
    public Point point3;
    public Point point4;
    public BarcodeType type;
    public String value;
    public byte[] valueAsByte;

    public Result() {}
}
