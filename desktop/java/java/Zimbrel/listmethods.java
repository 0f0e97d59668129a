package Zimbrel;

import java.lang.reflect.Constructor;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/**
 * The public methods of a class as the Java objects external shows them.
 * One text per method, fields separated by tabs: the host name (the Java
 * name with a leading "$", constructors "$createobject", overloads a
 * "{n}" suffix), the return type code (0 for none) followed by "N" when
 * the method returns a primitive or an array of primitives, which the
 * host always gets as a value, then one "declared type name:field type"
 * per parameter.
 */
public class listmethods {
    public listmethods() {}

    static String typeName(Class<?> c) {
        if (c == int.class) return "Integer";
        if (c == long.class) return "Long";
        if (c == short.class) return "Short";
        if (c == float.class) return "Float";
        if (c == double.class) return "Double";
        if (c == boolean.class) return "Boolean";
        if (c == char.class) return "Char";
        if (c == byte[].class) return "Byte";
        if (c == Integer.class) return "cInteger";
        if (c == Long.class) return "cLong";
        if (c == Short.class) return "cShort";
        if (c == Float.class) return "cFloat";
        if (c == Double.class) return "cDouble";
        if (c == Boolean.class) return "cBoolean";
        if (c == Character.class) return "cChar";
        if (c == String.class) return "cString";
        if (c == java.util.Date.class) return "cDate";
        if (c == java.util.Vector.class) return "cVector";
        if (c == int[].class) return "[Integer";
        if (c == long[].class) return "[Long";
        if (c == short[].class) return "[Short";
        if (c == float[].class) return "[Float";
        if (c == double[].class) return "[Double";
        if (c == boolean[].class) return "[Boolean";
        if (c == char[].class) return "[Char";
        if (c == String[].class) return "[cString";
        if (c.isArray() && !c.getComponentType().isPrimitive()) return "[cObjID";
        return "Object";
    }

    static int fieldType(Class<?> c) {
        if (c == int.class || c == long.class || c == short.class || c == Integer.class || c == Long.class
            || c == Short.class)
            return 26;
        if (c == float.class || c == double.class || c == Float.class || c == Double.class) return 25;
        if (c == boolean.class || c == Boolean.class) return 22;
        if (c == char.class || c == Character.class || c == String.class) return 21;
        if (c == byte[].class) return 28;
        if (c == java.util.Date.class) return 23;
        if (c.isArray() || c == java.util.Vector.class) return 29;
        return 20;
    }

    /**
     * The type code of a return type, as the API class classifies a value
     * of it: an array by its elements (a byte array 11, a char array 14, an
     * array of arrays 7), anything else by its class.
     */
    static int returnCode(Class<?> c) {
        if (c == void.class) return 0;
        if (!c.isArray()) return JavaAPI.codeOfClass(c);
        Class<?> element = c.getComponentType();
        if (element == byte.class) return 11;
        if (element == char.class) return 14;
        if (element.isArray()) return 7;
        return JavaAPI.codeOfClass(element);
    }

    /** A primitive, or an array of them, has no use as an object. */
    static String returnField(Class<?> c) {
        boolean primitive = (c.isPrimitive() && c != void.class)
            || (c.isArray() && c.getComponentType().isPrimitive());
        return returnCode(c) + (primitive ? "N" : "");
    }

    private static String parameters(Class<?>[] types) {
        StringBuilder out = new StringBuilder();
        for (Class<?> t : types)
            out.append('\t').append(typeName(t)).append(':').append(fieldType(t));
        return out.toString();
    }

    public String[] listAllMethods1(Object type) {
        if (!(type instanceof Class))
            return new String[0];
        Class<?> c = (Class<?>) type;
        List<String> out = new ArrayList<>();
        Constructor<?>[] constructors = c.getConstructors();
        Arrays.sort(constructors, Comparator.comparing(Constructor::toString));
        for (int i = 0; i < constructors.length; ++i) {
            String name = "$createobject" + (constructors.length > 1 ? "{" + (i + 1) + "}" : "");
            out.add(name + "\t7" + parameters(constructors[i].getParameterTypes()));
        }
        // One method per name and parameter types: a covariant bridge gives
        // way to the method it stands for, but a public class's bridge to a
        // method of a non-public superclass is the only way in, and stays.
        Map<String, Method> unique = new java.util.TreeMap<>();
        for (Method m : c.getMethods()) {
            if (!Modifier.isPublic(m.getModifiers()))
                continue;
            String key = m.getName() + Arrays.toString(m.getParameterTypes());
            Method known = unique.get(key);
            if (known == null || (known.isBridge() && !m.isBridge()))
                unique.put(key, m);
        }
        List<Method> methods = new ArrayList<>(unique.values());
        methods.sort(Comparator.comparing(Method::getName).thenComparing(Method::toString));
        Map<String, Integer> counts = new HashMap<>();
        for (Method m : methods)
            counts.merge(m.getName(), 1, Integer::sum);
        Map<String, Integer> seen = new HashMap<>();
        for (Method m : methods) {
            int n = seen.merge(m.getName(), 1, Integer::sum);
            String name = "$" + m.getName() + (counts.get(m.getName()) > 1 ? "{" + n + "}" : "");
            out.add(name + "\t" + returnField(m.getReturnType()) + parameters(m.getParameterTypes()));
        }
        return out.toArray(new String[0]);
    }
}
