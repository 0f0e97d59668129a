package vxtest;

import java.util.Date;
import java.util.Vector;

/** Static methods the bridge's tests call: echoes, results of each kind, a threaded step. */
public class Echo {
    public static Object echo(Object value) { return value; }
    public static int echoInt(int value) { return value; }
    public static Integer echoInteger(Integer value) { return value; }
    public static String typeOf(Object value) { return value == null ? "null" : value.getClass().getName(); }
    public static int[] oneTwoThree() { return new int[] {1, 2, 3}; }
    public static int sumInts(int[] values) { int s = 0; for (int v : values) s += v; return s; }
    public static Date date() { return new Date(104, 0, 3, 10, 20, 30); }
    public static String dateText(Date d) { return Zimbrel.JavaAPI.dateText(d); }
    public static byte[] bytes() { return new byte[] {1, 2, (byte) 0xFF}; }
    public static int byteCount(byte[] b) { return b.length; }
    public static Vector<Object> vector() { Vector<Object> v = new Vector<>(); v.add("a"); v.add(Integer.valueOf(2)); return v; }
    public static int vectorSize(Vector<?> v) { return v.size(); }
    public static long bigLong() { return (1L << 32) + 5; }
    public static String nothing() { return null; }
    public static String failWith3() { Zimbrel.JavaAPI.setLastError(3); return "ignored"; }
    public static String[] names() { return new String[] {"x", "y"}; }
    public static String joinBuilders(StringBuilder[] parts) { return String.join("+", parts); }
    public static int nestedCount(StringBuilder[][] groups) { return groups.length * 10 + groups[1].length; }
    public static Object[] objects() { return new Object[] {new StringBuilder("a"), new StringBuilder("b")}; }

    /** Sets a working message and waits until the host asks it to stop. */
    public static String stepped(String text) {
        org.pxlu.vxuddi.CPPWorkingMessage.setWorkMessCBK(text);
        while (!org.pxlu.vxuddi.CPPWorkingMessage.setWorkMessCBK(text)) {
            try { Thread.sleep(1); } catch (InterruptedException e) { return "interrupted"; }
        }
        // The stop request stays set for the rest of the call.
        boolean still = org.pxlu.vxuddi.CPPWorkingMessage.setWorkMessCBK(text);
        org.pxlu.vxuddi.CPPWorkingMessage.freeWorkMessCBK();
        return still ? "stopped" : "lost";
    }

    /** The stop request as a new threaded call sees it. */
    public static String stopState() {
        return org.pxlu.vxuddi.CPPWorkingMessage.setWorkMessCBK("") ? "stop" : "go";
    }
}
