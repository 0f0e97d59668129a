import netscape.plugin.Plugin;

/** The page's script: reads and changes the embedded instance's parameters. */
public class PageScript {
    public static void pageLoaded(Plugin[] plugins) {
        TULB page = (TULB) plugins[0];
        System.out.println("plugins=" + plugins.length);
        System.out.println("server=" + page.GetVimoxServer());
        System.out.println("param2=" + page.GetParam2());
        System.out.println("param3=[" + page.GetParam3() + "]");
        page.SetParam3("k=\u00e9");
        System.out.println("param3=[" + page.GetParam3() + "]");
        page.SetParam2("");
        System.out.println("param2=[" + page.GetParam2() + "]");
        System.out.println("redirect=" + page.GetRedirectURL());
        System.out.println("window=" + page.GetJSObject());
        // An object the browser did not make has no instance behind it.
        System.out.println("stranger=" + new TULB().GetVimoxServer());
        // Natives belong to the browser's thread.
        String[] fromThread = { "none" };
        Thread other = new Thread(() -> {
            try {
                fromThread[0] = "answered " + page.GetVimoxServer();
            } catch (IllegalStateException refused) {
                fromThread[0] = "refused";
            }
        });
        other.start();
        try {
            other.join();
        } catch (InterruptedException interrupted) {
            Thread.currentThread().interrupt();
        }
        System.out.println("other thread=" + fromThread[0]);
        System.out.flush();
    }
}
