package demobeans;

import java.beans.EventSetDescriptor;
import java.beans.PropertyDescriptor;
import java.beans.SimpleBeanInfo;

/** Offers the bean's text as its one property (property 1 on the host). */
public class GreetingBeanBeanInfo extends SimpleBeanInfo {
    @Override
    public PropertyDescriptor[] getPropertyDescriptors() {
        try {
            return new PropertyDescriptor[] {new PropertyDescriptor("text", GreetingBean.class)};
        } catch (Exception e) {
            return null;
        }
    }

    @Override
    public EventSetDescriptor[] getEventSetDescriptors() { return new EventSetDescriptor[0]; }
}
