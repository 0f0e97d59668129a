package VIMOXbeans;

/** A host value, known by its id. */
public class EXTfldVal {
    public static native int fvAlloc();
    public static native int fvGetLong(int fv);
    public static native void fvSetLong(int value, int fv);
    public static native String fvGetChar(int fv);
    public static native void fvSetChar(String text, int fv);
    public static native double fvGetNum(int fv);
    public static native void fvSetNum(double value, int fv);
    public static native byte[] fvGetBinary(int fv);
    public static native void fvSetBinary(int type, byte[] data, int length, int fv);
    public static native int fvGetType(int fv);
    public static native int fvGetFromECI(int n, int eci);
    public static native String fvGetFontName(int control, int fv);
    public static native int fvGetFontStyle(int control, int fv);
    public static native int fvGetFontSize(int control, int fv);
    public static native void fvSetFont(String name, int style, int size, int control, int fv);
}
