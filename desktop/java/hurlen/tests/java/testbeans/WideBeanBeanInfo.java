package testbeans;

import java.awt.Image;
import java.awt.image.BufferedImage;
import java.beans.EventSetDescriptor;
import java.beans.PropertyDescriptor;
import java.beans.SimpleBeanInfo;

public class WideBeanBeanInfo extends SimpleBeanInfo {
    @Override
    public PropertyDescriptor[] getPropertyDescriptors() { return new PropertyDescriptor[0]; }

    @Override
    public EventSetDescriptor[] getEventSetDescriptors() {
        try {
            return new EventSetDescriptor[] {
                new EventSetDescriptor(WideBean.class, "wide", WideListener.class, "reshaped"),
            };
        } catch (Exception e) {
            return null;
        }
    }

    /** Three pixels: a grey of the host's table, pure red (in no table) and white. */
    @Override
    public Image getIcon(int kind) {
        BufferedImage image = new BufferedImage(3, 1, BufferedImage.TYPE_INT_RGB);
        image.setRGB(0, 0, 0x808080);
        image.setRGB(1, 0, 0xFF0000);
        image.setRGB(2, 0, 0xFFFFFF);
        return image;
    }
}
