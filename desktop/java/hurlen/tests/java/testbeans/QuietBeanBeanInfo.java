package testbeans;

import java.beans.EventSetDescriptor;
import java.beans.PropertyDescriptor;
import java.beans.SimpleBeanInfo;

public class QuietBeanBeanInfo extends SimpleBeanInfo {
    @Override
    public PropertyDescriptor[] getPropertyDescriptors() {
        try {
            return new PropertyDescriptor[] {new PropertyDescriptor("text", QuietBean.class)};
        } catch (Exception e) {
            return null;
        }
    }

    @Override
    public EventSetDescriptor[] getEventSetDescriptors() { return new EventSetDescriptor[0]; }
}
