package demobeans;

import java.awt.Color;
import java.awt.Font;
import javax.swing.BorderFactory;
import javax.swing.JLabel;
import javax.swing.SwingConstants;

/** A label bean whose text the desktop demo sets and reads back. */
public class GreetingBean extends JLabel {
    private static final long serialVersionUID = 1L;

    public GreetingBean() {
        super("bean", SwingConstants.CENTER);
        setOpaque(true);
        setBackground(new Color(255, 248, 220));
        setForeground(new Color(40, 40, 120));
        setFont(new Font(Font.SANS_SERIF, Font.BOLD, 14));
        setBorder(BorderFactory.createLineBorder(new Color(40, 40, 120)));
    }
}
