// Every call from hurlen into the Java classes of the external. Methods are
// looked up each time they are called; a method that is missing skips the
// call, and an exception is cleared and turned into the call's failure.

#include "hurlen.h"

#include "vx/handles.h"
#include "vx/scripted_ui.h"
#include "vx/win32.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace hurlen {

namespace {

// True only for an existing regular file; an empty path, a folder or a failing stat gives false.
// startEnvironment checks the machine's library with it, and createBean the bean's jar.
bool fileExists(const std::string& path)
{
    struct stat info { };
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Clears a pending exception; true when there was one.
bool failed(JNIEnv* env)
{
    // Most JNI functions must not be called while an exception is pending, so the calls below are
    // followed by this check before the next one is made.
    if (!env->ExceptionCheck())
        return false;
    env->ExceptionClear();
    return true;
}

// Looks the method up on the object's own class, so a bean of another class works too if it has
// this name and signature. A missing method makes GetMethodID throw; that is cleared here, and the
// null id tells the caller to skip the call.
jmethodID method(JNIEnv* env, jobject object, const char* name, const char* signature)
{
    jclass cls = env->GetObjectClass(object);
    jmethodID id = cls ? env->GetMethodID(cls, name, signature) : nullptr;
    failed(env);
    if (cls)
        env->DeleteLocalRef(cls);
    return id;
}

// An int of Java for a handle-table id.
jint asJava(uint32_t id)
{
    // The bits stay the same and only their reading changes: an id of 0x80000000 or more is a
    // negative int in Java, and lookup in the natives casts it back.
    return static_cast<jint>(id);
}

// Wraps a host value for one call and registers it; freed with the other
// scratch values when the call ends.
struct CallValue {
    // Declared before id, since members are initialised in this order and registerValue needs the
    // object. There is no destructor, so a method that makes a CallValue has to reach
    // releaseScratchValues.
    EXTfldval* value = new EXTfldval;
    uint32_t id = registerValue(value);
};

} // namespace

// Gives the JNI environment of the calling thread and attaches the thread where needed. A JNIEnv
// is valid on its own thread only, so the methods here ask for it each time instead of using the
// one kept in e->env. Null until startEnvironment has set the vm.
JNIEnv* attach()
{
    Environment* e = environment();
    if (!e || !e->vm)
        return nullptr;
    JNIEnv* env = nullptr;
    if (e->vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK)
        return nullptr;
    // An exception left over on this thread would otherwise be taken for a failure of the next
    // call.
    env->ExceptionClear();
    return env;
}

// Converts host characters to UTF-8 for Java. The result is a local reference that the caller
// deletes, or null when the string could not be made.
jstring javaString(JNIEnv* env, const std::string& native)
{
    // The length includes the terminating zero, so "abc" goes in as 4 bytes. The converted bytes
    // are cut at the first zero, which also shortens a text that has a zero inside.
    CHRconvToEncodedCharacters utf8(
        1, reinterpret_cast<const qbyte*>(native.c_str()), static_cast<qlong>(native.size()) + 1, 2);
    std::string text(reinterpret_cast<const char*>(utf8.dataPtr()), static_cast<size_t>(utf8.len()));
    text = text.c_str(); // up to the terminating zero
    jstring s = env->NewStringUTF(text.c_str());
    failed(env);
    return s;
}

// Converts from Java to host characters. A null reference, or characters that cannot be fetched,
// give an empty string, which callers cannot tell from an empty Java text.
std::string nativeString(JNIEnv* env, jstring text)
{
    if (!text)
        return std::string();
    const char* utf = env->GetStringUTFChars(text, nullptr);
    if (!utf) {
        failed(env);
        return std::string();
    }
    // Copied before the release, since utf must not be read after it.
    const std::string bytes(utf);
    env->ReleaseStringUTFChars(text, utf);
    CHRconvFromEncodedCharacters native(
        1, reinterpret_cast<const qbyte*>(bytes.data()), static_cast<qlong>(bytes.size()), 2);
    return std::string(reinterpret_cast<const char*>(native.dataPtr()), static_cast<size_t>(native.len()));
}

// Brings the Java side up once; later calls return at the started flag. The flag is set only at
// the end, so a start that failed part way is tried again on the next call.
bool startEnvironment()
{
    Environment* e = environment();
    if (!e)
        return false;
    if (e->started)
        return true;
    std::string jvm;
    // A path in VIMOXJVM, cut to 512 characters, replaces the library in the host folder. If it
    // names no file the start fails; the host folder is not tried instead.
    if (const char* chosen = std::getenv("VIMOXJVM"); chosen && *chosen) {
        jvm = std::string(chosen).substr(0, 512);
        if (!fileExists(jvm))
            return false;
    } else {
        jvm = hostFolder() + resourceText(5000);
        if (!fileExists(jvm))
            return false;
    }
    if (JgetHostSession() == 0)
        return false;
    void* vm = nullptr;
    void* env = nullptr;
    JgetJavaEnvironment(&vm, &env);
    if (!vm)
        return false;
    // Has to be set before attach, which reads the vm from the environment.
    e->vm = static_cast<JavaVM*>(vm);
    JNIEnv* jni = attach();
    if (!jni)
        return false;
    e->env = jni;
    jclass cls = jni->FindClass("VIMOXbeans/VIMOXjavaBeans");
    // The one failure in this method that is shown to the user; the others just return false.
    if (!cls) {
        failed(jni);
        const std::string text = resourceText(15105);
        const std::string caption = resourceText(15100);
        MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
        return false;
    }
    // The natives are bound before initEnvironment runs, because Java code that calls an unbound
    // native gets an UnsatisfiedLinkError.
    if (!registerNatives(jni)) {
        jni->DeleteLocalRef(cls);
        return false;
    }
    jmethodID init = jni->GetStaticMethodID(cls, "initEnvironment", "(Ljava/lang/String;Ljava/lang/String;Z)V");
    failed(jni);
    // A missing or throwing initEnvironment does not stop the start: the environment counts as
    // started either way.
    if (init) {
        jstring path = javaString(jni, jvm);
        jstring classes = javaString(jni, hostFolder() + resourceText(101));
        jni->CallStaticVoidMethod(cls, init, path, classes, JNI_TRUE);
        failed(jni);
        jni->DeleteLocalRef(path);
        jni->DeleteLocalRef(classes);
    }
    jni->DeleteLocalRef(cls);
    e->started = true;
    return true;
}

// Makes the bean and, if the control has a window, its frame. Saved state is tried first through
// loadBean; without state, or when that yields nothing, addBean makes a new bean. A failure leaves
// its code in control.status: 15003 for no Java environment, 15004 for no class, 15002 for no bean
// or no frame.
bool createBean(BeanControl& control)
{
    Environment* e = environment();
    JNIEnv* env = attach();
    if (!e || !env) {
        control.status = 15003;
        return false;
    }
    jclass cls = env->FindClass("VIMOXbeans/VIMOXjavaBeans");
    if (!cls) {
        failed(env);
        control.status = 15004;
        return false;
    }
    // A global reference outlasts this call and works on other threads, unlike the local one from
    // FindClass. disposeBean deletes it.
    control.beanClass = static_cast<jclass>(env->NewGlobalRef(cls));
    jobject bean = nullptr;
    jstring jar = javaString(env, control.jar->path);
    jstring className = javaString(env, control.bean->className);
    const bool stored = control.state && control.state->getBinLen() > 0;
    if (stored) {
        CallValue state;
        // The state value stays the control's until the call ends.
        EXTfldval* held = state.value;
        held->operator=(*control.state);
        jmethodID load
            = env->GetStaticMethodID(cls, "loadBean", "(Ljava/lang/String;Ljava/lang/String;II)Ljava/lang/Object;");
        failed(env);
        if (load) {
            // The state goes over as a value id and the control as its handle id, the form the
            // natives expect for their control argument.
            bean = env->CallStaticObjectMethod(cls, load, jar, className, asJava(state.id), asJava(control.handle));
            if (failed(env))
                bean = nullptr;
        }
    }
    // Dropped whether loading worked or not, so a later createBean goes straight to addBean unless
    // a new state has been set.
    control.state.reset();
    if (!bean && fileExists(control.jar->path)) {
        jmethodID add
            = env->GetStaticMethodID(cls, "addBean", "(Ljava/lang/String;Ljava/lang/String;I)Ljava/lang/Object;");
        failed(env);
        if (add) {
            bean = env->CallStaticObjectMethod(cls, add, jar, className, asJava(control.handle));
            if (failed(env))
                bean = nullptr;
        }
    }
    // Comes after the last use of the state value; its id does not resolve any more from here on.
    releaseScratchValues();
    env->DeleteLocalRef(jar);
    env->DeleteLocalRef(className);
    env->DeleteLocalRef(cls);
    if (!bean) {
        control.status = 15002;
        return false;
    }
    // The control now holds the bean, even if the frame fails further down; disposeBean lets go of
    // it.
    control.beanObject = env->NewGlobalRef(bean);
    env->DeleteLocalRef(bean);
    // resizeBean, paintBean, enableBean and saveBeanState test for this 0 before they use the
    // bean.
    control.status = 0;
    if (jmethodID init = method(env, control.beanObject, "initBeanInfoList", "()V")) {
        env->CallVoidMethod(control.beanObject, init);
        failed(env);
    }
    // The frame that stands in for the embedded window: it knows the
    // window only by its id.
    if (control.window) {
        jclass frameClass = env->FindClass("VIMOXbeans/VIMOXembeddedFrame");
        jmethodID constructor = frameClass ? env->GetMethodID(frameClass, "<init>", "(I)V") : nullptr;
        failed(env);
        jobject frame
            = constructor ? env->NewObject(frameClass, constructor, asJava(vxHandleId(control.window))) : nullptr;
        failed(env);
        if (frameClass)
            env->DeleteLocalRef(frameClass);
        jmethodID create = frame
            ? method(env, control.beanObject, "createBeanWindow", "(LVIMOXbeans/VIMOXembeddedFrame;)V")
            : nullptr;
        if (create) {
            env->CallVoidMethod(control.beanObject, create, frame);
            // The frame is kept only if createBeanWindow returned without an exception. A missing
            // class, constructor or method ends at the same test below, with 15002.
            if (!failed(env))
                control.frame = env->NewGlobalRef(frame);
        }
        if (frame)
            env->DeleteLocalRef(frame);
        if (!control.frame) {
            control.status = 15002;
            return false;
        }
    }
    return true;
}

// Takes the bean down in order: events off, dispose, release, then the references. A step that is
// missing or throws does not stop the next. Without a Java environment it returns with the
// references untouched, since only JNI can delete them.
void disposeBean(BeanControl& control)
{
    Environment* e = environment();
    JNIEnv* env = e && e->vm ? attach() : nullptr;
    if (!env)
        return;
    if (control.beanObject) {
        if (jmethodID listener = method(env, control.beanObject, "eventListener", "(Z)Z")) {
            env->CallBooleanMethod(control.beanObject, listener, JNI_FALSE);
            failed(env);
        }
        if (jmethodID dispose = method(env, control.beanObject, "dispose", "()V")) {
            env->CallVoidMethod(control.beanObject, dispose);
            failed(env);
        }
        if (jmethodID release = method(env, control.beanObject, "release", "()V")) {
            env->CallVoidMethod(control.beanObject, release);
            failed(env);
        }
        env->DeleteGlobalRef(control.beanObject);
        // Set to null so that a second disposeBean, or a later startEvents, finds no bean.
        control.beanObject = nullptr;
    }
    if (control.frame)
        env->DeleteGlobalRef(control.frame);
    control.frame = nullptr;
    if (control.beanClass)
        env->DeleteGlobalRef(control.beanClass);
    control.beanClass = nullptr;
}

// Passes the window's client size to the bean and, with snap, lets the bean's preferred size
// change the window. The client rectangle is stored even when there is no working bean.
void resizeBean(BeanControl& control, bool snap)
{
    if (!control.window)
        return;
    WNDgetClientRect(control.window, &control.client);
    JNIEnv* env = control.status == 0 && control.beanObject ? attach() : nullptr;
    if (!env)
        return;
    // Right and bottom are inside the rectangle: left 0 and right 99 make a width of 100.
    const qlong width = control.client.right - control.client.left + 1;
    const qlong height = control.client.bottom - control.client.top + 1;
    if (jmethodID size = method(env, control.beanObject, "setSize", "(II)V")) {
        env->CallVoidMethod(control.beanObject, size, static_cast<jint>(width), static_cast<jint>(height));
        failed(env);
    }
    // Moving the window can bring the host back into this method. The resizing flag ends that
    // inner call after setSize, so window and bean do not keep resizing each other.
    if (!snap || control.resizing)
        return;
    jmethodID getWidth = method(env, control.beanObject, "getPreferredWidth", "()I");
    jmethodID getHeight = method(env, control.beanObject, "getPreferredHeight", "()I");
    if (!getWidth || !getHeight)
        return;
    const jint preferredWidth = env->CallIntMethod(control.beanObject, getWidth);
    if (failed(env))
        return;
    const jint preferredHeight = env->CallIntMethod(control.beanObject, getHeight);
    // Two zeros together mean the bean states no preference, and the window keeps its size.
    if (failed(env) || (preferredWidth == 0 && preferredHeight == 0))
        return;
    if (preferredWidth != width || preferredHeight != height) {
        control.resizing = true;
        WNDsetWindowPos(control.window, nullptr, 0, 0, preferredWidth, preferredHeight, 6);
        control.resizing = false;
    }
}

// Gets the bean's picture as ints, copies it into a 32-bit pixmap and draws that. Each return of
// false comes before WNDbeginPaint, so painting has not begun when the caller sees it.
bool paintBean(BeanControl& control)
{
    JNIEnv* env = control.status == 0 && control.beanObject && control.window ? attach() : nullptr;
    jmethodID render = env ? method(env, control.beanObject, "render", "()[I") : nullptr;
    if (!render)
        return false;
    auto pixels = static_cast<jintArray>(env->CallObjectMethod(control.beanObject, render));
    if (failed(env) || !pixels)
        return false;
    std::vector<jint> data(static_cast<size_t>(env->GetArrayLength(pixels)));
    env->GetIntArrayRegion(pixels, 0, static_cast<jsize>(data.size()), data.data());
    env->DeleteLocalRef(pixels);
    if (failed(env) || data.size() < 2)
        return false;
    // The first two ints are width and height, then comes one int per pixel, top row first. A 2 by
    // 3 picture has to arrive as 8 ints: 2, 3 and 6 pixels.
    const qlong width = data[0];
    const qlong height = data[1];
    // The limit of 32767 keeps the product at 1073676289 or less, which fits a 32-bit int, and the
    // exact length test keeps the loops below inside data.
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767
        || static_cast<size_t>(width * height) + 2 != data.size())
        return false;
    void* pixmap = GDIcreateHPIXMAP(width, height, 32, 0);
    if (!pixmap)
        return false;
    auto* dib = static_cast<qbyte*>(GlobalLock(static_cast<HGLOBAL>(pixmap)));
    const size_t bitsAt = sizeof(BITMAPINFOHEADER);
    // Pixels are written only if the block has room for the header and 4 bytes per pixel, 24 bytes
    // for the 2 by 3 picture.
    if (dib && GlobalSize(static_cast<HGLOBAL>(pixmap)) >= bitsAt + static_cast<size_t>(width * height) * 4) {
        // Rows from the bottom up, each pixel blue, green, red, unused.
        for (qlong y = 0; y < height; ++y) {
            // In the 2 by 3 picture, y = 0 starts (3 - 1 - 0) * 2 * 4 = 16 bytes into the bits,
            // and y = 2 starts at 0.
            qbyte* row = dib + bitsAt + static_cast<size_t>((height - 1 - y) * width) * 4;
            for (qlong x = 0; x < width; ++x) {
                const auto argb = static_cast<uint32_t>(data[static_cast<size_t>(2 + y * width + x)]);
                qbyte* pixel = row + static_cast<size_t>(x) * 4;
                // In hex, 0xFF102030 is stored as the bytes 30, 20, 10, 00; its top byte is
                // dropped.
                pixel[0] = static_cast<qbyte>(argb);
                pixel[1] = static_cast<qbyte>(argb >> 8);
                pixel[2] = static_cast<qbyte>(argb >> 16);
                pixel[3] = 0;
            }
        }
    }
    if (dib)
        GlobalUnlock(static_cast<HGLOBAL>(pixmap));
    WNDpaintStruct paint {};
    WNDbeginPaint(control.window, &paint);
    // Right and bottom are inclusive here as well, hence the minus one.
    qrect destination { 0, 0, width - 1, height - 1 };
    GDIdrawHPIXMAP(paint.context, pixmap, nullptr, &destination, 0);
    WNDendPaint(control.window, &paint);
    GlobalFree(static_cast<HGLOBAL>(pixmap));
    return true;
}

// Nothing is remembered when there is no working bean, so a bean made later does not learn of this
// call.
void enableBean(BeanControl& control, bool enabled)
{
    JNIEnv* env = control.status == 0 && control.beanObject ? attach() : nullptr;
    if (!env)
        return;
    if (jmethodID set = method(env, control.beanObject, "setBeanEnabled", "(Z)V")) {
        env->CallVoidMethod(control.beanObject, set, enabled ? JNI_TRUE : JNI_FALSE);
        failed(env);
    }
}

// Switches the bean's listener on; disposeBean makes the same call with false. A bean that throws
// or answers false is a failure, but one that has no eventListener is not.
bool startEvents(BeanControl& control)
{
    JNIEnv* env = control.beanObject ? attach() : nullptr;
    if (!env)
        return false;
    jmethodID listener = method(env, control.beanObject, "eventListener", "(Z)Z");
    if (!listener)
        return true; // a control without events
    const jboolean on = env->CallBooleanMethod(control.beanObject, listener, JNI_TRUE);
    return !failed(env) && on;
}

// Runs a bean method for the host. The member id picks the entry, whose key tells Java which
// method is meant. The arguments themselves are not passed, only their count and a record id,
// through which fvGetFromECI can fetch them.
qlong beanMethodCall(BeanControl& control, EXTCompInfo* eci)
{
    tag_EXTParamInfo* first = eci ? eci->mParamFirst : nullptr;
    const qlong id = first ? first->mId : 0;
    const MemberEntry* entry = nullptr;
    // Entries with id 0 are passed over, so a call without a member id matches nothing.
    for (const MemberEntry& m : control.bean->methods)
        if (m.id != 0 && m.id == id)
            entry = &m;
    JNIEnv* env = entry && control.beanObject ? attach() : nullptr;
    if (!env)
        return 0;
    jmethodID call = method(env, control.beanObject, "methodCall", "(IIII)I");
    if (!call)
        return 0;
    // The record is only lent to Java: its id is withdrawn right after the call, so eci cannot be
    // reached through it later.
    const uint32_t record = vxHandleRegister(kRecordKind, eci);
    CallValue result;
    const jint answer = env->CallIntMethod(control.beanObject, call, asJava(record), asJava(result.id),
        static_cast<jint>(entry->key), static_cast<jint>(ECOgetParamCount(eci)));
    const bool threw = failed(env);
    vxHandleUnregister(kRecordKind, record);
    // The answer decides: 0 is success without a result, 1 is success with the value in result,
    // 500 and up is an error code with its message in result. Another number, such as 7, fails
    // without setting an error.
    qlong reply = 0;
    if (threw) {
        str255 text("An exception occurred whilst invoking the Java method.");
        ECOsetError(499, &text);
    } else if (answer == 0) {
        reply = 1;
    } else if (answer == 1) {
        addResult(eci, *result.value);
        reply = 1;
    } else if (answer >= 500) {
        const std::string message = textOf(*result.value);
        str255 text;
        // A str255 keeps its length in one byte, so a message of 300 bytes is cut to 255.
        const size_t n = std::min<size_t>(message.size(), 255);
        std::copy(message.begin(), message.begin() + static_cast<long>(n), text.chars());
        text.setLength(static_cast<qbyte>(n));
        ECOsetError(answer, &text);
    }
    // Has to be last, because the result or message is read from a scratch value above. It also
    // frees what fvGetFromECI registered on this thread.
    releaseScratchValues();
    return reply;
}

// Answers whether a property can be assigned, gets or sets it, or lists its enum values. The
// show-all-methods switch belongs to the whole environment and is handled without Java; the other
// properties go to the bean by index.
qlong beanProperty(BeanControl& control, qulong message, EXTCompInfo* eci)
{
    Environment* e = environment();
    tag_EXTParamInfo* first = eci ? eci->mParamFirst : nullptr;
    const qlong id = first ? first->mId : 0;
    if (id == kShowAllMethodsId) {
        if (message == ECM_CANASSIGNPROPERTY)
            return 1;
        if (message == ECM_GETPROPERTY) {
            EXTfldval value;
            value.setBool(e->showAllMethods ? 2 : 1);
            addResult(eci, value);
            return 1;
        }
        if (message == ECM_SETPROPERTY) {
            tag_EXTParamInfo* parameter = ECOfindParamNum(eci, 1);
            EXTfldval value(parameter ? static_cast<fldval*>(parameter->mValue) : nullptr, false);
            const bool on = parameter && value.getLong() == 1;
            // The setting is written and a design window told only on a change; setting the same
            // value again just answers 1.
            if (on != e->showAllMethods) {
                e->showAllMethods = on;
                writeSetting("ShowAllMethods", on ? "1" : "0");
                if (control.design && control.window)
                    WNDsendMessage(control.window, 1025, 30025, 0);
            }
            return 1;
        }
        return 0;
    }
    // Ids start at 1 and the array at 0: id 3 is properties[2], and Java gets index 2. Ids out of
    // range are refused before the array is read.
    if (id < 1 || id > static_cast<qlong>(control.bean->properties.size()))
        return 0;
    const PropertyEntry& property = control.bean->properties[static_cast<size_t>(id - 1)];
    if (property.id == 0)
        return 0;
    // Answered from the flags alone, so it needs no bean object.
    if (message == ECM_CANASSIGNPROPERTY)
        return (property.flags & kFlagAssignable) ? 1 : 0;
    JNIEnv* env = control.beanObject ? attach() : nullptr;
    if (!env)
        return 0;
    const jint index = static_cast<jint>(id - 1);
    qlong reply = 0;
    if (message == ECM_GETPROPERTY) {
        jmethodID get = method(env, control.beanObject, "getBeanProperty", "(II)I");
        CallValue value;
        if (get) {
            const jint answer = env->CallIntMethod(control.beanObject, get, index, asJava(value.id));
            if (!failed(env) && answer != 0) {
                addResult(eci, *value.value);
                reply = 1;
            }
        }
    } else if (message == ECM_SETPROPERTY) {
        tag_EXTParamInfo* parameter = ECOfindParamNum(eci, 1);
        jmethodID set = method(env, control.beanObject, "setBeanProperty", "(II)I");
        if (parameter && set) {
            EXTfldval given(static_cast<fldval*>(parameter->mValue), false);
            CallValue value;
            // Java gets a colour already resolved by GDIgetRealColor and a font as an index, the
            // form fvGetFontName reads. Other values go over as given.
            if (property.flags & kFlagColour)
                value.value->setLong(static_cast<qlong>(GDIgetRealColor(static_cast<qulong>(given.getLong()))));
            else if (property.flags & kFlagFont)
                value.value->setLong(ECOgetFontIndex(control.window, given));
            else
                value.value->operator=(given);
            const jint answer = env->CallIntMethod(control.beanObject, set, index, asJava(value.id));
            reply = !failed(env) && answer != 0 ? 1 : 0;
        }
    } else if (message == 0x160000) {
        jmethodID list = method(env, control.beanObject, "getEnumsList", "(II)Z");
        if (list) {
            // The list is made and deleted here; Java only gets its id, for fqInsertRow. The
            // column is added first, so the list is ready when the rows come.
            auto* values = new EXTqlist(kListTypeLongs);
            str15 none;
            values->addCol(kFftCharacter, 0, kColumnLengthMax, &none);
            const uint32_t listId = vxHandleRegister(kListKind, values);
            const jboolean answer = env->CallBooleanMethod(control.beanObject, list, index, asJava(listId));
            if (!failed(env) && answer) {
                EXTfldval value;
                value.setList(values, 1);
                addResult(eci, value);
                reply = 1;
            }
            // Unregistered before the delete, so that no id leads to a freed list. Both come after
            // the last use of values.
            vxHandleUnregister(kListKind, listId);
            delete values;
        }
    }
    releaseScratchValues();
    return reply;
}

// Has the bean write its state into a host value, which becomes the result. The result is added
// even if saving failed, so callers must go by the return value.
bool saveBeanState(BeanControl& control, EXTCompInfo* eci)
{
    JNIEnv* env = control.status == 0 && control.beanObject ? attach() : nullptr;
    jmethodID save = env ? method(env, control.beanObject, "saveBeanInfo", "(I)Z") : nullptr;
    if (!save)
        return false;
    CallValue value;
    const jboolean saved = env->CallBooleanMethod(control.beanObject, save, asJava(value.id));
    const bool ok = !failed(env) && saved;
    addResult(eci, *value.value);
    releaseScratchValues();
    return ok;
}

// Searches each folder of e->paths with enumBeanComponents. addBeanComponentNative receives the
// beans and fills foundJars and the found flags, which are therefore cleared here first.
bool searchBeans()
{
    Environment* e = environment();
    JNIEnv* env = attach();
    if (!e || !env)
        return false;
    jclass cls = env->FindClass("VIMOXbeans/VIMOXjarFile");
    jmethodID enumerate = cls ? env->GetStaticMethodID(cls, "enumBeanComponents", "(Ljava/lang/String;I)Z") : nullptr;
    failed(env);
    bool ok = enumerate != nullptr;
    for (auto& jar : e->jars)
        jar->found = false;
    e->foundJars.clear();
    size_t start = 0;
    const std::string& list = e->paths;
    // Empty pieces are skipped: "a;;b" searches a and b. At the last piece end is list.size(), so
    // start becomes one more and the loop ends. The first folder that fails stops the rest.
    while (ok && start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string folder = list.substr(start, end - start);
        if (!folder.empty()) {
            jstring path = javaString(env, folder);
            const jboolean found = env->CallStaticBooleanMethod(cls, enumerate, path, asJava(e->handle));
            if (failed(env) || !found)
                ok = false;
            env->DeleteLocalRef(path);
        }
        start = end + 1;
    }
    if (cls)
        env->DeleteLocalRef(cls);
    if (!ok) {
        const std::string text = resourceText(12001);
        const std::string caption = resourceText(12000);
        MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR | MB_TASKMODAL);
    }
    // Both run even after a failed search, with the jars found up to then.
    saveBeanList();
    writeVJBEANS();
    return ok;
}

} // namespace hurlen
