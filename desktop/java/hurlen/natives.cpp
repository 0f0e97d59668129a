// The natives through which the Java classes call back: bean lists and the
// icon, host values and lists, events, the event class cache and the
// compiler. Every int that names a native object is an id of the handle
// table, looked up on each call; an unknown id does nothing and answers the
// neutral value. The natives are registered with the machine when the
// environment starts (the library exports only its entry procedure).

#include "hurlen.h"

#include "vx/handles.h"
#include "vx/win32.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

// POSIX leaves this declaration to the program. compileJavaNative reads it to pass the process's
// variables on to the compiler.
extern char** environ;

namespace hurlen {

namespace {

// The cast is unchecked, so a kind must be used only with the type registered under it, for
// example kRecordKind with EXTCompInfo.
template <class T> T* lookup(uint32_t kind, jint id)
{
    return static_cast<T*>(vxHandleLookup(kind, static_cast<uint32_t>(id)));
}

BeanControl* controlOf(jint id)
{
    return lookup<BeanControl>(kControlKind, id);
}
EXTfldval* valueOf(jint id)
{
    return lookup<EXTfldval>(kValueKind, id);
}

// Scratch values of the current thread's host call.
// In the static TLS area, as every library's thread-locals (see the
// platform README).
thread_local std::vector<uint32_t> t_scratch __attribute__((tls_model("initial-exec")));

// ---- VIMOXjavaBeans

void JNICALL setElementCountNative(JNIEnv*, jclass, jint kind, jint n, jint control)
{
    // The event native reads these arrays on Java threads.
    std::lock_guard<std::recursive_mutex> lock(controlLock());
    // If the id gives no control the call is dropped, and Java is not told.
    if (BeanControl* c = controlOf(control))
        setElementCount(*c->bean, kind, n);
}

void JNICALL addPropertyNative(
    JNIEnv* env, jclass, jstring name, jstring help, jstring typeClass, jint type, jint flags, jint control)
{
    // The event native reads these arrays on Java threads.
    std::lock_guard<std::recursive_mutex> lock(controlLock());
    if (BeanControl* c = controlOf(control))
        addProperty(
            *c->bean, nativeString(env, name), nativeString(env, help), nativeString(env, typeClass), type, flags);
}

void JNICALL addMethodEventNative(JNIEnv* env, jclass, jint key, jstring name, jstring help, jstring javaClass,
    jint typeAndKind, jint parameterCount, jint control)
{
    // The event native reads these arrays on Java threads.
    std::lock_guard<std::recursive_mutex> lock(controlLock());
    // The key links the two sides later: sendVimoxEventNative finds an event by it, and
    // beanMethodCall hands it to Java to say which method to run.
    if (BeanControl* c = controlOf(control))
        addMethodEvent(*c->bean, key, nativeString(env, name), nativeString(env, help), nativeString(env, javaClass),
            static_cast<uint32_t>(typeAndKind), parameterCount);
}

// The two unnamed strings are not used. They stay in the list because the parameters must match
// the signature given in registerNatives.
void JNICALL addMethodEventParamNative(
    JNIEnv* env, jclass, jint key, jint index, jstring name, jstring, jstring, jint typeAndKind, jint control)
{
    // The event native reads these arrays on Java threads.
    std::lock_guard<std::recursive_mutex> lock(controlLock());
    if (BeanControl* c = controlOf(control))
        addMethodEventParam(*c->bean, key, index, nativeString(env, name), static_cast<uint32_t>(typeAndKind));
}

// Takes the icon as width * height ints. A bad size or an array that is too short leaves the old
// icon in place. The limit of 256 a side keeps the product at 65536 or less.
void JNICALL setBeanIconNative(JNIEnv* env, jclass, jintArray pixels, jint width, jint height, jint control)
{
    BeanControl* c = controlOf(control);
    if (!c || !pixels || width <= 0 || height <= 0 || width > 256 || height > 256)
        return;
    if (env->GetArrayLength(pixels) < width * height)
        return;
    jint* argb = env->GetIntArrayElements(pixels, nullptr);
    if (!argb)
        return;
    std::vector<uint32_t> rgb(static_cast<size_t>(width * height));
    // The top byte is masked off: 0xFF102030 becomes 0x102030.
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<uint32_t>(argb[i]) & 0xFFFFFF;
    // JNI_ABORT releases the elements without copying them back, as nothing in them was changed.
    env->ReleaseIntArrayElements(pixels, argb, JNI_ABORT);
    void* icon = makeIcon(rgb, width, height);
    if (!icon)
        return;
    // The old bitmap is deleted only once the new one exists, so a failed makeIcon does not cost
    // the bean its icon.
    if (c->bean->icon)
        GDIdeleteBitmap(c->bean->icon);
    c->bean->icon = icon;
}

// With done false it answers whether the classes for this jar have to be made, JNI_FALSE meaning
// that those on disk are current. With done true it records that they were made.
jboolean JNICALL genCacheFileNative(JNIEnv* env, jclass, jboolean done, jstring className, jint control)
{
    BeanControl* c = controlOf(control);
    if (!c)
        return JNI_TRUE;
    if (done) {
        closeProgressWindow();
        // The stamp is stored only at the end, so a run that breaks off leaves the old one and the
        // classes are made again next time.
        storeTimeStamp(c->jar->path);
        return JNI_TRUE;
    }
    const std::string folder = hostFolder() + resourceText(101) + "/" + nativeString(env, className);
    struct stat info { };
    // Current means equal stamps, a stamp that is not empty, and a class folder on disk. Without
    // the second test, two empty stamps would count as equal.
    const bool current = storedTimeStamp(c->jar->path) == jarTimeStamp(c->jar->path)
        && !jarTimeStamp(c->jar->path).empty() && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    if (current)
        return JNI_FALSE;
    // Java makes the classes now (the listeners here are proxies, so it
    // makes none) and reports when it is done.
    showProgressWindow();
    return JNI_TRUE;
}

// The trace line is a str255, so text beyond 255 bytes is cut.
void trace(JNIEnv* env, jstring text)
{
    str255 line;
    const std::string native = nativeString(env, text);
    const size_t n = std::min<size_t>(native.size(), 255);
    std::copy(native.begin(), native.begin() + static_cast<long>(n), line.chars());
    line.setLength(static_cast<qbyte>(n));
    ECOaddTraceLine(&line);
}

void JNICALL outputStringNative(JNIEnv* env, jclass, jstring text, jint, jint)
{
    // One trace line whatever the mode; the debugger output is the
    // process's standard error.
    trace(env, text);
}

void JNICALL outputDebugStringNative(JNIEnv* env, jclass, jstring text)
{
    const std::string native = nativeString(env, text);
    std::fprintf(stderr, "%s\n", native.c_str());
}

// Bound as outputDebugString of VIMOXjarFile only, so its messages reach the trace as well; the
// outputDebugString of the other classes writes just to standard error.
void JNICALL outputDebugAndTraceNative(JNIEnv* env, jclass cls, jstring text)
{
    outputDebugStringNative(env, cls, text);
    trace(env, text);
}

// ---- VIMOXjarFile

void JNICALL addBeanComponentNative(
    JNIEnv* env, jclass, jstring jarPath, jstring className, jstring beanName, jint environmentId)
{
    // Only the environment in use is accepted; a bean reported for another id is dropped.
    Environment* e = lookup<Environment>(kEnvironmentKind, environmentId);
    if (!e || e != environment())
        return;
    const std::string path = nativeString(env, jarPath);
    // Either slash ends the folder part, and the last four characters go as the extension:
    // "/opt/beans/clock.jar" gives "clock.jar", then "clock". A file name of four characters or
    // fewer gives an empty string.
    std::string file = path.substr(path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1);
    file = file.size() > 4 ? file.substr(0, file.size() - 4) : std::string();
    Jar* jar = nullptr;
    Bean* bean = findOrAdd(replaceDollar(resourceText(14000), file), nativeString(env, beanName), &jar);
    if (!bean)
        return;
    // Class name and path are set each time, so a bean that is found again takes the values of the
    // latest search.
    bean->className = nativeString(env, className);
    jar->path = path;
    // searchBeans clears the flag beforehand, so a jar with several beans enters foundJars once,
    // at its first bean.
    if (!jar->found)
        e->foundJars.push_back(jar->id);
    jar->found = true;
    ++e->beansFound;
}

// ---- VIMOXEventListener

jint JNICALL sendVimoxEventNative(
    JNIEnv*, jclass, jint record, jint key, jboolean send, jint parameterNumber, jint value, jint control)
{
    // One native serves the three steps of an event. With send false, parameter 0 makes a record
    // and returns its id, and 1 to 255 add a value to that record. With send true the record goes
    // to the host and the host's answer comes back.
    std::unique_lock<std::recursive_mutex> lock(controlLock());
    Environment* e = environment();
    BeanControl* c = controlOf(control);
    // An id that resolves is not enough: the control must also still be in the environment's list.
    const bool live = e && c && std::find(e->controls.begin(), e->controls.end(), c) != e->controls.end();
    auto* eci = lookup<EXTCompInfo>(kRecordKind, record);
    // The id goes first, so that the record cannot be looked up while it is being freed.
    // ECOmemoryDeletion needs the record whole, so the delete comes last. With eci null, a second
    // call does nothing.
    auto dropRecord = [&] {
        if (!eci)
            return;
        vxHandleUnregister(kRecordKind, static_cast<uint32_t>(record));
        ECOmemoryDeletion(eci);
        delete eci;
        eci = nullptr;
    };
    if (!live) {
        // The control is gone: what Java made for the event goes with it.
        if (EXTfldval* v = valueOf(value)) {
            vxHandleUnregister(kValueKind, static_cast<uint32_t>(value));
            delete v;
        }
        // Until the send, the record is kept, because later steps still pass its id; the send then
        // frees it.
        if (send)
            dropRecord();
        return record;
    }
    // If registering fails the answer is 0, an id that leads to no record in the later steps.
    if (!send && parameterNumber == 0) {
        auto* made = new EXTCompInfo {};
        const uint32_t id = vxHandleRegister(kRecordKind, made);
        if (!id)
            delete made;
        return static_cast<jint>(id);
    }
    if (!send) {
        EXTfldval* v = valueOf(value);
        // The number is passed on as one byte, and 0 already means making the record, hence 1 to
        // 255.
        if (eci && v && parameterNumber > 0 && parameterNumber < 256) {
            ffttype type = 0;
            v->getType(type, nullptr);
            // The record takes over here: the id is withdrawn, the value added as a parameter and
            // the object deleted. Java must not use this value id again.
            vxHandleUnregister(kValueKind, static_cast<uint32_t>(value));
            ECOaddParam(eci, v, 0, static_cast<qshort>(type), 0, static_cast<qbyte>(parameterNumber), 0);
            delete v;
        }
        return record;
    }
    if (!eci)
        return record;
    // An event that is not in the bean's list, or a control without a window, sends nothing: the
    // answer stays 0, and the record is still freed.
    const MemberEntry* event = nullptr;
    for (const MemberEntry& m : c->bean->events)
        if (m.id != 0 && m.key == key)
            event = &m;
    // Read under the lock, because c may be destroyed once it is released. Neither c nor event is
    // used after the send.
    void* window = c->window;
    jint answer = 0;
    if (event && window) {
        eci->mEventId = event->id;
        // The host handles the event on its own thread while this thread
        // waits; the lock is not held meanwhile, so that the host thread
        // can destroy the control without waiting for this one.
        lock.unlock();
        // Only the record's id is sent, and SendMessageW returns when the message has been
        // handled, so the record can be freed afterwards. The mutex is recursive: the unlock lets
        // the host thread in only if this thread held it once, so no caller may hold it on entry.
        answer = static_cast<jint>(SendMessageW(static_cast<HWND>(window), 9216, 1, static_cast<LPARAM>(record)));
        lock.lock();
    }
    dropRecord();
    return answer;
}

// ---- VIMOXeventGen

// Runs the compiler with an argument vector (the command line split at
// blanks, no shell) and the two class paths in the child's environment
// only; true when it ended with exit code 0.
jboolean JNICALL compileJavaNative(
    JNIEnv* env, jclass, jstring program, jstring bootClassPath, jstring classPath, jstring commandLine)
{
    const std::string path = nativeString(env, program);
    if (path.empty())
        return JNI_FALSE;
    std::vector<std::string> arguments { path };
    const std::string line = nativeString(env, commandLine);
    size_t start = 0;
    // Runs of blanks give no empty arguments: "-d out  A.java" becomes -d, out and A.java, after
    // the program's path as argument 0.
    while (start < line.size()) {
        const size_t blank = line.find(' ', start);
        const std::string word = line.substr(start, blank == std::string::npos ? std::string::npos : blank - start);
        if (!word.empty())
            arguments.push_back(word);
        if (blank == std::string::npos)
            break;
        start = blank + 1;
    }
    // Inherited values of the two class paths are left out and then set anew, so the child sees
    // each of them once. 14 and 10 are the lengths of the names with their equals sign.
    std::vector<std::string> environment;
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, "BOOTCLASSPATH=", 14) != 0 && std::strncmp(*e, "CLASSPATH=", 10) != 0)
            environment.emplace_back(*e);
    environment.push_back("BOOTCLASSPATH=" + nativeString(env, bootClassPath));
    environment.push_back("CLASSPATH=" + nativeString(env, classPath));
    // argv and envp point into the strings above, so arguments and environment must not change
    // until the spawn. Each list ends with a null pointer, as posix_spawn requires.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t child = 0;
    // posix_spawn does not search PATH, so the program has to be given with its path.
    if (posix_spawn(&child, path.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        return JNI_FALSE;
    int status = 0;
    // A signal can interrupt the wait, which is then repeated; another error counts as a failed
    // compile.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return JNI_FALSE;
    }
    // A compiler ended by a signal has no exit code and counts as failed too.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? JNI_TRUE : JNI_FALSE;
}

// ---- EXTfldVal

jint JNICALL fvAllocNative(JNIEnv*, jclass)
{
    // Not put on the scratch list, so releaseScratchValues leaves it alone; sendVimoxEventNative
    // frees it when it is passed as a parameter. An answer of 0 means no id could be had and the
    // value is already deleted.
    auto* value = new EXTfldval;
    const uint32_t id = vxHandleRegister(kValueKind, value);
    if (!id)
        delete value;
    return static_cast<jint>(id);
}

// An unknown id reads as 0, which Java cannot tell from a stored 0.
jint JNICALL fvGetLongNative(JNIEnv*, jclass, jint fv)
{
    EXTfldval* v = valueOf(fv);
    return v ? static_cast<jint>(v->getLong()) : 0;
}

void JNICALL fvSetLongNative(JNIEnv*, jclass, jint n, jint fv)
{
    if (EXTfldval* v = valueOf(fv))
        v->setLong(n);
}

jstring JNICALL fvGetCharNative(JNIEnv* env, jclass, jint fv)
{
    EXTfldval* v = valueOf(fv);
    std::string text = v ? textOf(*v) : std::string();
    // The limit counts bytes of host characters, before the conversion to UTF-8. fvSetCharNative
    // cuts after its conversion, so both count the same way.
    if (text.size() > 255)
        text.resize(255);
    return javaString(env, text);
}

void JNICALL fvSetCharNative(JNIEnv* env, jclass, jstring text, jint fv)
{
    if (EXTfldval* v = valueOf(fv)) {
        std::string native = nativeString(env, text);
        if (native.size() > 255)
            native.resize(255);
        setText(*v, native);
    }
}

jdouble JNICALL fvGetNumNative(JNIEnv*, jclass, jint fv)
{
    EXTfldval* v = valueOf(fv);
    if (!v)
        return 0;
    double n = 0;
    qshort decimals = 0;
    v->getNum(n, decimals);
    return n;
}

void JNICALL fvSetNumNative(JNIEnv*, jclass, jdouble n, jint fv)
{
    if (EXTfldval* v = valueOf(fv))
        v->setNum(n, 255);
}

// An unknown id and an empty value both give null, not an empty array.
jbyteArray JNICALL fvGetBinaryNative(JNIEnv* env, jclass, jint fv)
{
    EXTfldval* v = valueOf(fv);
    const qlong length = v ? v->getBinLen() : 0;
    if (length <= 0)
        return nullptr;
    std::vector<qbyte> bytes(static_cast<size_t>(length));
    qlong got = 0;
    v->getBinary(length, bytes.data(), got);
    // Held between 0 and the buffer's size, so the copy into the Java array stays inside bytes
    // whatever getBinary reports.
    got = std::clamp<qlong>(got, 0, length);
    jbyteArray array = env->NewByteArray(static_cast<jsize>(got));
    if (array)
        env->SetByteArrayRegion(array, 0, static_cast<jsize>(got), reinterpret_cast<const jbyte*>(bytes.data()));
    return array;
}

void JNICALL fvSetBinaryNative(JNIEnv* env, jclass, jint type, jbyteArray data, jint length, jint fv)
{
    EXTfldval* v = valueOf(fv);
    // A length beyond the array is refused, because setBinary is given a bare pointer and this
    // length.
    if (!v || !data || length < 0 || length > env->GetArrayLength(data))
        return;
    jbyte* bytes = env->GetByteArrayElements(data, nullptr);
    if (!bytes)
        return;
    v->setBinary(type, reinterpret_cast<const qbyte*>(bytes), length, 255);
    env->ReleaseByteArrayElements(data, bytes, JNI_ABORT);
}

jint JNICALL fvGetTypeNative(JNIEnv*, jclass, jint fv)
{
    EXTfldval* v = valueOf(fv);
    ffttype type = 0;
    if (v)
        v->getType(type, nullptr);
    return static_cast<jint>(type);
}

// Makes parameter n of a call record readable for Java. The new value goes on the scratch list, so
// its id holds only until releaseScratchValues runs on this thread.
jint JNICALL fvGetFromECINative(JNIEnv*, jclass, jint n, jint record)
{
    auto* eci = lookup<EXTCompInfo>(kRecordKind, record);
    tag_EXTParamInfo* parameter = eci && n >= 0 && n < 256 ? ECOfindParamNum(eci, n) : nullptr;
    if (!parameter || !parameter->mValue)
        return 0;
    return static_cast<jint>(registerValue(new EXTfldval(static_cast<fldval*>(parameter->mValue), false)));
}

std::string fontNameOf(void* window, qlong index)
{
    qfnt font;
    ECOgetFont(window, &font, static_cast<qshort>(index), 12);
    char buffer[256] = {};
    // One byte of the zeroed buffer stays free for the end of the text. A negative answer is
    // clamped to 0 and gives an empty name.
    const qshort n = GDIgetFontName(&font, buffer, 255);
    return std::string(buffer, static_cast<size_t>(std::clamp<qshort>(n, 0, 255)));
}

// A font value holds an index, not a name, so the control's window is needed to look the name up.
jstring JNICALL fvGetFontNameNative(JNIEnv* env, jclass, jint control, jint fv)
{
    BeanControl* c = controlOf(control);
    EXTfldval* v = valueOf(fv);
    if (!c || !v)
        return javaString(env, std::string());
    return javaString(env, fontNameOf(c->window, v->getLong()));
}

jint JNICALL fvGetFontStyleNative(JNIEnv*, jclass, jint, jint)
{
    return 0;
}
// Fixed, as a font value holds only an index; 12 is also the size fontNameOf asks for.
jint JNICALL fvGetFontSizeNative(JNIEnv*, jclass, jint, jint)
{
    return 12;
}

void JNICALL fvSetFontNative(JNIEnv* env, jclass, jstring name, jint, jint, jint control, jint fv)
{
    BeanControl* c = controlOf(control);
    EXTfldval* v = valueOf(fv);
    if (!c || !v)
        return;
    const std::string wanted = upper(nativeString(env, name));
    qlong index = 1;
    // Indexes 1 to 31 are compared without regard to case, and the first match wins. An unknown
    // name falls back to 1. The two unnamed ints are not used.
    for (qlong i = 1; i <= 31; ++i) {
        if (upper(fontNameOf(c->window, i)) == wanted) {
            index = i;
            break;
        }
    }
    v->setLong(index);
}

// ---- EXTqlist

jint JNICALL fqAllocNative(JNIEnv*, jclass, jint listType)
{
    // Java passes the id to fqInsertRow. When registering fails the list is deleted and the answer
    // is 0.
    auto* list = new EXTqlist(static_cast<listtype>(listType));
    const uint32_t id = vxHandleRegister(kListKind, list);
    if (!id)
        delete list;
    return static_cast<jint>(id);
}

// Answers what insertRow returns, or 0 for an unknown list. A null text passes no line at all,
// while an empty text passes a line of length 0.
jint JNICALL fqInsertRowNative(JNIEnv* env, jclass, jint row, jstring text, jint value, jint fq)
{
    auto* list = lookup<EXTqlist>(kListKind, fq);
    if (!list)
        return 0;
    if (!text)
        return static_cast<jint>(list->insertRow(row, nullptr, value));
    const std::string native = nativeString(env, text);
    str255 line;
    const size_t n = std::min<size_t>(native.size(), 255);
    std::copy(native.begin(), native.begin() + static_cast<long>(n), line.chars());
    line.setLength(static_cast<qbyte>(n));
    return static_cast<jint>(list->insertRow(row, &line, value));
}

// The casts hide a mismatch from the compiler, so signature and function must be kept in step by
// hand. "(IIZIII)I" means two ints, a boolean and three ints, returning an int: the parameters of
// sendVimoxEventNative after the first two.
#define VX_NATIVE(name, signature, function)                                                                           \
    JNINativeMethod                                                                                                    \
    {                                                                                                                  \
        const_cast<char*>(name), const_cast<char*>(signature), reinterpret_cast<void*>(&function)                      \
    }

// False when the class is not found or RegisterNatives refuses, for instance because the class has
// no native method of that name and signature. The exception is cleared either way, so the next
// class can be tried.
bool registerClass(JNIEnv* env, const char* className, const std::vector<JNINativeMethod>& methods)
{
    jclass cls = env->FindClass(className);
    if (!cls) {
        env->ExceptionClear();
        return false;
    }
    const jint result = env->RegisterNatives(cls, methods.data(), static_cast<jint>(methods.size()));
    env->ExceptionClear();
    env->DeleteLocalRef(cls);
    return result == JNI_OK;
}

} // namespace

// Takes ownership: the value is deleted here if it gets no id, and otherwise freed by
// releaseScratchValues, which must run on the same thread because the list is per thread.
uint32_t registerValue(EXTfldval* value)
{
    const uint32_t id = vxHandleRegister(kValueKind, value);
    if (!id) {
        delete value;
        return 0;
    }
    t_scratch.push_back(id);
    return id;
}

// Frees what was registered on this thread since the last release. Each id is looked up again
// first, because sendVimoxEventNative may already have taken and deleted the value; a kept pointer
// would then be freed twice.
void releaseScratchValues()
{
    for (uint32_t id : t_scratch) {
        auto* value = static_cast<EXTfldval*>(vxHandleLookup(kValueKind, id));
        if (value) {
            vxHandleUnregister(kValueKind, id);
            delete value;
        }
    }
    t_scratch.clear();
}

// Binds the natives class by class. startEnvironment takes false as a failed start, so a single
// class that cannot be bound stops it.
bool registerNatives(JNIEnv* env)
{
    const char* kString = "Ljava/lang/String;";
    (void)kString;
    bool ok = registerClass(env, "VIMOXbeans/VIMOXjavaBeans",
        {
            VX_NATIVE("setElementCount", "(III)V", setElementCountNative),
            VX_NATIVE("addProperty", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;III)V", addPropertyNative),
            VX_NATIVE("addMethodEvent", "(ILjava/lang/String;Ljava/lang/String;Ljava/lang/String;III)V",
                addMethodEventNative),
            VX_NATIVE("addMethodEventParam", "(IILjava/lang/String;Ljava/lang/String;Ljava/lang/String;II)V",
                addMethodEventParamNative),
            VX_NATIVE("setBeanIcon", "([IIII)V", setBeanIconNative),
            VX_NATIVE("genCacheFile", "(ZLjava/lang/String;I)Z", genCacheFileNative),
            VX_NATIVE("outputString", "(Ljava/lang/String;II)V", outputStringNative),
            VX_NATIVE("outputDebugString", "(Ljava/lang/String;)V", outputDebugStringNative),
        });
    // The call stands to the left of "&& ok", so it runs even after an earlier class failed, while
    // the result stays false.
    ok = registerClass(env, "VIMOXbeans/VIMOXjarFile",
             {
                 VX_NATIVE("addBeanComponent", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;I)V",
                     addBeanComponentNative),
                 VX_NATIVE("outputDebugString", "(Ljava/lang/String;)V", outputDebugAndTraceNative),
             })
        && ok;
    ok = registerClass(env, "VIMOXbeans/VIMOXEventListener",
             {
                 VX_NATIVE("sendVimoxEvent", "(IIZIII)I", sendVimoxEventNative),
                 VX_NATIVE("outputString", "(Ljava/lang/String;II)V", outputStringNative),
             })
        && ok;
    ok = registerClass(env, "VIMOXbeans/VIMOXeventGen",
             {
                 VX_NATIVE("compileJava", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)Z",
                     compileJavaNative),
                 VX_NATIVE("outputDebugString", "(Ljava/lang/String;)V", outputDebugStringNative),
             })
        && ok;
    ok = registerClass(env, "VIMOXbeans/JarInfo",
             { VX_NATIVE("outputDebugString", "(Ljava/lang/String;)V", outputDebugStringNative) })
        && ok;
    // This class is in the default package, hence the name without a folder.
    ok = registerClass(
             env, "VIMOXeventGen", { VX_NATIVE("outputDebugString", "(Ljava/lang/String;)V", outputDebugStringNative) })
        && ok;
    // The setters take the value first and the id last, as in fvSetLong(n, fv). Both are ints in
    // "(II)V", so the signature would not reveal a swapped pair.
    ok = registerClass(env, "VIMOXbeans/EXTfldVal",
             {
                 VX_NATIVE("fvAlloc", "()I", fvAllocNative),
                 VX_NATIVE("fvGetLong", "(I)I", fvGetLongNative),
                 VX_NATIVE("fvSetLong", "(II)V", fvSetLongNative),
                 VX_NATIVE("fvGetChar", "(I)Ljava/lang/String;", fvGetCharNative),
                 VX_NATIVE("fvSetChar", "(Ljava/lang/String;I)V", fvSetCharNative),
                 VX_NATIVE("fvGetNum", "(I)D", fvGetNumNative),
                 VX_NATIVE("fvSetNum", "(DI)V", fvSetNumNative),
                 VX_NATIVE("fvGetBinary", "(I)[B", fvGetBinaryNative),
                 VX_NATIVE("fvSetBinary", "(I[BII)V", fvSetBinaryNative),
                 VX_NATIVE("fvGetType", "(I)I", fvGetTypeNative),
                 VX_NATIVE("fvGetFromECI", "(II)I", fvGetFromECINative),
                 VX_NATIVE("fvGetFontName", "(II)Ljava/lang/String;", fvGetFontNameNative),
                 VX_NATIVE("fvGetFontStyle", "(II)I", fvGetFontStyleNative),
                 VX_NATIVE("fvGetFontSize", "(II)I", fvGetFontSizeNative),
                 VX_NATIVE("fvSetFont", "(Ljava/lang/String;IIII)V", fvSetFontNative),
             })
        && ok;
    ok = registerClass(env, "VIMOXbeans/EXTqlist",
             {
                 VX_NATIVE("fqAlloc", "(I)I", fqAllocNative),
                 VX_NATIVE("fqInsertRow", "(ILjava/lang/String;II)I", fqInsertRowNative),
             })
        && ok;
    return ok;
}

} // namespace hurlen
