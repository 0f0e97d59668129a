package Zimbrel;

import java.lang.reflect.Array;
import java.lang.reflect.Constructor;
import java.lang.reflect.Field;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.io.File;
import java.net.URL;
import java.net.URLClassLoader;
import java.util.ArrayList;
import java.util.Calendar;
import java.util.Date;
import java.util.List;
import java.util.Map;
import java.util.Vector;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.atomic.AtomicLong;

/**
 * The native bridge's only way into Java. Sessions, classes and objects are
 * kept here under string ids; the native side holds nothing but ids. Every
 * method is static, takes plain strings, arrays and objects, and never lets
 * an exception out: failures set the session's last error (1 to 14) and its
 * text.
 */
public final class JavaAPI {
    // Last error numbers; the native side reports n as -100 - n.
    public static final int NO_THREAD_ID = 1;
    public static final int NO_CLASS_LOADER = 7;
    public static final int NO_CLASS_FOUND = 8;
    public static final int NO_OBJ_INST = 9;
    public static final int NO_CONSTRUCT = 10;
    public static final int NO_INVOKE_CONSTRUCT = 11;
    public static final int NO_OBJECT = 12;
    public static final int NO_METHOD = 13;
    public static final int NO_INVOKE_METHOD = 14;

    public static final String DELIMITER = "<%vxjdelim%>";

    private static final class Session {
        final Map<String, Object> objects = new ConcurrentHashMap<>();
        final Map<String, Class<?>> classes = new ConcurrentHashMap<>();
        final Map<String, ClassLoader> loaders = new ConcurrentHashMap<>();
        volatile long lastError;
        volatile String lastErrorText = "";
        volatile String lastJvmErrorText = "";
        // Object ids whose next call result is registered as an object.
        final Map<String, Boolean> returnObject = new ConcurrentHashMap<>();
    }

    /** An object made by ECOcreateJavaObject that was not constructed yet. */
    private static final class Unconstructed {
        final Class<?> type;

        Unconstructed(Class<?> type) {
            this.type = type;
        }
    }

    private static final Map<String, Session> sessions = new ConcurrentHashMap<>();
    private static final AtomicLong counter = new AtomicLong();
    private static final ThreadLocal<Session> current = new ThreadLocal<>();

    private JavaAPI() {}

    private static String nextId(String kind) {
        return kind + counter.incrementAndGet();
    }

    private static Session session(String id) {
        return id == null ? null : sessions.get(id);
    }

    private static void fail(Session s, int code, String text, Throwable cause) {
        if (s == null)
            return;
        s.lastError = code;
        s.lastErrorText = text == null ? "" : text;
        if (cause != null)
            s.lastJvmErrorText = cause.toString();
    }

    private static void clear(Session s) {
        s.lastError = 0;
        s.lastErrorText = "";
        s.lastJvmErrorText = "";
    }

    /** Lets Java code running in a bridge call set its session's last error. */
    public static void setLastError(long code) {
        Session s = current.get();
        if (s != null)
            s.lastError = code;
    }

    // ---- sessions, classes and objects

    public static String ECOcreateJavaSession(String unused) {
        String id = nextId("s");
        sessions.put(id, new Session());
        return id;
    }

    public static void ECOdisposeJavaSession(String id) {
        if (id != null)
            sessions.remove(id);
    }

    private static ClassLoader loaderFor(Session s, String classPath) throws Exception {
        ClassLoader parent = JavaAPI.class.getClassLoader();
        if (classPath == null || classPath.isEmpty())
            return parent;
        ClassLoader known = s.loaders.get(classPath);
        if (known != null)
            return known;
        List<URL> urls = new ArrayList<>();
        for (String piece : classPath.split(File.pathSeparator)) {
            if (piece.isEmpty())
                continue;
            File file = new File(piece);
            urls.add(file.toURI().toURL());
        }
        ClassLoader loader = new URLClassLoader(urls.toArray(new URL[0]), parent);
        s.loaders.put(classPath, loader);
        return loader;
    }

    private static Class<?> loadClass(Session s, String name, String classPath) {
        if (name == null || name.isEmpty()) {
            fail(s, NO_CLASS_FOUND, "No class name", null);
            return null;
        }
        ClassLoader loader;
        try {
            loader = loaderFor(s, classPath);
        } catch (Exception e) {
            fail(s, NO_CLASS_LOADER, "Could not make a class loader for " + classPath, e);
            return null;
        }
        try {
            return Class.forName(name, true, loader);
        } catch (Throwable e) {
            fail(s, NO_CLASS_FOUND, "Class not found: " + name, e);
            return null;
        }
    }

    public static String ECOcreateJavaClass(String sessionId, String name) {
        return ECOcreateJavaClass(sessionId, name, null);
    }

    public static String ECOcreateJavaClass(String sessionId, String name, String classPath) {
        Session s = session(sessionId);
        if (s == null)
            return null;
        clear(s);
        Class<?> type = loadClass(s, name, classPath);
        if (type == null)
            return null;
        String id = nextId("c");
        s.classes.put(id, type);
        return id;
    }

    public static String ECOcreateJavaObject(String sessionId, String name, String classPath) {
        Session s = session(sessionId);
        if (s == null)
            return null;
        clear(s);
        Class<?> type = loadClass(s, name, classPath);
        if (type == null)
            return null;
        String id = nextId("o");
        s.objects.put(id, new Unconstructed(type));
        return id;
    }

    private static Class<?> classOf(Session s, String id) {
        Class<?> type = s.classes.get(id);
        if (type != null)
            return type;
        Object o = s.objects.get(id);
        if (o instanceof Unconstructed)
            return ((Unconstructed) o).type;
        return null;
    }

    public static String ECOconstructJavaObject(String sessionId, String classId) {
        return ECOconstructJavaObject(sessionId, classId, new Class<?>[0], new Object[0]);
    }

    public static String ECOconstructJavaObject(String sessionId, String classId, Class<?>[] types, Object[] values) {
        Session s = session(sessionId);
        if (s == null)
            return null;
        clear(s);
        Class<?> type = classOf(s, classId);
        if (type == null) {
            fail(s, NO_OBJ_INST, "No class " + classId, null);
            return null;
        }
        Constructor<?> constructor = findConstructor(type, types, values);
        if (constructor == null) {
            fail(s, NO_CONSTRUCT, "No constructor of " + type.getName() + " fits", null);
            return null;
        }
        Session previous = current.get();
        current.set(s);
        try {
            Object made = constructor.newInstance(values == null ? new Object[0] : values);
            String id = nextId("o");
            s.objects.put(id, made);
            return id;
        } catch (InvocationTargetException e) {
            fail(s, NO_INVOKE_CONSTRUCT, "Constructor of " + type.getName() + " failed", e.getCause());
            return null;
        } catch (Throwable e) {
            fail(s, NO_INVOKE_CONSTRUCT, "Constructor of " + type.getName() + " failed", e);
            return null;
        } finally {
            current.set(previous);
        }
    }

    public static Object ECOgetJavaObject(String sessionId, String id) {
        Session s = session(sessionId);
        if (s == null || id == null)
            return null;
        Object o = s.objects.get(id);
        return o instanceof Unconstructed ? null : o;
    }

    public static Object ECOgetJavaClass(String sessionId, String id) {
        Session s = session(sessionId);
        if (s == null || id == null)
            return null;
        return s.classes.get(id);
    }

    public static void ECOdisposeJavaObject(String sessionId, String id) {
        Session s = session(sessionId);
        if (s != null && id != null)
            s.objects.remove(id);
    }

    public static void ECOdisposeJavaClass(String sessionId, String id) {
        Session s = session(sessionId);
        if (s != null && id != null)
            s.classes.remove(id);
    }

    // ---- calls

    public static void ECOsetObjectReturn(String sessionId, String objectId) {
        Session s = session(sessionId);
        if (s != null && objectId != null)
            s.returnObject.put(objectId, Boolean.TRUE);
    }

    public static Object ECOcallJavaMethod(String sessionId, String objectId, String method) {
        return ECOcallJavaMethod(sessionId, objectId, method, new Class<?>[0], new Object[0]);
    }

    public static Object ECOcallJavaMethod(String sessionId, String objectId, String method, Class<?>[] types,
                                           Object[] values) {
        Session s = session(sessionId);
        if (s == null)
            return null;
        clear(s);
        boolean register = s.returnObject.remove(objectId == null ? "" : objectId) != null;
        Object target = objectId == null ? null : s.objects.get(objectId);
        Class<?> type;
        if (target == null || target instanceof Unconstructed) {
            // An object that was never constructed answers static methods.
            type = classOf(s, objectId == null ? "" : objectId);
            target = null;
            if (type == null) {
                fail(s, NO_OBJECT, "No object " + objectId, null);
                return null;
            }
        } else {
            type = target.getClass();
        }
        return invoke(s, type, target, method, types, values, register);
    }

    public static Object ECOcallStaticJavaMethod(String sessionId, String classId, String method) {
        return ECOcallStaticJavaMethod(sessionId, classId, method, new Class<?>[0], new Object[0]);
    }

    public static Object ECOcallStaticJavaMethod(String sessionId, String classId, String method, Class<?>[] types,
                                                 Object[] values) {
        Session s = session(sessionId);
        if (s == null)
            return null;
        clear(s);
        boolean register = s.returnObject.remove(classId == null ? "" : classId) != null;
        Class<?> type = classId == null ? null : classOf(s, classId);
        if (type == null) {
            fail(s, NO_OBJECT, "No class " + classId, null);
            return null;
        }
        return invoke(s, type, null, method, types, values, register);
    }

    private static Object invoke(Session s, Class<?> type, Object target, String name, Class<?>[] types,
                                 Object[] values, boolean register) {
        Method method = findMethod(type, name, types, values, target == null);
        if (method == null) {
            fail(s, NO_METHOD, "No method " + name + " of " + type.getName() + " fits", null);
            return null;
        }
        Session previous = current.get();
        current.set(s);
        Object result;
        try {
            if (!Modifier.isPublic(method.getDeclaringClass().getModifiers()))
                method.setAccessible(true);
            result = method.invoke(Modifier.isStatic(method.getModifiers()) ? null : target,
                                   values == null ? new Object[0] : values);
        } catch (InvocationTargetException e) {
            fail(s, NO_INVOKE_METHOD, String.valueOf(e.getCause()), e.getCause());
            return null;
        } catch (Throwable e) {
            fail(s, NO_INVOKE_METHOD, String.valueOf(e), e);
            return null;
        } finally {
            current.set(previous);
        }
        if (!register)
            return result;
        if (result == null)
            return null;
        String id = nextId("o");
        s.objects.put(id, result);
        return id;
    }

    private static Class<?> boxed(Class<?> c) {
        if (!c.isPrimitive())
            return c;
        if (c == int.class) return Integer.class;
        if (c == long.class) return Long.class;
        if (c == short.class) return Short.class;
        if (c == byte.class) return Byte.class;
        if (c == char.class) return Character.class;
        if (c == boolean.class) return Boolean.class;
        if (c == float.class) return Float.class;
        if (c == double.class) return Double.class;
        return c;
    }

    private static boolean fits(Class<?>[] declared, Class<?>[] types, Object[] values) {
        int n = values == null ? 0 : values.length;
        if (declared.length != n)
            return false;
        for (int i = 0; i < n; ++i) {
            Object v = values[i];
            if (v == null) {
                if (declared[i].isPrimitive())
                    return false;
                continue;
            }
            if (!boxed(declared[i]).isInstance(v))
                return false;
        }
        return true;
    }

    private static Method findMethod(Class<?> type, String name, Class<?>[] types, Object[] values, boolean staticOnly) {
        if (name == null)
            return null;
        try {
            Method exact = type.getMethod(name, types == null ? new Class<?>[0] : types);
            if (!staticOnly || Modifier.isStatic(exact.getModifiers()))
                return exact;
        } catch (Throwable ignored) {
            // fall back to the first method whose parameters take the values
        }
        for (Method m : type.getMethods()) {
            if (!m.getName().equals(name))
                continue;
            if (staticOnly && !Modifier.isStatic(m.getModifiers()))
                continue;
            if (fits(m.getParameterTypes(), types, values))
                return m;
        }
        return null;
    }

    private static Constructor<?> findConstructor(Class<?> type, Class<?>[] types, Object[] values) {
        try {
            return type.getConstructor(types == null ? new Class<?>[0] : types);
        } catch (Throwable ignored) {
            // fall back to the first constructor whose parameters take the values
        }
        for (Constructor<?> c : type.getConstructors()) {
            if (fits(c.getParameterTypes(), types, values))
                return c;
        }
        return null;
    }

    // ---- errors

    public static long ECOgetLastJavaError(String sessionId) {
        Session s = session(sessionId);
        return s == null ? NO_THREAD_ID : s.lastError;
    }

    public static String ECOgetLastJavaErrorText(String sessionId) {
        Session s = session(sessionId);
        return s == null ? null : s.lastErrorText;
    }

    public static String ECOgetLastJVMErrorText(String sessionId) {
        Session s = session(sessionId);
        return s == null ? null : s.lastJvmErrorText;
    }

    // ---- types

    private static boolean isHolder(Object o) {
        if (o == null || !o.getClass().getSimpleName().endsWith("Holder"))
            return false;
        try {
            o.getClass().getField("value");
            return true;
        } catch (Throwable e) {
            return false;
        }
    }

    /** The type code of a value of class c (7 for any other object). */
    static int codeOfClass(Class<?> c) {
        if (c == char.class || c == Character.class) return 1;
        if (c == boolean.class || c == Boolean.class) return 2;
        if (c == int.class || c == Integer.class) return 3;
        if (c == double.class || c == Double.class) return 4;
        if (c == float.class || c == Float.class) return 5;
        if (c == String.class) return 6;
        if (c == long.class || c == Long.class) return 8;
        if (c == byte.class || c == Byte.class) return 9;
        if (c == short.class || c == Short.class) return 10;
        if (Vector.class.isAssignableFrom(c)) return 12;
        if (Date.class.isAssignableFrom(c)) return 13;
        return 7;
    }

    /** Type code, primitive flag (elements of a primitive type) and array flag. */
    public static int[] getObjectType(Object o) {
        int[] d = new int[] {7, 0, 0};
        if (o == null)
            return d;
        Class<?> c = o.getClass();
        if (c.isArray()) {
            Class<?> element = c.getComponentType();
            d[2] = 1;
            d[1] = element.isPrimitive() ? 1 : 0;
            if (element == byte.class)
                d[0] = 11;
            else if (element == char.class)
                d[0] = 14;
            else if (element.isArray())
                d[0] = 7;
            else
                d[0] = codeOfClass(element);
            return d;
        }
        if (isHolder(o)) {
            d[0] = 15;
            return d;
        }
        d[0] = codeOfClass(c);
        return d;
    }

    /** A second look at an object of code 7: any other number reads as a double. */
    public static int ECOgetObjectType(Object o) {
        if (o instanceof Number && codeOfClass(o.getClass()) == 7)
            return 4;
        return getObjectType(o)[0];
    }

    public static int ECOisPrimitive(Object o) {
        return o != null && o.getClass().isPrimitive() ? 1 : 0;
    }

    public static int ECOisClassPrimitive(Object o) {
        if (o == null)
            return 0;
        Class<?> c = o.getClass();
        if (c.isArray())
            return c.getComponentType().isPrimitive() ? 1 : 0;
        return codeOfClass(c) == 7 ? 0 : 1;
    }

    public static int ECOisArray(Object o) {
        return o != null && o.getClass().isArray() ? 1 : 0;
    }

    public static String ECOgetClassName(Object o) {
        return o == null ? null : o.getClass().toString();
    }

    // ---- values

    public static Object ECOcreateObjectsFromList(String sessionId, Object[] elements) {
        Session s = session(sessionId);
        if (s == null || elements == null)
            return null;
        String[] ids = new String[elements.length];
        for (int i = 0; i < elements.length; ++i) {
            String id = nextId("o");
            if (elements[i] != null)
                s.objects.put(id, elements[i]);
            ids[i] = id;
        }
        return ids;
    }

    private static String two(int n) {
        return n < 10 ? "0" + n : Integer.toString(n);
    }

    /** Date text with the year at 0, month 5, day 8, hour 11, minute 14, second 17, hundredths 20. */
    public static String dateText(Date d) {
        Calendar c = Calendar.getInstance();
        c.setTime(d);
        int year = c.get(Calendar.YEAR);
        String y = Integer.toString(year);
        while (y.length() < 4)
            y = "0" + y;
        return y + "-" + two(c.get(Calendar.MONTH) + 1) + "-" + two(c.get(Calendar.DAY_OF_MONTH)) + " "
            + two(c.get(Calendar.HOUR_OF_DAY)) + ":" + two(c.get(Calendar.MINUTE)) + ":" + two(c.get(Calendar.SECOND))
            + "." + two(c.get(Calendar.MILLISECOND) / 10);
    }

    public static String ECOgetArrayContents(Object array) {
        if (array == null || !array.getClass().isArray())
            return null;
        StringBuilder out = new StringBuilder();
        int n = Array.getLength(array);
        for (int i = 0; i < n; ++i) {
            Object e = Array.get(array, i);
            if (e instanceof Date)
                out.append(dateText((Date) e));
            else if (e != null)
                out.append(e.toString());
            out.append(DELIMITER);
        }
        return out.toString();
    }

    public static Date[] ECOcreateDateArray(int size) {
        return new Date[Math.max(size, 0)];
    }

    public static String ECOconvertCharToString(char[] chars) {
        return chars == null ? null : new String(chars);
    }

    public static Character ECOconvertStringToCharacter(String text) {
        return text == null || text.isEmpty() ? Character.valueOf('\0') : Character.valueOf(text.charAt(0));
    }

    public static Object getHolderValue(Object holder) {
        if (holder == null)
            return null;
        try {
            Field f = holder.getClass().getField("value");
            return f.get(holder);
        } catch (Throwable e) {
            return null;
        }
    }
}
