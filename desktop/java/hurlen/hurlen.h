#pragma once

// hurlen: JavaBeans as object classes of the desktop host. Every jar on the
// bean search paths is a component library, every bean in it an object
// class; a placed object runs a real bean through JNI.
//
// Shared state of the external: the environment (one per process between
// connect and disconnect) with its jar and bean registry, the bean
// controls, and the handle-table ids under which native objects travel to
// Java and come back in native callbacks.

#include "desktop/sdk.h"

#include <jni.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace hurlen {

// Kinds of the platform's handle table that belong to hurlen. Java only
// ever sees these ids; every native looks its id up before using it.
constexpr uint32_t kControlKind = 32 + 25; // BeanControl
constexpr uint32_t kRecordKind = 32 + 26; // EXTCompInfo (an event record or a message's record)
constexpr uint32_t kValueKind = 32 + 27; // EXTfldval
constexpr uint32_t kListKind = 32 + 28; // EXTqlist
constexpr uint32_t kEnvironmentKind = 32 + 29;

constexpr qlong kFirstJarId = 4096;
constexpr qlong kFirstEventId = 8192;
constexpr qlong kFirstMethodId = 4096;
constexpr qlong kShowAllMethodsId = 0xFFFFFF;

constexpr qlong kFlagAssignable = 2;
constexpr qlong kFlagReadable = 1;
constexpr qlong kFlagExpert = 4;
constexpr qlong kFlagFont = 0x100000;
constexpr qlong kFlagColour = 0x8000000;
constexpr qlong kFlagBaseClass = 0x80;
// A row that the host does not list takes kFlagHidden (common/component_protocol.h).

struct Parameter {
    std::string name;
    qlong value = 0; // low byte the data type, the rest flags
};

// A method or an event of a bean.
struct MemberEntry {
    qlong id = 0; // 0 while the slot is not filled
    qlong key = 0;
    std::string text;
    std::string javaClass;
    qlong type = 0;
    qlong returnType = 0;
    qlong flags = 0;
    std::vector<Parameter> parameters;
    bool hasOverloads = false;
    int overloadOf = -1;
    std::string name() const { return text.substr(0, text.find(':')); }
};

struct PropertyEntry {
    qlong id = 0;
    std::string text;
    std::string typeClass;
    qlong type = 0;
    qlong flags = 0;
};

struct Bean {
    qlong id = 0;
    std::string name;
    std::string className;
    void* icon = nullptr;
    std::vector<PropertyEntry> properties;
    std::vector<MemberEntry> events;
    std::vector<MemberEntry> methods;
};

struct Jar {
    qlong id = 0;
    std::string libraryName;
    std::string path;
    bool found = false; // reported by the last search
    std::vector<std::unique_ptr<Bean>> beans;
};

struct BeanControl {
    uint32_t handle = 0;
    Jar* jar = nullptr;
    Bean* bean = nullptr;
    void* window = nullptr;
    qrect client {};
    bool design = false;
    qlong status = 15002;
    jclass beanClass = nullptr; // global reference to VIMOXbeans/VIMOXjavaBeans
    jobject beanObject = nullptr; // global reference to the bean's control object
    jobject frame = nullptr;
    std::unique_ptr<EXTfldval> state; // stored state waiting for the property load
    bool resizing = false;
};

struct Environment {
    uint32_t handle = 0;
    std::string reserved; // "+NAME+NAME+...+"
    std::vector<std::unique_ptr<Jar>> jars;
    std::vector<BeanControl*> controls;
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    bool started = false;
    bool showClass = true;
    bool showAllMethods = false;
    bool listLoaded = false;
    qlong beansFound = 0;
    std::string paths; // the JarPaths list, ";" between folders
    std::vector<qlong> foundJars; // ids of the jars the last search reported
};

// The environment between connect and disconnect (null outside).
Environment* environment();
void createEnvironment();
void destroyEnvironment();
// Guards the control list against the event native on Java threads.
std::recursive_mutex& controlLock();

// ---- texts
std::string resourceText(qlong id);
std::string replaceDollar(const std::string& text, const std::string& with);
std::string hostFolder(); // ends with "/"
std::string textOf(EXTfldval& value);
void setText(EXTfldval& value, const std::string& text);
std::string upper(std::string text);
void addResult(EXTCompInfo* eci, EXTfldval& value, qbyte number = 0);

// ---- registry of jars and beans
Bean* findOrAdd(const std::string& libraryName, const std::string& beanName, Jar** jarOut = nullptr);
Jar* jarById(qlong id);
Bean* beanOf(qlong jarId, qlong beanId);

// ---- information lists
void setElementCount(Bean& bean, int kind, int n);
void addProperty(Bean& bean, const std::string& name, const std::string& help, const std::string& typeClass, qlong type,
    qlong flags);
void addMethodEvent(Bean& bean, qlong key, const std::string& name, const std::string& help,
    const std::string& javaClass, uint32_t typeAndKind, qlong parameterCount);
void addMethodEventParam(Bean& bean, qlong key, qlong index, const std::string& name, uint32_t typeAndKind);
void replyProperties(EXTCompInfo* eci, const Bean& bean);
void replyMembers(EXTCompInfo* eci, const Bean& bean, bool events);
qlong methodFlags(const Bean& bean, qlong id);
bool replyEventMethodText(EXTCompInfo* eci, const Bean& bean);
bool isReserved(const std::string& name);

// ---- Java side
bool startEnvironment();
JNIEnv* attach();
jstring javaString(JNIEnv* env, const std::string& native);
std::string nativeString(JNIEnv* env, jstring text);
bool registerNatives(JNIEnv* env);
bool createBean(BeanControl& control);
bool startEvents(BeanControl& control);
void disposeBean(BeanControl& control);
void resizeBean(BeanControl& control, bool snap);
void enableBean(BeanControl& control, bool enabled);
// Paints the bean as its frame renders it into the object's window.
bool paintBean(BeanControl& control);
qlong beanMethodCall(BeanControl& control, EXTCompInfo* eci);
qlong beanProperty(BeanControl& control, qulong message, EXTCompInfo* eci);
bool saveBeanState(BeanControl& control, EXTCompInfo* eci);
bool searchBeans();
// The value natives keep the wrappers they made for one call of the host's
// thread here; they are freed when the call ends.
uint32_t registerValue(EXTfldval* value);
void releaseScratchValues();

// ---- settings and commands
void loadBeanList();
void saveBeanList();
std::string normalisePaths(const std::string& list);
int findPath(const std::string& list, const std::string& folder);
bool addPath(std::string& list, const std::string& folder);
bool deletePath(std::string& list, const std::string& folder);
std::string jarTimeStamp(const std::string& jarPath);
std::string storedTimeStamp(const std::string& jarPath);
void storeTimeStamp(const std::string& jarPath);
void writeSetting(const std::string& name, const std::string& value);
qlong runCommand(EXTCompInfo* eci);
void replyFoundJars(EXTCompInfo* eci, qbyte number);
void writeVJBEANS();

// ---- configuration dialog and progress window
// The configuration dialog: a model over the platform's scripted dialogs
// of this kind. The next answer's result is the button that closes it
// (IDOK or IDCANCEL) and its text the buttons pressed before, separated by
// "|": "add" (Add Path: the folder picker, then a confirmation), "remove="
// and a path (that path selected, then Remove Path and a confirmation),
// "find" (Find Beans) and "start" (Start JAVA VM). The message boxes and
// the folder picker take their own scripted answers. Without an answer the
// dialog is cancelled at once. The log gets its caption, the shown state
// at closing ("paths|VM status|bean count") and the script. The list of
// jars found goes to the result parameter of that number.
constexpr int kSetupDialogKind = 7;
void runSetupDialog(EXTCompInfo* eci, qbyte resultNumber);
void showProgressWindow();
void closeProgressWindow();
void unregisterProgressClass();
std::string pickFolder();

} // namespace hurlen

namespace hurlen {
// ---- icons
// The index of the table colour nearest to 0x00RRGGBB: the smallest sum of
// the channels' XOR, the lowest index among equals.
int nearestColour(uint32_t rgb, const uint32_t* table, int n);
void* makeIcon(const std::vector<uint32_t>& rgb, int width, int height);
} // namespace hurlen
