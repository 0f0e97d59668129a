package VIMOXbeans;

import java.awt.Color;
import java.awt.Component;
import java.awt.Font;
import java.awt.Image;
import java.awt.image.BufferedImage;
import java.beans.BeanInfo;
import java.beans.PropertyDescriptor;
import java.io.ByteArrayOutputStream;
import java.io.ObjectOutputStream;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;

/**
 * One placed bean: the host's calls for its lists, properties, methods,
 * state and window. A bean without events is driven through this class,
 * which has no event listener to install.
 */
public class VIMOXbeanControl {
    final Object bean;
    final VIMOXbeanInfo info;
    final int control;
    VIMOXembeddedFrame frame;

    VIMOXbeanControl(Object bean, VIMOXbeanInfo info, int control) {
        this.bean = bean;
        this.info = info;
        this.control = control;
    }

    private static String helpOf(java.beans.FeatureDescriptor d) {
        String help = d.getShortDescription();
        return help == null || help.equals(d.getName()) ? "" : help;
    }

    public void initBeanInfoList() {
        VIMOXjavaBeans.setElementCount(0, info.properties.size(), control);
        for (PropertyDescriptor p : info.properties) {
            Class<?> t = p.getPropertyType();
            int flags = (p.getReadMethod() != null ? 1 : 0) | (p.getWriteMethod() != null ? 2 : 0)
                | (p.isExpert() ? 4 : 0) | (t == null ? 0 : VIMOXbeanInfo.extraFlags(t));
            VIMOXjavaBeans.addProperty(p.getName(), helpOf(p), t == null ? "" : t.getName(),
                                       t == null ? 20 : VIMOXbeanInfo.typeOf(t), flags, control);
        }
        VIMOXjavaBeans.setElementCount(1, info.events.size(), control);
        for (int key = 0; key < info.events.size(); ++key) {
            VIMOXbeanInfo.Event e = info.events.get(key);
            VIMOXjavaBeans.addMethodEvent(key, e.listenerMethod.getName(), helpOf(e.set),
                                          e.set.getListenerType().getName(), 0x80000000, e.types.length, control);
            for (int i = 0; i < e.types.length; ++i)
                VIMOXjavaBeans.addMethodEventParam(key, i + 1, e.names[i], "", "",
                                                   0x80000000 | VIMOXbeanInfo.typeOf(e.types[i]), control);
        }
        VIMOXjavaBeans.setElementCount(2, info.methods.size(), control);
        for (int key = 0; key < info.methods.size(); ++key) {
            Method m = info.methods.get(key);
            Class<?>[] types = m.getParameterTypes();
            VIMOXjavaBeans.addMethodEvent(key, m.getName(), "", m.getDeclaringClass().getName(),
                                          VIMOXbeanInfo.typeOf(m.getReturnType()), types.length, control);
            for (int i = 0; i < types.length; ++i)
                VIMOXjavaBeans.addMethodEventParam(key, i + 1, "param" + (i + 1), "", "",
                                                   VIMOXbeanInfo.typeOf(types[i]) | VIMOXbeanInfo.extraFlags(types[i]),
                                                   control);
        }
    }

    public void enumBeanInfo() {}

    public void createBeanWindow(VIMOXembeddedFrame frame) {
        if (!(bean instanceof Component))
            throw new IllegalStateException("the bean is not a component");
        this.frame = frame;
        frame.place((Component) bean);
    }

    public int[] render() {
        return frame == null ? new int[] {0, 0} : frame.render();
    }

    public void setSize(int width, int height) {
        if (frame != null)
            frame.fitTo(width, height);
        else if (bean instanceof Component)
            ((Component) bean).setSize(width, height);
    }

    public int getPreferredWidth() {
        return bean instanceof Component ? ((Component) bean).getPreferredSize().width : 0;
    }

    public int getPreferredHeight() {
        return bean instanceof Component ? ((Component) bean).getPreferredSize().height : 0;
    }

    public void setBeanEnabled(boolean enabled) {
        if (bean instanceof Component)
            ((Component) bean).setEnabled(enabled);
    }

    public boolean getBeanIcon() {
        Image icon = info.beanInfo.getIcon(BeanInfo.ICON_COLOR_16x16);
        if (!(icon instanceof BufferedImage))
            return false;
        BufferedImage image = (BufferedImage) icon;
        int w = image.getWidth(), h = image.getHeight();
        VIMOXjavaBeans.setBeanIcon(image.getRGB(0, 0, w, h, null, 0, w), w, h, control);
        return true;
    }

    // Host colours are 0x00BBGGRR.
    static int colourOf(Color c) {
        return c.getRed() | (c.getGreen() << 8) | (c.getBlue() << 16);
    }

    static Color colourOf(int c) {
        return new Color(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    }

    void put(Object value, Class<?> type, int fv) {
        if (value == null) {
            EXTfldVal.fvSetChar("", fv);
        } else if (value instanceof Color) {
            EXTfldVal.fvSetLong(colourOf((Color) value), fv);
        } else if (value instanceof Font) {
            Font f = (Font) value;
            EXTfldVal.fvSetFont(f.getName(), f.getStyle(), f.getSize(), control, fv);
        } else if (value instanceof Boolean) {
            EXTfldVal.fvSetLong(((Boolean) value) ? 1 : 0, fv);
        } else if (value instanceof Double || value instanceof Float) {
            EXTfldVal.fvSetNum(((Number) value).doubleValue(), fv);
        } else if (value instanceof Number) {
            EXTfldVal.fvSetLong(((Number) value).intValue(), fv);
        } else {
            EXTfldVal.fvSetChar(value.toString(), fv);
        }
    }

    Object take(Class<?> t, int fv) {
        if (t == Color.class)
            return colourOf(EXTfldVal.fvGetLong(fv));
        if (t == Font.class)
            return new Font(EXTfldVal.fvGetFontName(control, fv), EXTfldVal.fvGetFontStyle(control, fv),
                            EXTfldVal.fvGetFontSize(control, fv));
        if (t == boolean.class || t == Boolean.class)
            return EXTfldVal.fvGetLong(fv) != 0;
        if (t == int.class || t == Integer.class)
            return EXTfldVal.fvGetLong(fv);
        if (t == long.class || t == Long.class)
            return (long) EXTfldVal.fvGetLong(fv);
        if (t == short.class || t == Short.class)
            return (short) EXTfldVal.fvGetLong(fv);
        if (t == byte.class || t == Byte.class)
            return (byte) EXTfldVal.fvGetLong(fv);
        if (t == double.class || t == Double.class)
            return EXTfldVal.fvGetNum(fv);
        if (t == float.class || t == Float.class)
            return (float) EXTfldVal.fvGetNum(fv);
        if (t == char.class || t == Character.class) {
            String s = EXTfldVal.fvGetChar(fv);
            return s.isEmpty() ? '\0' : s.charAt(0);
        }
        if (t == String.class || t == Object.class)
            return EXTfldVal.fvGetChar(fv);
        return null;
    }

    public int getBeanProperty(int index, int fv) {
        try {
            PropertyDescriptor p = info.properties.get(index);
            if (p.getReadMethod() == null)
                return 0;
            put(p.getReadMethod().invoke(bean), p.getPropertyType(), fv);
            return 1;
        } catch (Throwable e) {
            return 0;
        }
    }

    public int setBeanProperty(int index, int fv) {
        try {
            PropertyDescriptor p = info.properties.get(index);
            if (p.getWriteMethod() == null)
                return 0;
            p.getWriteMethod().invoke(bean, take(p.getPropertyType(), fv));
            return 1;
        } catch (Throwable e) {
            return 0;
        }
    }

    public boolean getEnumsList(int index, int fq) {
        try {
            Class<?> t = info.properties.get(index).getPropertyType();
            if (t == null || !t.isEnum())
                return false;
            int row = 1;
            for (Object constant : t.getEnumConstants())
                EXTqlist.fqInsertRow(row++, constant.toString(), 0, fq);
            return true;
        } catch (Throwable e) {
            return false;
        }
    }

    public int methodCall(int eci, int result, int key, int parameterCount) {
        if (key < 0 || key >= info.methods.size())
            return 0;
        Method m = info.methods.get(key);
        Class<?>[] types = m.getParameterTypes();
        Object[] args = new Object[types.length];
        for (int i = 0; i < types.length; ++i) {
            int fv = i < parameterCount ? EXTfldVal.fvGetFromECI(i + 1, eci) : 0;
            args[i] = fv == 0 ? null : take(types[i], fv);
            if (args[i] == null && types[i].isPrimitive()) {
                EXTfldVal.fvSetChar("parameter " + (i + 1) + " is missing", result);
                return 500;
            }
        }
        try {
            Object answer = m.invoke(bean, args);
            if (m.getReturnType() == void.class)
                return 0;
            put(answer, m.getReturnType(), result);
            return 1;
        } catch (InvocationTargetException e) {
            Throwable cause = e.getCause();
            if (cause instanceof VIMOXmethodAnswer) {
                VIMOXmethodAnswer a = (VIMOXmethodAnswer) cause;
                if (a.code >= 500)
                    EXTfldVal.fvSetChar(a.getMessage() == null ? "" : a.getMessage(), result);
                return a.code;
            }
            EXTfldVal.fvSetChar(String.valueOf(cause), result);
            return 500;
        } catch (Exception e) {
            EXTfldVal.fvSetChar(String.valueOf(e), result);
            return 500;
        }
    }

    public boolean saveBeanInfo(int fv) {
        try {
            ByteArrayOutputStream bytes = new ByteArrayOutputStream();
            try (ObjectOutputStream out = new ObjectOutputStream(bytes)) {
                out.writeObject(bean);
            }
            byte[] data = bytes.toByteArray();
            EXTfldVal.fvSetBinary(28, data, data.length, fv);
            return true;
        } catch (Throwable e) {
            return false;
        }
    }

    public void dispose() {
        if (frame != null && bean instanceof Component)
            frame.remove((Component) bean);
        frame = null;
    }

    public void release() {}
}
