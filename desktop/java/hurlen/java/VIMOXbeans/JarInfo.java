package VIMOXbeans;

/** Diagnostics of the jar reader. */
public class JarInfo {
    public static native void outputDebugString(String text);
}
