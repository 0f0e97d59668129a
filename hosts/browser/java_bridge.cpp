/*
 * Runs one Java virtual machine inside the process and lets plug-ins work with it through a small
 * table of functions laid over JNI. JavaBridge::start() has to succeed first; then bindNatives()
 * ties a class's native methods to stubs found in a plug-in, newPeer() makes the Java object for a
 * plug-in instance, runPageScript() passes such objects to a page's class, and dropPeer() ends
 * them. A call from Java lands in a slot function, which finds the stub by its slot number and
 * passes arguments and result through one frame. The machine, the slot table and the interface are
 * shared by the whole process.
 */
#include "java_bridge.h"

#include "page_parameters.h"

#include "vx/handles.h"
#include "vxhost/host_messages.h"
#include "vxhost/installed_java.h"

#include <jni.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <thread>
#include <utility>

namespace vx::browser {

namespace {

namespace fs = std::filesystem;

// Null until a machine has started; jni() and JavaBridge::running() take null as "no Java".
JavaVM* g_machine = nullptr;
// The thread that started the machine: the browser's loop thread, the only
// one on which plug-in natives run.
std::thread::id g_loopThread;

// The JNI environment of the calling thread. GetEnv does not attach a thread, so one the machine
// does not know gets null here, and the interface functions below then do nothing or answer null
// or 0.
JNIEnv* jni()
{
    JNIEnv* env = nullptr;
    if (!g_machine || g_machine->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_8) != JNI_OK)
        return nullptr;
    return env;
}

// A failed lookup leaves an exception pending in Java; the interface
// answers null instead.
template <typename T> T clearedOnFailure(JNIEnv* env, T value)
{
    // The argument was evaluated before this call, so an exception pending now comes from that
    // lookup (or was there before it). It has to go, because few JNI functions may be called while
    // one is pending.
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        return T {};
    }
    return value;
}

// ---------------------------------------------------------------- the interface over JNI

jref findClass(JRIEnv*, const char* name)
{
    JNIEnv* env = jni();
    return env && name ? clearedOnFailure<jref>(env, env->FindClass(name)) : nullptr;
}

// The exception is left pending and takes effect when control returns to Java; the C++ code after
// this call still runs.
void throwNew(JRIEnv*, const char* exceptionClass, const char* message)
{
    JNIEnv* env = jni();
    if (!env || !exceptionClass)
        return;
    jclass found = env->FindClass(exceptionClass);
    if (!found) {
        // The failed FindClass left its own exception pending, which would block the second
        // lookup. An unknown class name thus still gives the caller an exception, a
        // RuntimeException with the same message.
        env->ExceptionClear();
        found = env->FindClass("java/lang/RuntimeException");
    }
    if (found)
        env->ThrowNew(found, message ? message : "");
}

uint8_t exceptionOccurred(JRIEnv*)
{
    JNIEnv* env = jni();
    return env && env->ExceptionCheck() ? 1 : 0;
}

void exceptionClear(JRIEnv*)
{
    if (JNIEnv* env = jni())
        env->ExceptionClear();
}

JRIGlobalRef newGlobalRef(JRIEnv*, jref object)
{
    JNIEnv* env = jni();
    return env && object ? env->NewGlobalRef(static_cast<jobject>(object)) : nullptr;
}

void disposeGlobalRef(JRIEnv*, JRIGlobalRef reference)
{
    JNIEnv* env = jni();
    if (env && reference)
        env->DeleteGlobalRef(static_cast<jobject>(reference));
}

// A JNI global reference can itself be used as an object, so no local one is made. The result
// lasts exactly as long as the global reference does.
jref getGlobalRef(JRIEnv*, JRIGlobalRef reference)
{
    return reference;
}

JRIMethodID getMethodID(JRIEnv*, jref clazz, const char* name, const char* signature)
{
    JNIEnv* env = jni();
    if (!env || !clazz || !name || !signature)
        return nullptr;
    jmethodID method = clearedOnFailure(env, env->GetMethodID(static_cast<jclass>(clazz), name, signature));
    // The ID is only cast to the interface's own type; the callMethod functions cast it back.
    return reinterpret_cast<JRIMethodID>(method);
}

JRIFieldID getFieldID(JRIEnv*, jref clazz, const char* name, const char* signature)
{
    JNIEnv* env = jni();
    if (!env || !clazz || !name || !signature)
        return nullptr;
    jfieldID field = clearedOnFailure(env, env->GetFieldID(static_cast<jclass>(clazz), name, signature));
    return reinterpret_cast<JRIFieldID>(field);
}

// The three call functions pass no arguments, so the ID must belong to a method without
// parameters. An exception thrown by the method stays pending for exceptionOccurred() to report.
void callMethodVoid(JRIEnv*, jref object, JRIMethodID method)
{
    JNIEnv* env = jni();
    if (env && object && method)
        env->CallVoidMethod(static_cast<jobject>(object), reinterpret_cast<jmethodID>(method));
}

int32_t callMethodInt(JRIEnv*, jref object, JRIMethodID method)
{
    JNIEnv* env = jni();
    // 0 is also a valid result of the method, so it does not by itself tell the caller that the
    // call was not made.
    if (!env || !object || !method)
        return 0;
    return env->CallIntMethod(static_cast<jobject>(object), reinterpret_cast<jmethodID>(method));
}

jref callMethodObject(JRIEnv*, jref object, JRIMethodID method)
{
    JNIEnv* env = jni();
    if (!env || !object || !method)
        return nullptr;
    return env->CallObjectMethod(static_cast<jobject>(object), reinterpret_cast<jmethodID>(method));
}

// Goes through UTF-16 because JNI's NewStringUTF expects a modified UTF-8, in which zero
// characters and characters above U+FFFF are written differently. The length counts UTF-16 units:
// U+1F600 is four bytes in UTF-8 and counts as 2 here.
jstring javaString(JNIEnv* env, std::string_view utf8)
{
    const std::u16string text = utf8ToUtf16(utf8);
    return env->NewString(reinterpret_cast<const jchar*>(text.data()), jsize(text.size()));
}

// GetStringRegion copies into our own buffer, so there is nothing to release afterwards. The
// string must not be null.
std::string utf8Of(JNIEnv* env, jstring string)
{
    const jsize length = env->GetStringLength(string);
    std::u16string text(size_t(length), u'\0');
    env->GetStringRegion(string, 0, length, reinterpret_cast<jchar*>(text.data()));
    return utf16ToUtf8(text);
}

jref newStringUTF8(JRIEnv*, const char* bytes, uint32_t length)
{
    JNIEnv* env = jni();
    // Null bytes are accepted with length 0 and give an empty string. The length is in bytes and
    // no terminating zero is needed.
    if (!env || (!bytes && length))
        return nullptr;
    try {
        return javaString(env, std::string_view(bytes ? bytes : "", length));
    } catch (...) {
        // Nothing reaches the plug-in; a throw (out of memory) gives no string.
        return nullptr;
    }
}

// The copy belongs to the plug-in, which gives it back through releaseStringUTF8(); that keeps
// malloc and free in the same C library. Null means no string, no Java on this thread, or no
// memory.
char* getStringUTF8(JRIEnv*, jref string)
{
    JNIEnv* env = jni();
    if (!env || !string)
        return nullptr;
    try {
        const std::string text = utf8Of(env, static_cast<jstring>(string));
        // One byte more than the text, for the terminating zero that c_str() supplies.
        auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
        if (copy)
            std::memcpy(copy, text.c_str(), text.size() + 1);
        return copy;
    } catch (...) {
        // Nothing reaches the plug-in; a throw (out of memory) gives no copy.
        return nullptr;
    }
}

void releaseStringUTF8(JRIEnv*, char* bytes)
{
    std::free(bytes);
}

// Filled by position, so the order here must be the member order of JRIEnvInterface. Two entries
// of the same type, such as callMethodVoid and another of that shape, could be swapped without an
// error from the compiler.
const JRIEnvInterface g_functions = {
    findClass,
    throwNew,
    exceptionOccurred,
    exceptionClear,
    newGlobalRef,
    disposeGlobalRef,
    getGlobalRef,
    getMethodID,
    getFieldID,
    callMethodVoid,
    callMethodInt,
    callMethodObject,
    newStringUTF8,
    getStringUTF8,
    releaseStringUTF8,
};

// One interface object serves every caller. It holds no thread's JNIEnv; the functions ignore
// their JRIEnv argument and ask jni() instead.
JRIEnv g_env { &g_functions };

// ---------------------------------------------------------------- native methods

// Java calls a native method through a function of its own; each bound
// method gets a slot, and the slot's functions hand the frame to the
// plug-in's stub. The four shapes are the ones a plug-in class uses:
// no argument or one object, no result or an object.
constexpr size_t kNativeSlots = 128;
// Indexed by slot number; an entry is set before its slot's function is registered with Java.
std::array<JRINativeStub, kNativeSlots> g_stubs {};
// Slots 0 up to this number are taken. It only grows, so the 128 slots are shared by the classes
// bound during the life of the process.
size_t g_usedSlots = 0;

// A plug-in's instance state belongs to the loop thread; a Java thread of
// the page's own gets an exception instead of a call into the plug-in.
bool onLoopThread(JNIEnv* env)
{
    // On false an exception is pending, so the slot functions return at once without touching the
    // stub; Java ignores the null they return and throws.
    if (std::this_thread::get_id() == g_loopThread)
        return true;
    if (jclass type = env->FindClass("java/lang/IllegalStateException"))
        env->ThrowNew(type, "plug-in natives run only on the browser's thread");
    return false;
}

// JNI does not tell a native function which method was called, so the slot number is compiled into
// the function as N. frame[0] carries the object in and the result out; the stub overwrites it.
template <size_t N> jobject objectNoArgument(JNIEnv* env, jobject self)
{
    if (!onLoopThread(env))
        return nullptr;
    JRIValue frame[2] {};
    frame[0].l = self;
    g_stubs[N](&g_env, frame);
    return static_cast<jobject>(frame[0].l);
}

template <size_t N> void voidNoArgument(JNIEnv* env, jobject self)
{
    if (!onLoopThread(env))
        return;
    JRIValue frame[2] {};
    frame[0].l = self;
    g_stubs[N](&g_env, frame);
}

template <size_t N> jobject objectOneArgument(JNIEnv* env, jobject self, jobject argument)
{
    if (!onLoopThread(env))
        return nullptr;
    JRIValue frame[2] {};
    frame[0].l = self;
    // Arguments follow the object: frame[1] is the method's single argument, and frame[0] again
    // takes the result.
    frame[1].l = argument;
    g_stubs[N](&g_env, frame);
    return static_cast<jobject>(frame[0].l);
}

template <size_t N> void voidOneArgument(JNIEnv* env, jobject self, jobject argument)
{
    if (!onLoopThread(env))
        return;
    JRIValue frame[2] {};
    frame[0].l = self;
    frame[1].l = argument;
    g_stubs[N](&g_env, frame);
}

// The entry points of one slot, as untyped pointers because JNINativeMethod takes them so.
// bindNatives() picks the one whose C++ signature matches the Java method; a wrong pick would
// misread the arguments.
struct SlotFunctions {
    void* objectNoArgument;
    void* voidNoArgument;
    void* objectOneArgument;
    void* voidOneArgument;
};

// Expands to one SlotFunctions for each N. With 128 slots this makes 4 * 128 = 512 separate
// functions, so raising kNativeSlots adds code as well as table space.
template <size_t... N> std::array<SlotFunctions, sizeof...(N)> slotTable(std::index_sequence<N...>)
{
    return { SlotFunctions { reinterpret_cast<void*>(&objectNoArgument<N>), reinterpret_cast<void*>(&voidNoArgument<N>),
        reinterpret_cast<void*>(&objectOneArgument<N>), reinterpret_cast<void*>(&voidOneArgument<N>) }... };
}

const std::array<SlotFunctions, kNativeSlots>& slots()
{
    // Built on the first call and kept, so references into it stay valid.
    static const auto table = slotTable(std::make_index_sequence<kNativeSlots>());
    return table;
}

// The type descriptor of a java.lang.Class ("V", "Ljava/lang/String;").
std::string descriptorOf(JNIEnv* env, jobject type)
{
    jclass classClass = env->FindClass("java/lang/Class");
    jmethodID getName = env->GetMethodID(classClass, "getName", "()Ljava/lang/String;");
    jmethodID isPrimitive = env->GetMethodID(classClass, "isPrimitive", "()Z");
    std::string name = utf8Of(env, static_cast<jstring>(env->CallObjectMethod(type, getName)));
    // Class.getName gives a primitive its keyword, "int", where a descriptor needs a letter, "I".
    if (env->CallBooleanMethod(type, isPrimitive)) {
        static const std::pair<const char*, const char*> primitives[]
            = { { "void", "V" }, { "int", "I" }, { "boolean", "Z" }, { "long", "J" }, { "byte", "B" }, { "char", "C" },
                  { "short", "S" }, { "float", "F" }, { "double", "D" } };
        for (const auto& [javaName, code] : primitives) {
            if (name == javaName)
                return code;
        }
        // Neither 'L' nor '[' nor "V", so bindNatives() counts the method as not callable.
        return "?";
    }
    for (char& c : name) {
        if (c == '.')
            c = '/';
    }
    // For arrays getName already has descriptor form: "[Ljava.lang.String;" needs only its dots
    // replaced, and int[] is "[I". A plain class is wrapped, so java.lang.String becomes
    // "Ljava/lang/String;".
    return name[0] == '[' ? name : "L" + name + ";";
}

// The folder of the running program, through Linux's /proc. If the link cannot be read the path is
// empty, and names joined to it are relative to the current folder.
fs::path ownFolder()
{
    std::error_code ignored;
    return fs::read_symlink("/proc/self/exe", ignored).parent_path();
}

} // namespace

// Starts the machine on the first call and gives the outcome of that call from then on. The class
// path of a later call is not looked at, so the first caller must pass everything the page needs.
// The calling thread becomes the loop thread.
JavaBridge* JavaBridge::start(const std::vector<std::string>& classPath, std::string& error)
{
    static JavaBridge* bridge = nullptr;
    static bool tried = false;
    static std::string failure;
    // A failure is kept as well: later calls get the same message and no second attempt is made.
    if (tried) {
        if (!bridge)
            error = failure;
        return bridge;
    }
    tried = true;
    const fs::path home = vxhost::installedJavaHome();
    const fs::path library = vxhost::installedJavaMachine();
    // The library stays loaded, since the machine's code runs from it.
    void* handle = home.empty() ? nullptr : dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        failure = "no Java runtime found (" + (home.empty() ? std::string("set JAVA_HOME") : library.string()) + ")";
        error = failure;
        return nullptr;
    }
    using CreateFunction = jint (*)(JavaVM**, void**, void*);
    auto create = reinterpret_cast<CreateFunction>(dlsym(handle, "JNI_CreateJavaVM"));
    if (!create) {
        failure = library.string() + " has no JNI_CreateJavaVM";
        error = failure;
        return nullptr;
    }
    // Beside the program in a build, in share/vimox/ of an installed tree.
    std::error_code missing;
    // The error_code overload keeps exists() from throwing; an error counts as "not there" and
    // leads to the installed path.
    fs::path classes = ownFolder() / "vxbrowser.jar";
    if (!fs::exists(classes, missing))
        classes = ownFolder().parent_path() / "share" / "vimox" / "vxbrowser.jar";
    std::string path = classes.string();
    // The browser's own jar comes first, and Java takes the first match, so an entry of the page
    // cannot replace its classes. For one entry the result looks like
    // "/app/vxbrowser.jar:/page/classes".
    for (const std::string& entry : classPath)
        path += ":" + entry;
    std::string classPathOption = "-Djava.class.path=" + path;
    // -Xrs: the machine leaves SIGINT, SIGTERM and SIGQUIT to the program.
    std::string reduceSignals = "-Xrs";
    // The options only point into classPathOption and reduceSignals, so both strings must live
    // until create() returns.
    JavaVMOption options[2] {};
    options[0].optionString = classPathOption.data();
    options[1].optionString = reduceSignals.data();
    JavaVMInitArgs arguments {};
    arguments.version = JNI_VERSION_1_8;
    arguments.nOptions = 2;
    arguments.options = options;
    // An option the machine does not know makes the start fail instead of being skipped.
    arguments.ignoreUnrecognized = JNI_FALSE;
    JNIEnv* env = nullptr;
    if (create(&g_machine, reinterpret_cast<void**>(&env), &arguments) != JNI_OK) {
        // Keeps jni() and running() from using whatever a failed create() left in the pointer.
        g_machine = nullptr;
        failure = "the Java virtual machine of " + library.string() + " did not start";
        error = failure;
        return nullptr;
    }
    // Creating the machine attached this thread to it, so jni() works here without a further step.
    g_loopThread = std::this_thread::get_id();
    bridge = new JavaBridge();
    return bridge;
}

JavaBridge* JavaBridge::running()
{
    std::string ignored;
    // A machine exists only after start() has run, so this call returns the kept bridge and the
    // empty class path is not used.
    return g_machine ? start({}, ignored) : nullptr;
}

JRIEnv* JavaBridge::env()
{
    return &g_env;
}

// Finds the class's native methods by Java reflection and registers a slot function for each one
// that has a usable shape and a stub. A method that cannot be bound is added to error and the loop
// goes on, so false can still mean that some methods were bound.
bool JavaBridge::bindNatives(JRIGlobalRef javaClass, HMODULE plugin, std::string& error)
{
    JNIEnv* env = jni();
    // The local references made below are released together by PopLocalFrame at the end, so the
    // loop does not delete them one by one.
    if (!env || !javaClass || env->PushLocalFrame(512) != JNI_OK) {
        error = "no Java environment";
        return false;
    }
    auto* type = static_cast<jclass>(javaClass);
    jclass classClass = env->FindClass("java/lang/Class");
    jclass methodClass = env->FindClass("java/lang/reflect/Method");
    jmethodID getDeclaredMethods = env->GetMethodID(classClass, "getDeclaredMethods", "()[Ljava/lang/reflect/Method;");
    jmethodID getClassName = env->GetMethodID(classClass, "getName", "()Ljava/lang/String;");
    jmethodID getName = env->GetMethodID(methodClass, "getName", "()Ljava/lang/String;");
    jmethodID getModifiers = env->GetMethodID(methodClass, "getModifiers", "()I");
    jmethodID getParameterTypes = env->GetMethodID(methodClass, "getParameterTypes", "()[Ljava/lang/Class;");
    jmethodID getReturnType = env->GetMethodID(methodClass, "getReturnType", "()Ljava/lang/Class;");
    constexpr jint kNative = 0x100; // java.lang.reflect.Modifier.NATIVE

    std::string className = utf8Of(env, static_cast<jstring>(env->CallObjectMethod(type, getClassName)));
    // Stub names use underscores for dots: method play of class demo.Player is looked up as
    // "Java_demo_Player_play_stub". The signature is not part of the name, so overloads of one
    // method share a stub.
    for (char& c : className) {
        if (c == '.')
            c = '_';
    }
    auto* methods = static_cast<jobjectArray>(env->CallObjectMethod(type, getDeclaredMethods));
    const jsize count = methods ? env->GetArrayLength(methods) : 0;
    bool all = true;
    // A pending exception ends the loop; it is reported and cleared after it.
    for (jsize i = 0; i < count && !env->ExceptionCheck(); ++i) {
        jobject method = env->GetObjectArrayElement(methods, i);
        if ((env->CallIntMethod(method, getModifiers) & kNative) == 0)
            continue;
        const std::string name = utf8Of(env, static_cast<jstring>(env->CallObjectMethod(method, getName)));
        auto* parameters = static_cast<jobjectArray>(env->CallObjectMethod(method, getParameterTypes));
        std::string signature = "(";
        bool callable = true;
        const jsize parameterCount = env->GetArrayLength(parameters);
        for (jsize k = 0; k < parameterCount; ++k) {
            const std::string descriptor = descriptorOf(env, env->GetObjectArrayElement(parameters, k));
            // Only objects and arrays fit the jobject parameter of the slot functions; a primitive
            // argument rules the method out.
            callable = callable && (descriptor[0] == 'L' || descriptor[0] == '[');
            signature += descriptor;
        }
        const std::string result = descriptorOf(env, env->CallObjectMethod(method, getReturnType));
        signature.append(")").append(result);
        // A method "String find(Object)" has the signature
        // "(Ljava/lang/Object;)Ljava/lang/String;" and passes. "int size()" gives "()I" and is
        // reported, as is a method with two parameters.
        callable = callable && parameterCount <= 1 && (result == "V" || result[0] == 'L' || result[0] == '[');
        std::string stubName = "Java_";
        stubName.append(className).append("_").append(name).append("_stub");
        auto stub = reinterpret_cast<JRINativeStub>(GetProcAddress(plugin, stubName.c_str()));
        // The messages below test in this order, so a method with an unusable shape is reported
        // for that even when its stub is missing too.
        if (!callable || !stub || g_usedSlots == kNativeSlots) {
            error.append(error.empty() ? "" : "; ").append(className).append(".").append(name).append(signature);
            if (!callable)
                error += ": not a shape the browser calls";
            else if (!stub)
                error.append(": no ").append(stubName);
            else
                error += ": too many natives";
            all = false;
            continue;
        }
        const size_t slot = g_usedSlots++;
        // The stub must be in place before RegisterNatives, as Java may call the method from then
        // on.
        g_stubs[slot] = stub;
        const SlotFunctions& functions = slots()[slot];
        void* entry = result == "V" ? (parameterCount == 0 ? functions.voidNoArgument : functions.voidOneArgument)
                                    : (parameterCount == 0 ? functions.objectNoArgument : functions.objectOneArgument);
        // JNI declares these fields as char* in some headers; the casts are for that, and name and
        // signature outlive the call.
        JNINativeMethod native { const_cast<char*>(name.c_str()), const_cast<char*>(signature.c_str()), entry };
        if (env->RegisterNatives(type, &native, 1) != JNI_OK) {
            env->ExceptionClear();
            error.append(error.empty() ? "" : "; ")
                .append(className)
                .append(".")
                .append(name)
                .append(": not registered");
            all = false;
        }
    }
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        error += (error.empty() ? "" : "; ") + std::string("the class could not be read");
        all = false;
    }
    env->PopLocalFrame(nullptr);
    return all;
}

// Makes the Java object for a plug-in instance and returns a global reference, which the caller
// ends with dropPeer(). Null means that a member is missing, the handle could not be registered,
// or Java threw; nothing stays registered then.
jref JavaBridge::newPeer(JRIGlobalRef javaClass, NPP instance, const std::string& pageUrl)
{
    JNIEnv* env = jni();
    if (!env || !javaClass || !instance || env->PushLocalFrame(16) != JNI_OK)
        return nullptr;
    auto* type = static_cast<jclass>(javaClass);
    jobject made = nullptr;
    // Each lookup runs only if the one before it succeeded, so no JNI call is made with an
    // exception pending. A non-null pageObjectConstructor therefore proves that the whole chain
    // was found.
    jmethodID constructor = env->GetMethodID(type, "<init>", "()V");
    jfieldID peerField = constructor ? env->GetFieldID(type, "peer", "I") : nullptr;
    jfieldID windowField = peerField ? env->GetFieldID(type, "window", "Lnetscape/javascript/JSObject;") : nullptr;
    jmethodID init = windowField ? env->GetMethodID(type, "init", "()V") : nullptr;
    jclass pageObject = init ? env->FindClass("vimox/browser/PageObject") : nullptr;
    jmethodID pageObjectConstructor
        = pageObject ? env->GetMethodID(pageObject, "<init>", "(Ljava/lang/String;)V") : nullptr;
    jobject object = pageObjectConstructor ? env->NewObject(type, constructor) : nullptr;
    if (object && !env->ExceptionCheck()) {
        // Java keeps a number in an int field in place of the instance's pointer, which might not
        // fit in 32 bits. An id of 0 means that registering failed.
        const uint32_t id = vxHandleRegister(JRI_PEER_HANDLE_KIND, instance);
        jobject window = env->NewObject(pageObject, pageObjectConstructor, javaString(env, "window of " + pageUrl));
        if (id != 0 && window && !env->ExceptionCheck()) {
            // Both fields are set before init(), so code that init() runs already finds the peer
            // and the window.
            env->SetIntField(object, peerField, jint(id));
            env->SetObjectField(object, windowField, window);
            env->CallVoidMethod(object, init);
            if (!env->ExceptionCheck()) {
                // The local reference ends with PopLocalFrame below; the global one outlives it.
                made = env->NewGlobalRef(object);
            } else {
                env->ExceptionDescribe();
                env->ExceptionClear();
            }
        }
        if (!made && id != 0) {
            // The field is cleared along with the handle, so an object that Java code may still
            // hold does not keep an id that is no longer registered.
            env->SetIntField(object, peerField, 0);
            vxHandleUnregister(JRI_PEER_HANDLE_KIND, id);
        }
    }
    env->ExceptionClear();
    env->PopLocalFrame(nullptr);
    return made;
}

// Ends an object made by newPeer(); the reference is invalid afterwards. An exception from
// destroy() is printed and cleared, and the rest of the release still happens.
void JavaBridge::dropPeer(jref peer)
{
    JNIEnv* env = jni();
    if (!env || !peer)
        return;
    auto* object = static_cast<jobject>(peer);
    jclass type = env->GetObjectClass(object);
    if (jmethodID destroy = env->GetMethodID(type, "destroy", "()V")) {
        // Runs while the handle is still registered, so natives called from destroy() can still
        // use the peer field.
        env->CallVoidMethod(object, destroy);
        if (env->ExceptionCheck()) {
            env->ExceptionDescribe();
            env->ExceptionClear();
        }
    }
    // Clears the exception of a failed lookup when the class has no destroy(); the next GetFieldID
    // must not run with it pending.
    env->ExceptionClear();
    if (jfieldID peerField = env->GetFieldID(type, "peer", "I")) {
        vxHandleUnregister(JRI_PEER_HANDLE_KIND, uint32_t(env->GetIntField(object, peerField)));
        env->SetIntField(object, peerField, 0);
    }
    env->ExceptionClear();
    env->DeleteLocalRef(type);
    env->DeleteGlobalRef(object);
}

// Takes the pending exception out of Java and returns its text; an empty string means that none
// was pending.
std::string JavaBridge::takeException()
{
    JNIEnv* env = jni();
    if (!env || !env->ExceptionCheck())
        return std::string();
    jthrowable thrown = env->ExceptionOccurred();
    // Has to come before toString(), which must not be called while an exception is pending.
    env->ExceptionClear();
    std::string text = "a Java exception";
    jclass type = env->GetObjectClass(thrown);
    jmethodID toString = env->GetMethodID(type, "toString", "()Ljava/lang/String;");
    auto* described = toString ? static_cast<jstring>(env->CallObjectMethod(thrown, toString)) : nullptr;
    if (described && !env->ExceptionCheck())
        text = utf8Of(env, described);
    // toString() can itself throw; the general text set above then stands.
    env->ExceptionClear();
    env->DeleteLocalRef(described);
    env->DeleteLocalRef(type);
    env->DeleteLocalRef(thrown);
    return text;
}

// Calls the static pageLoaded method of the page's class with the peers in the order given. True
// means it returned without an exception.
bool JavaBridge::runPageScript(const std::string& className, const std::vector<jref>& peers, std::string& error)
{
    JNIEnv* env = jni();
    if (!env || env->PushLocalFrame(16 + jint(peers.size())) != JNI_OK) {
        error = "no Java environment";
        return false;
    }
    // FindClass wants slashes: "demo.Page" is looked up as "demo/Page".
    std::string internalName = className;
    for (char& c : internalName) {
        if (c == '.')
            c = '/';
    }
    bool ran = false;
    jclass script = env->FindClass(internalName.c_str());
    jmethodID pageLoaded
        = script ? env->GetStaticMethodID(script, "pageLoaded", "([Lnetscape/plugin/Plugin;)V") : nullptr;
    jclass pluginClass = pageLoaded ? env->FindClass("netscape/plugin/Plugin") : nullptr;
    if (!pluginClass) {
        env->ExceptionClear();
        // A null script means the class itself was not found; otherwise the message names the
        // missing method.
        error = !script ? "no class " + vxhost::printableName(className) + " on the page's class path"
                        : "the page script " + vxhost::printableName(className)
                + " has no static method pageLoaded(netscape.plugin.Plugin[])";
    } else {
        jobjectArray plugins = env->NewObjectArray(jsize(peers.size()), pluginClass, nullptr);
        for (size_t i = 0; plugins && i < peers.size(); ++i)
            env->SetObjectArrayElement(plugins, jsize(i), static_cast<jobject>(peers[i]));
        // With an exception pending, from making or filling the array, the script is not called
        // and the check below reports a failure.
        if (plugins && !env->ExceptionCheck())
            env->CallStaticVoidMethod(script, pageLoaded, plugins);
        if (env->ExceptionCheck()) {
            env->ExceptionDescribe();
            env->ExceptionClear();
            error = "the page script " + vxhost::printableName(className) + " failed";
        } else {
            ran = true;
        }
    }
    env->PopLocalFrame(nullptr);
    return ran;
}

} // namespace vx::browser
