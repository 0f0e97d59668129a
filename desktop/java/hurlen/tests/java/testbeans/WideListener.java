package testbeans;

import java.util.EventListener;

public interface WideListener extends EventListener {
    void reshaped(WideEvent e);
}
