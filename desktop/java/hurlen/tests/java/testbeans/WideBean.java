package testbeans;

import javax.swing.JPanel;

/** A bean with a wide event and an icon. */
public class WideBean extends JPanel {
    private static final long serialVersionUID = 1L;

    public void addWideListener(WideListener l) {}
    public void removeWideListener(WideListener l) {}
}
