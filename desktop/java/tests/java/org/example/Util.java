package org.example;

/** A class of the host's javacode folder, returned by a static method. */
public class Util {
    public static Util make() { return new Util(); }
    public String hello() { return "hello"; }
    public static String name() { return "util"; }
    public static int seven() { return 7; }
    public static int[] numbers() { return new int[] {4, 5}; }

    /** A date that the host gets as a value or as an object. */
    @SuppressWarnings("deprecation")
    public static java.util.Date when() { return new java.util.Date(100, 0, 2); }
}
