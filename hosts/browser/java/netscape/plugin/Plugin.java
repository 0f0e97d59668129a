package netscape.plugin;

import netscape.javascript.JSObject;

/**
 * The Java side of an embedded plug-in instance. The browser makes one for
 * each instance of a plug-in that names a Java class (a subclass of this
 * one), sets its fields and calls init(); destroy() comes when the instance
 * goes. The peer is the browser's id of the instance, never an address; 0
 * once the instance is gone.
 */
public class Plugin {
    int peer;
    JSObject window;

    public Plugin() {
    }

    public int getPeer() {
        return peer;
    }

    public void init() {
    }

    public void destroy() {
    }

    public boolean isActive() {
        return peer != 0;
    }

    public JSObject getWindow() {
        return window;
    }
}
