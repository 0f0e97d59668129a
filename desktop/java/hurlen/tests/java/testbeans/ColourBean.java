package testbeans;

import VIMOXbeans.VIMOXmethodAnswer;
import java.awt.Color;
import java.awt.Dimension;
import java.awt.Font;
import java.awt.Graphics;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CopyOnWriteArrayList;
import javax.swing.JPanel;

/** A Swing test bean: properties of each kind, a click event fired from its own threads, methods with answers. */
public class ColourBean extends JPanel {
    private static final long serialVersionUID = 1L;
    private static final List<Thread> firing = new ArrayList<>();

    private String caption = "";
    private Color accent = Color.BLACK;
    private Font labelFont = new Font("Dialog", Font.PLAIN, 12);
    private int count;
    private int tuning;
    private transient CopyOnWriteArrayList<ClickListener> listeners = new CopyOnWriteArrayList<>();

    public String getCaption() { return caption; }
    public void setCaption(String c) { caption = c; }
    public Color getAccent() { return accent; }
    public void setAccent(Color c) { accent = c; }
    public Font getLabelFont() { return labelFont; }
    public void setLabelFont(Font f) { labelFont = f; }
    public int getCount() { return count; }
    public void setCount(int c) { count = c; }
    public int getTuning() { return tuning; }
    public void setTuning(int t) { tuning = t; }

    @Override
    public Dimension getPreferredSize() { return new Dimension(120, 48); }

    @Override
    public void paint(Graphics g) {
        g.setColor(accent);
        g.fillRect(0, 0, getWidth(), getHeight());
    }

    public void PAINT() {}

    public void useFont(String face) { labelFont = new Font(face, Font.PLAIN, 12); }

    public String describe(String prefix, int n) { return prefix + ":" + n + ":" + caption; }

    public void refuse(int code, String text) { throw new VIMOXmethodAnswer(code, text); }

    public synchronized void addClickListener(ClickListener l) {
        if (listeners == null)
            listeners = new CopyOnWriteArrayList<>();
        listeners.add(l);
    }

    public synchronized void removeClickListener(ClickListener l) {
        if (listeners != null)
            listeners.remove(l);
    }

    /** Fires `times` clicks from a new thread. */
    public void fireClicks(int times, String where) {
        Thread t = new Thread(() -> {
            for (int i = 1; i <= times; ++i) {
                ClickEvent e = new ClickEvent(this, i, where);
                for (ClickListener l : listeners)
                    l.click(e);
            }
        });
        synchronized (firing) {
            firing.add(t);
        }
        t.start();
    }

    /** Waits for every firing thread of every bean of this class. */
    public void awaitFiring() throws InterruptedException {
        List<Thread> threads;
        synchronized (firing) {
            threads = new ArrayList<>(firing);
            firing.clear();
        }
        for (Thread t : threads)
            t.join();
    }
}
