package testbeans;

import java.beans.EventSetDescriptor;
import java.beans.PropertyDescriptor;
import java.beans.SimpleBeanInfo;

public class ColourBeanBeanInfo extends SimpleBeanInfo {
    @Override
    public PropertyDescriptor[] getPropertyDescriptors() {
        try {
            PropertyDescriptor caption = new PropertyDescriptor("caption", ColourBean.class);
            caption.setShortDescription("The text shown");
            PropertyDescriptor tuning = new PropertyDescriptor("tuning", ColourBean.class);
            tuning.setExpert(true);
            // Declared without accessors: flags 0 (not listed) and 4 alone.
            PropertyDescriptor ghost = new PropertyDescriptor("ghost", null, null);
            PropertyDescriptor shade = new PropertyDescriptor("shade", null, null);
            shade.setExpert(true);
            return new PropertyDescriptor[] {
                caption,
                new PropertyDescriptor("accent", ColourBean.class),
                new PropertyDescriptor("labelFont", ColourBean.class),
                new PropertyDescriptor("count", ColourBean.class),
                tuning, ghost, shade,
            };
        } catch (Exception e) {
            return null;
        }
    }

    @Override
    public EventSetDescriptor[] getEventSetDescriptors() {
        try {
            return new EventSetDescriptor[] {
                new EventSetDescriptor(ColourBean.class, "click", ClickListener.class, "click"),
            };
        } catch (Exception e) {
            return null;
        }
    }
}
