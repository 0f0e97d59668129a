#pragma once

// The browser's Java: a real Java virtual machine, loaded at run time from
// an installed JDK or JRE, behind the Java runtime interface that plug-ins
// get from NPN_GetJavaEnv (npapi/vx_jri.h). Without an installed Java the
// browser simply offers none.
//
// One virtual machine per process (Java allows no second one), started on
// first use and never stopped; every call comes from the thread that
// started it. A process that started it ends with _exit (see vxbrowser):
// the machine's threads cannot be stopped.

#include "npapi/vx_jri.h"
#include "vx/win_module.h"

#include <string>
#include <vector>

namespace vx::browser {

class JavaBridge {
public:
    // The running machine, started with the class path (the browser's own
    // classes are added in front) on the first call; null with the reason
    // in `error` when no Java is installed or it does not start. The
    // machine's library is found through JAVA_HOME when set, else
    // /usr/lib/jvm/default-java, else the installation of the "java"
    // program on /usr/bin.
    static JavaBridge* start(const std::vector<std::string>& classPath, std::string& error);
    // The running machine, or null.
    static JavaBridge* running();

    JRIEnv* env();

    // Binds every native method of the class to the plug-in's export
    // "Java_<class>_<method>_stub". False when a method found no stub or
    // has a shape the bridge cannot call (the reason in `error`); the
    // others are bound all the same.
    bool bindNatives(JRIGlobalRef javaClass, HMODULE plugin, std::string& error);

    // A new Java object of the plug-in's class for an instance: its peer
    // field gets a handle-table id of the NPP, its window a page object,
    // and init() is called. Null when it cannot be made.
    jref newPeer(JRIGlobalRef javaClass, NPP instance, const std::string& pageUrl);
    // destroy(), the id withdrawn (the peer field set to 0), the object let go.
    void dropPeer(jref peer);

    // A Java exception left pending outside a Java call (a plug-in threw one
    // into the environment) is cleared; its text, or empty when none.
    std::string takeException();

    // Calls the static method pageLoaded(netscape.plugin.Plugin[]) of the
    // page's script class with the page's plug-in objects. False with the
    // reason when the class or method is missing or the script threw.
    bool runPageScript(const std::string& className, const std::vector<jref>& peers, std::string& error);

private:
    JavaBridge() = default;
};

} // namespace vx::browser
