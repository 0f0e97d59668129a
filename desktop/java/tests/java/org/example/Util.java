package org.example;

/** A class of the host's javacode folder, returned by a static method. */
public class Util {
    public static Util make() { return new Util(); }
    public String hello() { return "hello"; }
}
