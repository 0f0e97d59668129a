/** Diagnostics of event classes generated without a package. */
public class VIMOXeventGen {
    public static native void outputDebugString(String text);
}
