package vimox.browser;

import netscape.javascript.JSException;
import netscape.javascript.JSObject;

/**
 * A script object of the page, as the browser hands it to Java (the window
 * of a plug-in's page). The browser stand-in runs no scripts: the object
 * only names what it stands for, and every script operation fails.
 */
public final class PageObject extends JSObject {
    private final String description;

    public PageObject(String description) {
        this.description = description;
    }

    @Override
    public String toString() {
        return description;
    }

    private static JSException noScripts() {
        return new JSException("this browser runs no scripts");
    }

    @Override
    public Object call(String methodName, Object... args) {
        throw noScripts();
    }

    @Override
    public Object eval(String s) {
        throw noScripts();
    }

    @Override
    public Object getMember(String name) {
        throw noScripts();
    }

    @Override
    public void setMember(String name, Object value) {
        throw noScripts();
    }

    @Override
    public void removeMember(String name) {
        throw noScripts();
    }

    @Override
    public Object getSlot(int index) {
        throw noScripts();
    }

    @Override
    public void setSlot(int index, Object value) {
        throw noScripts();
    }
}
