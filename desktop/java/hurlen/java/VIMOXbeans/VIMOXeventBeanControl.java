package VIMOXbeans;

import java.lang.reflect.InvocationHandler;
import java.lang.reflect.Method;
import java.lang.reflect.Proxy;
import java.util.ArrayList;
import java.util.List;

/**
 * A bean with events: proxies listen on each of its event sets and raise
 * every listener call as a host event, on whatever thread the bean fires.
 */
public class VIMOXeventBeanControl extends VIMOXbeanControl {
    private final List<Object[]> installed = new ArrayList<>(); // {set, proxy}
    // The host's last answer whether event classes must be made (read by
    // tests; the listeners here are proxies, so nothing is generated).
    public static volatile boolean lastCacheAnswer;
    // The control id of that answer (read by tests, which ask again).
    public static volatile int lastCacheControl;

    VIMOXeventBeanControl(Object bean, VIMOXbeanInfo info, int control) {
        super(bean, info, control);
    }

    public synchronized boolean eventListener(boolean on) {
        try {
            for (Object[] entry : installed)
                ((java.beans.EventSetDescriptor) entry[0]).getRemoveListenerMethod().invoke(bean, entry[1]);
            installed.clear();
            if (!on)
                return true;
            String className = bean.getClass().getName();
            lastCacheControl = control;
            lastCacheAnswer = VIMOXjavaBeans.genCacheFile(false, className, control);
            if (lastCacheAnswer)
                VIMOXjavaBeans.genCacheFile(true, className, control);
            List<java.beans.EventSetDescriptor> sets = new ArrayList<>();
            for (VIMOXbeanInfo.Event e : info.events)
                if (!sets.contains(e.set))
                    sets.add(e.set);
            for (java.beans.EventSetDescriptor set : sets) {
                Class<?> type = set.getListenerType();
                InvocationHandler handler = (proxy, method, args) -> handle(proxy, method, args);
                Object proxy = Proxy.newProxyInstance(type.getClassLoader(), new Class<?>[] {type}, handler);
                set.getAddListenerMethod().invoke(bean, proxy);
                installed.add(new Object[] {set, proxy});
            }
            return true;
        } catch (Throwable e) {
            return false;
        }
    }

    private Object handle(Object proxy, Method method, Object[] args) {
        if (method.getDeclaringClass() == Object.class) {
            switch (method.getName()) {
            case "equals": return proxy == args[0];
            case "hashCode": return System.identityHashCode(proxy);
            default: return "VIMOX listener";
            }
        }
        for (int key = 0; key < info.events.size(); ++key) {
            VIMOXbeanInfo.Event e = info.events.get(key);
            if (e.listenerMethod.equals(method)) {
                raise(key, e, args);
                break;
            }
        }
        return null;
    }

    private void raise(int key, VIMOXbeanInfo.Event e, Object[] args) {
        int record = VIMOXEventListener.sendVimoxEvent(0, key, false, 0, 0, control);
        if (record == 0)
            return;
        for (int i = 0; i < e.types.length; ++i) {
            Object value;
            try {
                value = e.getters != null ? e.getters[i].invoke(args[0]) : args[i];
            } catch (Exception failure) {
                value = null;
            }
            int fv = EXTfldVal.fvAlloc();
            put(value, e.types[i], fv);
            VIMOXEventListener.sendVimoxEvent(record, key, false, i + 1, fv, control);
        }
        VIMOXEventListener.sendVimoxEvent(record, key, true, 0, 0, control);
    }
}
