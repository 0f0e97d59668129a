package Zimbrel;

/**
 * Chooses among overloads: the candidates are the method texts of
 * listmethods (one a line), the signature the call's parameter types joined
 * by ",". The answer is the host name of the first candidate whose
 * parameters take the call's types exactly, else of the first that takes
 * them after a conversion, or empty.
 */
public class resolvemethods {
    public resolvemethods() {}

    /**
     * The class a call's type names: an object reference's class as
     * Class.toString() gives it ("class java.util.Date"), or a list of
     * such objects with "[]" after it; null for a value's type, and for a
     * class that cannot be loaded here (the class of another class path).
     */
    private static Class<?> namedClass(String given) {
        if (!given.startsWith("class "))
            return null;
        String name = given.substring("class ".length());
        boolean array = name.endsWith("[]");
        if (array)
            name = name.substring(0, name.length() - 2);
        Class<?> c = load(name);
        return c == null || !array ? c : java.lang.reflect.Array.newInstance(c, 0).getClass();
    }

    private static Class<?> load(String name) {
        ClassLoader[] loaders = { resolvemethods.class.getClassLoader(), Thread.currentThread().getContextClassLoader() };
        for (ClassLoader loader : loaders) {
            try {
                return Class.forName(name, false, loader);
            } catch (Throwable notHere) {
                // the next loader, else unknown
            }
        }
        return null;
    }

    /** The declared type names of parameters that a class of values is known by. */
    private static final Class<?>[] KNOWN = {
        Integer.class, Long.class, Short.class, Float.class, Double.class, Boolean.class, Character.class,
        String.class, java.util.Date.class, java.util.Vector.class, String[].class, Object[].class,
    };

    /** The declared types that take a call's type exactly. */
    private static boolean exact(String declared, String given) {
        switch (given) {
        case "int": return declared.equals("Integer") || declared.equals("cInteger");
        case "short": return declared.equals("Short") || declared.equals("cShort");
        case "float": return declared.equals("Double") || declared.equals("cDouble");
        case "boolean": return declared.equals("Boolean") || declared.equals("cBoolean");
        case "char": return declared.equals("Char") || declared.equals("cChar");
        case "char[]": return declared.equals("cString");
        case "byte": case "byte[]": return declared.equals("Byte");
        case "int[]": return declared.equals("[Integer");
        case "short[]": return declared.equals("[Short");
        case "float[]": return declared.equals("[Double");
        case "bool[]": return declared.equals("[Boolean");
        case "java.util.Date": return declared.equals("cDate");
        default:
            if (!given.startsWith("class "))
                return false;
            // An object, or a list of objects, is taken exactly where its
            // own class is declared, under the name the method list gives
            // that class; a class unknown here is any object.
            Class<?> c = namedClass(given);
            if (c != null)
                return declared.equals(listmethods.typeName(c));
            return declared.equals(given.endsWith("[]") ? "[cObjID" : "Object");
        }
    }

    /** The declared types that take a call's type after a conversion. */
    private static boolean loose(String declared, String given) {
        if (exact(declared, given))
            return true;
        switch (given) {
        case "int": case "short":
            return declared.equals("Long") || declared.equals("cLong") || declared.equals("Double")
                || declared.equals("cDouble") || declared.equals("Float") || declared.equals("cFloat");
        case "float":
            return declared.equals("Float") || declared.equals("cFloat");
        case "char":
            return declared.equals("cString");
        default:
            if (declared.startsWith("[") && given.endsWith("[]"))
                return true;
            if (!given.startsWith("class ") || given.endsWith("[]"))
                return false;
            // An object goes where any object goes, and where a class of
            // values it is one of is declared (a Timestamp for a Date).
            if (declared.equals("Object"))
                return true;
            Class<?> c = namedClass(given);
            for (Class<?> known : KNOWN) {
                if (c != null && known.isAssignableFrom(c) && declared.equals(listmethods.typeName(known)))
                    return true;
            }
            return false;
        }
    }

    private static String first(String candidates, String[] given, boolean exactOnly) {
        for (String line : candidates.split("\n")) {
            String[] fields = line.split("\t");
            if (fields.length < 2 || fields.length - 2 != given.length)
                continue;
            boolean ok = true;
            for (int i = 0; i < given.length && ok; ++i) {
                String declared = fields[i + 2].substring(0, Math.max(fields[i + 2].lastIndexOf(':'), 0));
                String type = given[i].trim();
                ok = exactOnly ? exact(declared, type) : loose(declared, type);
            }
            if (ok)
                return fields[0];
        }
        return "";
    }

    public String resolve(String candidates, String signature) {
        if (candidates == null)
            return "";
        String[] given = signature == null || signature.isEmpty() ? new String[0] : signature.split(",");
        String name = first(candidates, given, true);
        return name.isEmpty() ? first(candidates, given, false) : name;
    }
}
