package VIMOXbeans;

import java.awt.Color;
import java.awt.Font;
import java.beans.BeanInfo;
import java.beans.EventSetDescriptor;
import java.beans.Introspector;
import java.beans.MethodDescriptor;
import java.beans.PropertyDescriptor;
import java.lang.reflect.Method;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.EventObject;
import java.util.List;

/**
 * What a bean class offers the host: its properties, its public methods and
 * the methods of its listeners (one event each), in a fixed order so that
 * ids stay the same from one run to the next.
 */
final class VIMOXbeanInfo {
    static final int kColour = 0x8000000;
    static final int kFont = 0x100000;

    static final class Event {
        EventSetDescriptor set;
        Method listenerMethod;
        // Parameters: the event object's own readable properties when the
        // listener takes one event object, else the listener's arguments.
        Method[] getters;
        Class<?>[] types;
        String[] names;
    }

    final BeanInfo beanInfo;
    final List<PropertyDescriptor> properties = new ArrayList<>();
    final List<Method> methods = new ArrayList<>();
    final List<Event> events = new ArrayList<>();

    private VIMOXbeanInfo(BeanInfo beanInfo) {
        this.beanInfo = beanInfo;
    }

    static int typeOf(Class<?> t) {
        if (t == void.class)
            return 0;
        if (t == String.class || t == char.class || t == Character.class)
            return 21;
        if (t == boolean.class || t == Boolean.class)
            return 22;
        if (t == int.class || t == long.class || t == short.class || t == byte.class || t == Integer.class
            || t == Long.class || t == Short.class || t == Byte.class || t == Color.class || t == Font.class)
            return 26;
        if (t == double.class || t == float.class || t == Double.class || t == Float.class)
            return 25;
        return 20;
    }

    static int extraFlags(Class<?> t) {
        return t == Color.class ? kColour : t == Font.class ? kFont : 0;
    }

    static VIMOXbeanInfo of(Class<?> cls) throws Exception {
        BeanInfo all = Introspector.getBeanInfo(cls);
        VIMOXbeanInfo info = new VIMOXbeanInfo(all);
        // A bean's own BeanInfo names its properties and events exactly;
        // the introspector would add everything its base classes have.
        BeanInfo explicit = null;
        try {
            Class<?> infoClass = Class.forName(cls.getName() + "BeanInfo", true, cls.getClassLoader());
            explicit = (BeanInfo) infoClass.getDeclaredConstructor().newInstance();
        } catch (ClassNotFoundException e) {
            explicit = null;
        }
        PropertyDescriptor[] properties = explicit != null && explicit.getPropertyDescriptors() != null
            ? explicit.getPropertyDescriptors() : all.getPropertyDescriptors();
        for (PropertyDescriptor p : properties)
            if (!p.isHidden() && !"class".equals(p.getName()))
                info.properties.add(p);
        EventSetDescriptor[] sets = explicit != null && explicit.getEventSetDescriptors() != null
            ? explicit.getEventSetDescriptors() : all.getEventSetDescriptors();
        for (EventSetDescriptor set : sets) {
            Method[] listenerMethods = set.getListenerMethods();
            Arrays.sort(listenerMethods, Comparator.comparing(Method::getName));
            for (Method m : listenerMethods)
                info.events.add(eventOf(set, m));
        }
        for (MethodDescriptor d : all.getMethodDescriptors())
            if (!d.isHidden())
                info.methods.add(d.getMethod());
        info.methods.sort(Comparator.comparing(Method::getName)
                              .thenComparingInt(Method::getParameterCount)
                              .thenComparing(m -> Arrays.toString(m.getParameterTypes())));
        return info;
    }

    private static Event eventOf(EventSetDescriptor set, Method m) throws Exception {
        Event e = new Event();
        e.set = set;
        e.listenerMethod = m;
        Class<?>[] args = m.getParameterTypes();
        if (args.length == 1 && EventObject.class.isAssignableFrom(args[0])) {
            List<Method> getters = new ArrayList<>();
            List<String> names = new ArrayList<>();
            for (PropertyDescriptor p : Introspector.getBeanInfo(args[0], EventObject.class).getPropertyDescriptors()) {
                if (p.getReadMethod() != null) {
                    getters.add(p.getReadMethod());
                    names.add(p.getName());
                }
            }
            e.getters = getters.toArray(new Method[0]);
            e.names = names.toArray(new String[0]);
            e.types = new Class<?>[e.getters.length];
            for (int i = 0; i < e.getters.length; ++i)
                e.types[i] = e.getters[i].getReturnType();
        } else {
            e.types = args;
            e.names = new String[args.length];
            for (int i = 0; i < args.length; ++i)
                e.names[i] = "param" + (i + 1);
        }
        return e;
    }
}
