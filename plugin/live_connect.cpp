/*
 * Ties a page's Java object to the plug-in instance behind it, in both directions.
 * registerJavaClass looks up the classes and identifiers and publishes them through
 * pluginProcess().java; releaseJavaClass gives the references back. An exported native resolves
 * its Java object to an instance through the peer id and the set of live instances, then mostly
 * works on that instance's stored texts through javaGet, javaSet or javaPrintToStdout, which make
 * no Java calls themselves. The class record and the instance set are process-wide and have no
 * lock, so this code belongs on the browser's message-loop thread.
 */
#include "live_connect.h"

#include "text_conversion.h"

#include "vx/export.h"
#include "vx/handles.h"

#include <memory>
#include <set>
#include <vector>

namespace nptulb {

namespace {

// The class, the method and field identifiers, kept from the first
// registration to NP_Shutdown. Identifiers belong to the Java runtime and
// stay valid while a global reference keeps their class.
struct JavaClasses final : JavaRuntime {
    // Replaced by every successful registration, while env and the identifiers keep the values of
    // the first one.
    const NPNetscapeFuncs* browser = nullptr;
    JRIEnv* env = nullptr;
    JRIGlobalRef tulbClass = nullptr;
    // Stays null when the browser has no netscape/plugin/Plugin class. getPeer is then null too,
    // so instanceOfPeer finds no instance and the natives answer null or do nothing.
    JRIGlobalRef pluginClass = nullptr;
    // Further references handed to the plug-in table, one per registration.
    std::vector<JRIGlobalRef> handedOut;

    JRIMethodID redirectClient = nullptr;
    JRIMethodID tulbConstructor = nullptr;
    JRIFieldID peerField = nullptr;
    JRIFieldID windowField = nullptr;
    JRIMethodID getPeer = nullptr;
    JRIMethodID init = nullptr;
    JRIMethodID destroy = nullptr;
    JRIMethodID isActive = nullptr;
    JRIMethodID getWindow = nullptr;
    JRIMethodID pluginConstructor = nullptr;

    // Goes from the plug-in to Java: the browser's peer object for the instance receives
    // redirectClient(). If the method, the getJavaPeer entry or the peer is missing, the call has
    // no effect and reports nothing.
    void callRedirectClient(NPP instance) override
    {
        if (!env || !redirectClient || !browser || !browser->getJavaPeer)
            return;
        jref peer = browser->getJavaPeer(instance);
        if (!peer)
            return;
        env->functions->CallMethodVoid(env, peer, redirectClient);
        // Nothing of Java waits for an exception raised here.
        if (env->functions->ExceptionOccurred(env))
            env->functions->ExceptionClear(env);
    }
};

// Returns the pointer by reference so that registration can install the record and release can
// null it. Null means that no class is registered.
JavaClasses*& javaClasses()
{
    static JavaClasses* classes = nullptr;
    return classes;
}

// Holds bare addresses and owns none of them; membership decides whether an NPP found through an
// id may be dereferenced.
std::set<NPP>& liveInstances()
{
    static std::set<NPP> instances;
    return instances;
}

// Changes ASCII letters only, whatever the locale; other bytes pass through as they are.
std::string upperCase(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    return text;
}

// The stored text a getter or setter of the given property name reaches.
std::string* parameterOf(PluginInstance& instance, std::string_view property)
{
    if (property == "VimoxServer")
        return &instance.server;
    if (property == "WebServerUrl")
        return &instance.webServerUrl;
    if (property == "WebServerScript")
        return &instance.webServerScript;
    if (property == "VimoxLibrary")
        return &instance.library;
    if (property == "VimoxClass")
        return &instance.className;
    // The digit is the index itself: "Param3" reaches params[3], so params must have an index 9.
    // "Param0" fails the digit test and "Param10" the length test, and both end in null.
    if (property.size() == 6 && property.substr(0, 5) == "Param" && property[5] >= '1' && property[5] <= '9')
        return &instance.params[size_t(property[5] - '0')];
    return nullptr;
}

// The browser's instance behind a Java object: its getPeer() answers the
// id the browser gave it, which must name a live instance of this plug-in.
NPP instanceOfPeer(JRIEnv* env, jref self)
{
    JavaClasses* classes = javaClasses();
    if (!env || !self || !classes || !classes->getPeer)
        return nullptr;
    // This runs Java code, which may raise. The exception is not cleared here, so it is thrown in
    // Java once the native method returns.
    const int32_t id = env->functions->CallMethodInt(env, self, classes->getPeer);
    if (env->functions->ExceptionOccurred(env) || id == 0)
        return nullptr;
    auto* npp = static_cast<NPP>(vxHandleLookup(JRI_PEER_HANDLE_KIND, uint32_t(id)));
    // An id may still resolve although its instance was never entered or is already erased. The
    // set compares the address without reading through it, so this test has to come before any use
    // of npp->pdata.
    if (!npp || !liveInstances().count(npp))
        return nullptr;
    return npp;
}

// Null also when the instance is live but its pdata is not set, so callers need only one test.
PluginData* dataOfPeer(JRIEnv* env, jref self)
{
    NPP npp = instanceOfPeer(env, self);
    return npp ? static_cast<PluginData*>(npp->pdata) : nullptr;
}

jref newString(JRIEnv* env, const std::string& text)
{
    return env->functions->NewStringUTF8(env, text.data(), uint32_t(text.size()));
}

// A null Java string, or one that cannot be copied, becomes empty text; a setter called with null
// therefore clears the stored value. The copy ends at the first zero byte.
std::string stringText(JRIEnv* env, jref string)
{
    char* bytes = string ? env->functions->GetStringUTF8(env, string) : nullptr;
    if (!bytes)
        return std::string();
    std::string text(bytes);
    env->functions->ReleaseStringUTF8(env, bytes);
    return text;
}

// A missing instance is passed on as null, which javaGet turns into no value and this into a Java
// null. A stored but empty parameter comes back as an empty string instead.
jref nativeGet(JRIEnv* env, jref self, std::string_view method)
{
    try {
        PluginData* data = dataOfPeer(env, self);
        const auto value = javaGet(data ? data->instance.get() : nullptr, method);
        return value ? newString(env, *value) : nullptr;
    } catch (...) {
        // Nothing reaches the Java virtual machine; a throw (out of memory) answers no value.
        return nullptr;
    }
}

// Host request 107's steps: the class is stored, the placeholder stops and
// the runtime instance connects again with a new parameter list.
void connectAgain(PluginInstance& instance)
{
    // The converted name lives in this local vector, so the pointer passed below is good only
    // until commProc returns.
    std::vector<qchar> className = qcharsFromUtf8(instance.className);
    commProc(instance.inst, cTULBhostNewClass, reinterpret_cast<qbyte*>(className.data()), 0, &instance, 0, nullptr, 0);
}

void nativeSet(JRIEnv* env, jref self, std::string_view method, jref value)
{
    try {
        PluginData* data = dataOfPeer(env, self);
        if (!data)
            return;
        javaSet(data->instance.get(), method, stringText(env, value), connectAgain);
    } catch (...) {
        // Nothing reaches the Java virtual machine; a throw (out of memory) leaves the value unset.
    }
}

} // namespace

// Each successful call returns a new global reference to the TULB class. Null means that the
// browser lacks an entry, does not identify itself as expected, offers no Java or has no TULB
// class.
JRIGlobalRef registerJavaClass(const NPNetscapeFuncs* browser)
{
    if (!browser || !browser->useragent || !browser->getJavaEnv)
        return nullptr;
    // Asked with a null instance, as the answer concerns the browser and not one plug-in on a
    // page.
    const char* agent = browser->useragent(nullptr);
    // The comparison ignores case: "Mozilla/4.0" becomes "MOZILLA/4.0" and passes.
    if (!agent || upperCase(agent).find("MOZILLA") == std::string::npos)
        return nullptr;
    JRIEnv* env = browser->getJavaEnv();
    if (!env || !env->functions)
        return nullptr;
    const JRIEnvInterface& jri = *env->functions;
    JavaClasses* classes = javaClasses();
    // Lookups run once; later registrations reuse the record until releaseJavaClass deletes it.
    if (!classes) {
        jref tulb = jri.FindClass(env, "TULB");
        if (!tulb) {
            // FindClass leaves nothing pending, so the exception is raised here and is still
            // pending when null is returned.
            jri.ThrowNew(env, "java/lang/ClassNotFoundException", "TULB");
            return nullptr;
        }
        // The unique_ptr owns the record while it is filled, and the shared pointer is set only
        // afterwards, so no other function sees a half-filled record. A method that is not found
        // leaves its identifier null, and the code that calls through one tests it first.
        auto made = std::make_unique<JavaClasses>();
        made->browser = browser;
        made->env = env;
        made->tulbClass = jri.NewGlobalRef(env, tulb);
        made->redirectClient = jri.GetMethodID(env, tulb, "redirectClient", "()V");
        made->tulbConstructor = jri.GetMethodID(env, tulb, "<init>", "()V");
        if (jref plugin = jri.FindClass(env, "netscape/plugin/Plugin")) {
            made->pluginClass = jri.NewGlobalRef(env, plugin);
            made->peerField = jri.GetFieldID(env, plugin, "peer", "I");
            made->windowField = jri.GetFieldID(env, plugin, "window", "Lnetscape/javascript/JSObject;");
            made->getPeer = jri.GetMethodID(env, plugin, "getPeer", "()I");
            made->init = jri.GetMethodID(env, plugin, "init", "()V");
            made->destroy = jri.GetMethodID(env, plugin, "destroy", "()V");
            made->isActive = jri.GetMethodID(env, plugin, "isActive", "()Z");
            made->getWindow = jri.GetMethodID(env, plugin, "getWindow", "()Lnetscape/javascript/JSObject;");
            made->pluginConstructor = jri.GetMethodID(env, plugin, "<init>", "()V");
        }
        classes = made.release();
        javaClasses() = classes;
    }
    classes->browser = browser;
    pluginProcess().java = classes;
    // The record's own reference is never given out; a fresh one is made from it. After two
    // registrations there are three references to the class: the record's and two in handedOut.
    JRIGlobalRef handed = jri.NewGlobalRef(env, jri.GetGlobalRef(env, classes->tulbClass));
    classes->handedOut.push_back(handed);
    return handed;
}

// Needs the Java environment still working, because each reference is disposed through it.
// Afterwards the identifiers are gone with the record, and a later registration looks everything
// up again.
void releaseJavaClass()
{
    JavaClasses* classes = javaClasses();
    if (!classes)
        return;
    if (JRIEnv* env = classes->env) {
        for (JRIGlobalRef reference : classes->handedOut)
            env->functions->DisposeGlobalRef(env, reference);
        if (classes->tulbClass)
            env->functions->DisposeGlobalRef(env, classes->tulbClass);
        if (classes->pluginClass)
            env->functions->DisposeGlobalRef(env, classes->pluginClass);
    }
    // Must precede the delete, or the process record would keep a dangling pointer. A different
    // runtime installed there is left in place.
    if (pluginProcess().java == classes)
        pluginProcess().java = nullptr;
    delete classes;
    javaClasses() = nullptr;
}

// Until this is called, the natives treat the instance's Java object as having no instance. Adding
// the same one twice has no further effect.
void javaInstanceCreated(NPP instance)
{
    liveInstances().insert(instance);
}

// Has to run before the instance's record or data is freed: from here on instanceOfPeer rejects
// it, even if its id still resolves.
void javaInstanceDestroyed(NPP instance)
{
    liveInstances().erase(instance);
}

std::optional<std::string> javaGet(const PluginInstance* instance, std::string_view method)
{
    if (!instance)
        return std::nullopt;
    // The redirect values are matched before the general "Get" path because parameterOf does not
    // know them. Empty means no redirect value here and gives nullopt, whereas an empty parameter
    // is returned as empty text.
    if (method == "GetRedirectURL")
        return instance->redirectUrl.empty() ? std::nullopt : std::optional<std::string>(instance->redirectUrl);
    if (method == "GetRedirectFrame")
        return instance->redirectFrame.empty() ? std::nullopt : std::optional<std::string>(instance->redirectFrame);
    if (method == "GetRedirectBrowserWindowProperties")
        return instance->redirectProperties.empty() ? std::nullopt
                                                    : std::optional<std::string>(instance->redirectProperties);
    // substr on a shorter name just yields less text, so the test fails without a throw, and past
    // it substr(3) is in range. "GetParam2" leaves "Param2", which reaches params[2].
    if (method.substr(0, 3) != "Get")
        return std::nullopt;
    // The const_cast lets getters and setters share parameterOf; the text is only read here.
    std::string* stored = parameterOf(const_cast<PluginInstance&>(*instance), method.substr(3));
    if (!stored)
        return std::nullopt;
    return *stored;
}

// True means that the text was stored, whether or not a reconnect followed; an unknown name
// changes nothing and gives false.
bool javaSet(PluginInstance* instance, std::string_view method, std::string_view value,
    const std::function<void(PluginInstance&)>& reconnect)
{
    if (!instance || method.substr(0, 3) != "Set")
        return false;
    std::string* stored = parameterOf(*instance, method.substr(3));
    if (!stored)
        return false;
    // Stored before the reconnect, since connectAgain reads the class name from the instance.
    stored->assign(value);
    // Only a new class on an instance that has its inst takes effect at once. The other setters,
    // or a class set earlier than that, just leave the text for later use.
    if (method == "SetVimoxClass" && instance->inst) {
        instance->paintPlaceholder = false;
        if (reconnect)
            reconnect(*instance);
    }
    return true;
}

// Replaces the earlier text rather than appending to it. The text is kept even when no window is
// attached; only the new set-up is skipped.
void javaPrintToStdout(PluginData* data, std::string_view text, const std::function<void(PluginData&)>& setUpAgain)
{
    if (!data)
        return;
    data->text.assign(text);
    if (data->subclassed && setUpAgain)
        setUpAgain(*data);
}

} // namespace nptulb

using namespace nptulb;

// The exported natives: for each method M, native_TULB_M does the work and
// Java_TULB_M_stub unpacks the argument frame for it. No exception leaves
// them; a missing instance gives null or does nothing.
#define VX_TULB_GETTER(M)                                                                                              \
    extern "C" VX_EXPORT jref native_TULB_##M(JRIEnv* env, jref self)                                                  \
    {                                                                                                                  \
        return nativeGet(env, self, #M);                                                                               \
    }                                                                                                                  \
    extern "C" VX_EXPORT void Java_TULB_##M##_stub(JRIEnv* env, JRIValue* frame)                                       \
    {                                                                                                                  \
        if (frame)                                                                                                     \
            frame[0].l = native_TULB_##M(env, frame[0].l);                                                             \
    }
// The value is read from frame[1], so the frame needs two slots; nothing is written back, as a
// setter has no result.
#define VX_TULB_SETTER(M)                                                                                              \
    extern "C" VX_EXPORT void native_TULB_##M(JRIEnv* env, jref self, jref value)                                      \
    {                                                                                                                  \
        nativeSet(env, self, #M, value);                                                                               \
    }                                                                                                                  \
    extern "C" VX_EXPORT void Java_TULB_##M##_stub(JRIEnv* env, JRIValue* frame)                                       \
    {                                                                                                                  \
        if (frame)                                                                                                     \
            native_TULB_##M(env, frame[0].l, frame[1].l);                                                              \
    }

// The name serves as both symbol and text: GetParam1 makes native_TULB_GetParam1 and
// Java_TULB_GetParam1_stub and passes "GetParam1" to javaGet. A new property therefore needs its
// lines here and a matching name in parameterOf.
VX_TULB_GETTER(GetVimoxServer)
VX_TULB_GETTER(GetWebServerUrl)
VX_TULB_GETTER(GetWebServerScript)
VX_TULB_GETTER(GetVimoxLibrary)
VX_TULB_GETTER(GetVimoxClass)
VX_TULB_GETTER(GetParam1)
VX_TULB_GETTER(GetParam2)
VX_TULB_GETTER(GetParam3)
VX_TULB_GETTER(GetParam4)
VX_TULB_GETTER(GetParam5)
VX_TULB_GETTER(GetParam6)
VX_TULB_GETTER(GetParam7)
VX_TULB_GETTER(GetParam8)
VX_TULB_GETTER(GetParam9)
VX_TULB_GETTER(GetRedirectURL)
VX_TULB_GETTER(GetRedirectFrame)
VX_TULB_GETTER(GetRedirectBrowserWindowProperties)
VX_TULB_SETTER(SetVimoxServer)
VX_TULB_SETTER(SetWebServerUrl)
VX_TULB_SETTER(SetWebServerScript)
VX_TULB_SETTER(SetVimoxLibrary)
VX_TULB_SETTER(SetVimoxClass)
VX_TULB_SETTER(SetParam1)
VX_TULB_SETTER(SetParam2)
VX_TULB_SETTER(SetParam3)
VX_TULB_SETTER(SetParam4)
VX_TULB_SETTER(SetParam5)
VX_TULB_SETTER(SetParam6)
VX_TULB_SETTER(SetParam7)
VX_TULB_SETTER(SetParam8)
VX_TULB_SETTER(SetParam9)

extern "C" VX_EXPORT jref native_TULB_GetJSObject(JRIEnv* env, jref self)
{
    try {
        // Only the NPP is needed, so an instance without pdata is accepted here, unlike in the
        // getters and setters.
        NPP npp = instanceOfPeer(env, self);
        JavaClasses* classes = javaClasses();
        const NPNetscapeFuncs* browser = classes ? classes->browser : nullptr;
        // A null class record makes browser null, so the test of browser must stay ahead of
        // classes->getWindow.
        if (!npp || !browser || !browser->getJavaPeer || !classes->getWindow)
            return nullptr;
        // getWindow is called on the object the browser holds for the instance, not on self. An
        // exception from it stays pending for Java.
        jref peer = browser->getJavaPeer(npp);
        return peer ? env->functions->CallMethodObject(env, peer, classes->getWindow) : nullptr;
    } catch (...) {
        // Nothing reaches the Java virtual machine; a throw (out of memory) gives no page object.
        return nullptr;
    }
}

extern "C" VX_EXPORT void Java_TULB_GetJSObject_stub(JRIEnv* env, JRIValue* frame)
{
    if (frame)
        frame[0].l = native_TULB_GetJSObject(env, frame[0].l);
}

// The page's text for the instance; the window is set up again on the
// instance's current window and repainted.
extern "C" VX_EXPORT void native_VIMOX_printToStdout(JRIEnv* env, jref self, jref string)
{
    try {
        PluginData* data = dataOfPeer(env, self);
        if (!data)
            return;
        // Runs only when a window is attached. The handle is copied first because attachWindow and
        // the repaint need it after detachWindow.
        javaPrintToStdout(data, stringText(env, string), [](PluginData& current) {
            HWND window = current.subclassed;
            detachWindow(current);
            if (current.instance)
                attachWindow(current, window);
            // The null rectangle marks the whole client area and TRUE has its background erased;
            // UpdateWindow then paints at once instead of waiting for the message loop.
            InvalidateRect(window, nullptr, TRUE);
            UpdateWindow(window);
        });
    } catch (...) {
        // Nothing reaches the Java virtual machine; a throw (out of memory) leaves the text unshown.
    }
}
