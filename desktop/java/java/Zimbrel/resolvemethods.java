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
        case "java.util.Date": return declared.equals("cDate");
        default:
            if (given.endsWith("[]"))
                return declared.equals("[cObjID") && given.startsWith("class ");
            return given.startsWith("class ") && declared.equals("Object");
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
            return declared.startsWith("[") && given.endsWith("[]");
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
