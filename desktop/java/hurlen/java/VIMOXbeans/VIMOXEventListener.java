package VIMOXbeans;

/** Raises bean events in the host. */
public class VIMOXEventListener {
    public static native int sendVimoxEvent(int record, int key, boolean send, int parameterNumber, int value, int control);
    public static native void outputString(String text, int mode, int unused);
}
