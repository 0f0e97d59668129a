package Zimbrel;

/**
 * Chooses among overloads: the candidates are the method texts of
 * listmethods (one a line), the signature the call's parameter types joined
 * by ",". The answer is the host name of the first candidate whose
 * parameters take the call's types, or empty.
 */
public class resolvemethods {
    public resolvemethods() {}

    private static boolean takes(String declared, String given) {
        if (given.equals("*fail*"))
            return false;
        switch (declared) {
        case "Integer": case "cInteger": case "Long": case "cLong":
            return given.equals("int");
        case "Short": case "cShort":
            return given.equals("short") || given.equals("int");
        case "Float": case "cFloat": case "Double": case "cDouble":
            return given.equals("float") || given.equals("int");
        case "Boolean": case "cBoolean":
            return given.equals("boolean");
        case "Char": case "cChar":
            return given.equals("char");
        case "cString":
            return given.equals("char") || given.equals("char[]");
        case "Byte":
            return given.startsWith("byte");
        case "cDate":
            return given.equals("java.util.Date");
        case "Object":
            return !given.endsWith("[]") || given.startsWith("class ");
        default:
            return declared.startsWith("[") && given.endsWith("[]");
        }
    }

    public String resolve(String candidates, String signature) {
        if (candidates == null)
            return "";
        String[] given = signature == null || signature.isEmpty() ? new String[0] : signature.split(",");
        for (String line : candidates.split("\n")) {
            String[] fields = line.split("\t");
            if (fields.length < 2 || fields.length - 2 != given.length)
                continue;
            boolean ok = true;
            for (int i = 0; i < given.length && ok; ++i)
                ok = takes(fields[i + 2].substring(0, fields[i + 2].lastIndexOf(':')), given[i].trim());
            if (ok)
                return fields[0];
        }
        return "";
    }
}
