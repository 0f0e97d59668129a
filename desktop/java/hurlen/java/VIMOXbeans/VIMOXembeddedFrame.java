package VIMOXbeans;

import java.awt.Component;
import java.awt.Container;
import java.awt.Graphics2D;
import java.awt.image.BufferedImage;

/**
 * Stands in for the frame that embeds a bean in the object's window: a
 * lightweight container that knows the window by its id, lays the bean out
 * at the object's size and paints it off screen.
 */
public class VIMOXembeddedFrame extends Container {
    private static final long serialVersionUID = 1L;
    public final int window;

    public VIMOXembeddedFrame(int window) {
        this.window = window;
        setLayout(null);
    }

    public void place(Component bean) {
        removeAll();
        add(bean);
        bean.setBounds(0, 0, getWidth(), getHeight());
    }

    public void fitTo(int width, int height) {
        setSize(width, height);
        for (Component c : getComponents())
            c.setBounds(0, 0, width, height);
        validate();
    }

    /**
     * The bean painted at the frame's size: width, height, then 0xAARRGGBB
     * pixels row by row from the top.
     */
    public int[] render() {
        int w = Math.max(getWidth(), 1), h = Math.max(getHeight(), 1);
        BufferedImage image = new BufferedImage(w, h, BufferedImage.TYPE_INT_ARGB);
        Graphics2D g = image.createGraphics();
        try {
            for (Component c : getComponents())
                c.paint(g);
        } finally {
            g.dispose();
        }
        int[] pixels = image.getRGB(0, 0, w, h, null, 0, w);
        int[] out = new int[pixels.length + 2];
        out[0] = w;
        out[1] = h;
        System.arraycopy(pixels, 0, out, 2, pixels.length);
        return out;
    }
}
