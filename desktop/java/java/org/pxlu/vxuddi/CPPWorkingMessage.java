package org.pxlu.vxuddi;

/**
 * The working message of a threaded bridge call. Java code running on the
 * bridge's worker sets a text that the host shows while it waits, and
 * learns from the answer whether the host asked it to stop. Both methods are
 * bound by the native bridge when it starts the virtual machine.
 */
public final class CPPWorkingMessage {
    private CPPWorkingMessage() {}

    /** Sets the working message; true when the host asked the call to stop. */
    public static native boolean setWorkMessCBK(String text);

    /** Empties the working message. */
    public static native void freeWorkMessCBK();
}
