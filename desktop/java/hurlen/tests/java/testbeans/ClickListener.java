package testbeans;

import java.util.EventListener;

public interface ClickListener extends EventListener {
    void click(ClickEvent e);
}
