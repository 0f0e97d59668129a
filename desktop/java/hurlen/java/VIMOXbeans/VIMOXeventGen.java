package VIMOXbeans;

/** Compiles generated event classes (listeners here are proxies, so only the native remains). */
public class VIMOXeventGen {
    public static native boolean compileJava(String program, String bootClassPath, String classPath, String commandLine);
    public static native void outputDebugString(String text);
}
