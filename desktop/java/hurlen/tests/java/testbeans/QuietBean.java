package testbeans;

import javax.swing.JLabel;

/** A bean without events. */
public class QuietBean extends JLabel {
    private static final long serialVersionUID = 1L;

    public QuietBean() { super("quiet"); }
}
