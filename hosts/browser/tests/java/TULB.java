import netscape.javascript.JSObject;
import netscape.plugin.Plugin;

/** The page's class of the plug-in, as a page ships it: natives only. */
public class TULB extends Plugin {
    public native String GetVimoxServer();
    public native void SetVimoxServer(String value);
    public native String GetWebServerUrl();
    public native void SetWebServerUrl(String value);
    public native String GetWebServerScript();
    public native void SetWebServerScript(String value);
    public native String GetVimoxLibrary();
    public native void SetVimoxLibrary(String value);
    public native String GetVimoxClass();
    public native void SetVimoxClass(String value);
    public native String GetParam1();
    public native void SetParam1(String value);
    public native String GetParam2();
    public native void SetParam2(String value);
    public native String GetParam3();
    public native void SetParam3(String value);
    public native String GetParam4();
    public native void SetParam4(String value);
    public native String GetParam5();
    public native void SetParam5(String value);
    public native String GetParam6();
    public native void SetParam6(String value);
    public native String GetParam7();
    public native void SetParam7(String value);
    public native String GetParam8();
    public native void SetParam8(String value);
    public native String GetParam9();
    public native void SetParam9(String value);
    public native JSObject GetJSObject();
    public native String GetRedirectURL();
    public native String GetRedirectFrame();
    public native String GetRedirectBrowserWindowProperties();

    public void redirectClient() {
        System.out.println("redirectClient " + GetRedirectURL() + " " + GetRedirectFrame());
    }
}
