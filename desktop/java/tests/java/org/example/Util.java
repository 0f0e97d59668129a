package org.example;

/** A class of the host's javacode folder, returned by a static method. */
public class Util {
    public Util() {}

    /** A constructor that fails with the VM's own exception. */
    public Util(String refused) {
        throw new IllegalStateException(refused);
    }

    public static Util make() { return new Util(); }
    public String hello() { return "hello"; }
    public static String name() { return "util"; }
    public static int seven() { return 7; }
    public static int[] numbers() { return new int[] {4, 5}; }
    public static String[] words() { return new String[] {"one", "two"}; }
    public static Integer[] counts() { return new Integer[] {8, 9}; }

    /** A date that the host gets as a value or as an object. */
    @SuppressWarnings("deprecation")
    public static java.util.Date when() { return new java.util.Date(100, 0, 2); }

    /** Overloads told apart only by the class of an object or the elements of an array. */
    public static String take(java.util.Date day) { return "date"; }
    public static String take(String text) { return "text"; }
    public static String takeAll(java.util.Date[] days) { return days.length + " dates"; }
    public static String takeAll(String[] texts) { return texts.length + " texts"; }
    public static String takeAll(int[] numbers) { return numbers.length + " numbers"; }

    @SuppressWarnings("deprecation")
    public static java.util.Date[] days() {
        return new java.util.Date[] {new java.util.Date(100, 0, 2), new java.util.Date(104, 0, 3, 10, 20, 30)};
    }
}
