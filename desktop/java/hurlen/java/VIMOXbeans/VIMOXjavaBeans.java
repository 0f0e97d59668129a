package VIMOXbeans;

import java.io.ByteArrayInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.ObjectInputStream;
import java.io.ObjectStreamClass;
import java.net.URL;
import java.net.URLClassLoader;
import java.io.File;
import java.util.HashMap;
import java.util.Map;

/**
 * The entry class of the JavaBeans external: makes bean controls and holds
 * the natives through which the information lists, the icon and the event
 * class cache reach the host. Ints named control are ids the host handed
 * out; Java only gives them back.
 */
public class VIMOXjavaBeans {
    public static native void setElementCount(int kind, int n, int control);
    public static native void addProperty(String name, String help, String typeClass, int type, int flags, int control);
    public static native void addMethodEvent(int key, String name, String help, String cls, int typeAndKind,
                                             int parameterCount, int control);
    public static native void addMethodEventParam(int key, int index, String name, String second, String third,
                                                  int typeAndKind, int control);
    public static native void setBeanIcon(int[] pixels, int width, int height, int control);
    public static native boolean genCacheFile(boolean done, String className, int control);
    public static native void outputString(String text, int mode, int unused);
    public static native void outputDebugString(String text);

    private static final Map<String, ClassLoader> loaders = new HashMap<>();
    static String classesFolder = "";

    public static void initEnvironment(String jvmPath, String classes, boolean showClass) {
        // AWT must not look for a display: beans are laid out and painted
        // off screen.
        System.setProperty("java.awt.headless", "true");
        classesFolder = classes;
    }

    static synchronized ClassLoader loaderOf(String jarPath) throws IOException {
        ClassLoader loader = loaders.get(jarPath);
        if (loader == null) {
            loader = new URLClassLoader(new URL[] {new File(jarPath).toURI().toURL()},
                                        VIMOXjavaBeans.class.getClassLoader());
            loaders.put(jarPath, loader);
        }
        return loader;
    }

    static VIMOXbeanControl wrap(Object bean, int control) throws Exception {
        VIMOXbeanInfo info = VIMOXbeanInfo.of(bean.getClass());
        return info.events.isEmpty() ? new VIMOXbeanControl(bean, info, control)
                                     : new VIMOXeventBeanControl(bean, info, control);
    }

    public static Object addBean(String jarPath, String className, int control) {
        try {
            Class<?> cls = Class.forName(className, true, loaderOf(jarPath));
            return wrap(cls.getDeclaredConstructor().newInstance(), control);
        } catch (Throwable e) {
            return null;
        }
    }

    public static Object loadBean(String jarPath, String className, int stateValue, int control) {
        try {
            byte[] state = EXTfldVal.fvGetBinary(stateValue);
            if (state == null)
                return null;
            final ClassLoader loader = loaderOf(jarPath);
            try (InputStream bytes = new ByteArrayInputStream(state);
                 ObjectInputStream in = new ObjectInputStream(bytes) {
                     @Override
                     protected Class<?> resolveClass(ObjectStreamClass desc) throws IOException, ClassNotFoundException {
                         return Class.forName(desc.getName(), false, loader);
                     }
                 }) {
                Object bean = in.readObject();
                if (!bean.getClass().getName().equals(className))
                    return null;
                return wrap(bean, control);
            }
        } catch (Throwable e) {
            return null;
        }
    }
}
