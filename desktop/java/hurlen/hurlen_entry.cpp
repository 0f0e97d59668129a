// HurlenProc: the entry procedure of the JavaBeans external, and the life
// and window behaviour of a bean control.

#include "hurlen.h"

#include "vx/handles.h"
#include "vx/win32.h"

#include <algorithm>
#include <fstream>

namespace hurlen {

namespace {

// Carries one bean event to the object's window: wParam is 1 and lParam is the handle id of the
// event's record.
constexpr unsigned kEventMessage = 9216;
// The runtime asks the bean to follow wParam (non-zero: enabled); the
// object's own notices are kMsgEnabled and kMsgDisabled.
constexpr unsigned kEnableBean = 1051;
constexpr qshort kLibraryBitmap = 1; // answered to the host
constexpr qshort kBeanIconBitmap = 2; // for beans without an icon

// Finds the control by its window under the lock, since Java threads use the same list. A null
// window is turned away before the search, as a control may have been constructed without one.
BeanControl* controlOfWindow(void* window)
{
    Environment* e = environment();
    if (!e || !window)
        return nullptr;
    std::lock_guard<std::recursive_mutex> lock(controlLock());
    for (BeanControl* c : e->controls)
        if (c->window == window)
            return c;
    return nullptr;
}

// Reached from both WM_DESTROY and ECM_OBJDESTRUCT. Whichever comes first removes the control; the
// other finds no entry and returns, so the control is deleted once.
void destroyControl(void* window)
{
    Environment* e = environment();
    BeanControl* control = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(controlLock());
        if (!e)
            return;
        auto found
            = std::find_if(e->controls.begin(), e->controls.end(), [&](BeanControl* c) { return c->window == window; });
        if (found == e->controls.end())
            return;
        control = *found;
        e->controls.erase(found);
        // After this, ids that Java still holds for the control no longer resolve, so natives
        // cannot reach it while it is being disposed of.
        vxHandleUnregister(kControlKind, control->handle);
    }
    // Events already on their way find no control for the window; the
    // lock is not held here, so a Java thread waiting for it never waits
    // for the machine calls below.
    SetFocus(nullptr);
    disposeBean(*control);
    delete control;
}

// Prepares the native side of an object and makes no bean yet; that waits for propertyLoad, so
// stored state can arrive in between. Returning 0 at any step frees the unfinished control through
// its unique_ptr.
qlong construct(void* window, EXTCompInfo* eci)
{
    Environment* e = environment();
    if (!e)
        return 0;
    // The ids in the record refer to the registry of jars, which has to be loaded before they can
    // be looked up.
    loadBeanList();
    Jar* jar = jarById(eci->mLibraryId);
    Bean* bean = beanOf(eci->mLibraryId, eci->mCompId);
    if (!jar || !bean)
        return 0;
    auto control = std::make_unique<BeanControl>();
    control->jar = jar;
    control->bean = bean;
    control->window = window;
    if (window)
        WNDgetClientRect(window, &control->client);
    control->design = window && ECOisDesign(window);
    control->status = 15002;
    if (!startEnvironment())
        return 0;
    // A non-null state marks the control as waiting for its property load; both ECM_STOREDSTATE
    // and propertyLoad test it.
    control->state = std::make_unique<EXTfldval>();
    control->handle = vxHandleRegister(kControlKind, control.get());
    if (!control->handle)
        return 0;
    std::lock_guard<std::recursive_mutex> lock(controlLock());
    // From here the list owns the control, and destroyControl or destroyEnvironment deletes it.
    e->controls.push_back(control.release());
    return 1;
}

void propertyLoad(BeanControl& control)
{
    // Without a waiting state there is nothing to load, so the message is ignored.
    if (!control.state)
        return;
    std::FILE* file = std::fopen(control.jar->path.c_str(), "rb");
    if (!file) {
        // The status doubles as the id of the text that paintStatus shows. Dropping the state
        // means a later property load does not try again.
        control.status = 15005;
        control.state.reset();
        return;
    }
    std::fclose(file);
    if (!createBean(control))
        return;
    resizeBean(control, true);
    // In design mode the bean is created and sized, but neither enabled nor connected to its
    // events.
    if (!control.design) {
        enableBean(control, true);
        startEvents(control);
    }
}

void paintStatus(BeanControl& control)
{
    WNDpaintStruct paint {};
    WNDbeginPaint(control.window, &paint);
    qfnt font;
    ECOgetFont(control.window, &font, 1, 9);
    void* handle = GDIcreateFont(&font, 0);
    void* old = handle ? GDIselectObject(paint.context, handle) : nullptr;
    GDIsetTextColor(paint.context, 0x80000012);
    const std::string text = resourceText(control.status);
    // The length parameter is a qshort, so the size is capped at 32767 before the cast.
    GDIdrawText(paint.context, 0, 0, text.c_str(), static_cast<qshort>(std::min<size_t>(text.size(), 32767)), 0);
    if (handle) {
        // The old font has to be selected back first, because a font still selected into a context
        // must not be deleted.
        GDIselectObject(paint.context, old);
        GDIdeleteObject(handle);
    }
    WNDendPaint(control.window, &paint);
}

// Rows name=text of xcomp/nasset.txt under the host folder, up to a line
// starting with "*".
void replyObjects(EXTCompInfo* eci)
{
    EXTqlist list(kListTypeOrdinary);
    str15 none;
    list.addCol(kFftInteger, 0, 0, &none);
    list.addCol(kFftCharacter, 0, kColumnLengthMax, &none);
    list.addCol(kFftInteger, 0, 0, &none);
    list.addCol(kFftCharacter, 0, kColumnLengthMax, &none);
    std::ifstream file(hostFolder() + "xcomp/nasset.txt");
    std::string line;
    // The numbers start at 5 and grow for accepted rows only. A first line "abc=Def" gives the row
    // (5, "Def", 0, "abc"): the text comes before the name.
    qlong number = 5;
    // A file that does not open gives an empty list, which is still sent as the answer.
    while (file && std::getline(file, line)) {
        // getline leaves the carriage return of a CRLF line in place, and it would otherwise end
        // up in the text.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '*')
            break;
        // The first "=" separates name and text, so later ones stay in the text. Lines without one
        // are skipped.
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const qlong row = list.insertRow(list.rowCnt() + 1);
        EXTfldval cell;
        cell.setLong(number++);
        list.putColVal(row, 1, cell);
        setText(cell, line.substr(equals + 1));
        list.putColVal(row, 2, cell);
        cell.setLong(0);
        list.putColVal(row, 3, cell);
        setText(cell, line.substr(0, equals));
        list.putColVal(row, 4, cell);
    }
    EXTfldval value;
    value.setList(&list, 1);
    addResult(eci, value);
}

// One step of the host's walk through the libraries. Id 0 answers the external's own name and
// moves on to 1, 1 leads to the first jar, and a jar's id leads to the jar with the next id. The
// new id is written back into the record for the next call.
qlong libraryInfo(EXTCompInfo* eci)
{
    if (eci->mLibraryId == 0) {
        EXTfldval name;
        setText(name, resourceText(100));
        addResult(eci, name);
        eci->mLibraryId = 1;
        return 1;
    }
    loadBeanList();
    Environment* e = environment();
    Jar* next = nullptr;
    if (eci->mLibraryId == 1)
        next = e->jars.empty() ? nullptr : e->jars.front().get();
    else if (Jar* current = jarById(eci->mLibraryId))
        next = jarById(current->id + 1);
    if (!next)
        return 0;
    EXTfldval text;
    std::string reply = next->path;
    // The answer is the path, a zero byte and the library name in one text. push_back is needed
    // because appending the literal "\0" would add nothing.
    reply.push_back('\0');
    reply += next->libraryName;
    setText(text, reply);
    addResult(eci, text);
    eci->mLibraryId = next->id;
    return static_cast<qlong>(next->beans.size());
}

// The index counts from 1. Outside the range the answer is an empty name and the id 0, but the
// return value is the same 129.
qlong componentId(EXTCompInfo* eci, uintptr_t index)
{
    Jar* jar = jarById(eci->mLibraryId);
    Bean* bean = jar && index >= 1 && index <= jar->beans.size() ? jar->beans[index - 1].get() : nullptr;
    EXTfldval name;
    setText(name, bean ? bean->name : std::string());
    addResult(eci, name);
    eci->mCompId = bean ? bean->id : 0;
    return 129;
}

// Beans whose class gives no icon show the library's icon bitmap: every
// bean of the jar still without one gets its own copy, freed with the bean.
void giveLibraryIcons(qlong jarId)
{
    Jar* jar = jarById(jarId);
    if (!jar)
        return;
    // A separate copy per bean matters because destroyEnvironment deletes each bean's icon; a
    // shared bitmap would be deleted more than once.
    for (const auto& bean : jar->beans)
        if (!bean->icon)
            bean->icon = RESloadBitMap(ECOglobals().moduleInstance, kBeanIconBitmap);
}

// A temporary control without a window makes the bean once to learn its
// lists (and its icon).
Bean* beanWithLists(EXTCompInfo* eci, bool icon)
{
    Bean* bean = beanOf(eci->mLibraryId, eci->mCompId);
    if (!bean)
        return nullptr;
    // Any filled list means the bean has been made before, so the lists are reused. A request for
    // the icon makes the bean again all the same.
    const bool known = !bean->properties.empty() || !bean->methods.empty() || !bean->events.empty();
    if (known && !icon)
        return bean;
    // Without a running machine the bean is still returned, with its lists as they are; null is
    // kept for unknown ids.
    if (!startEnvironment())
        return bean;
    // The probe lives on the stack and never enters the control list, so no window message can
    // find it.
    BeanControl probe;
    probe.jar = jarById(eci->mLibraryId);
    probe.bean = bean;
    // Java passes this id back in its native calls, so it must be registered before createBean
    // runs.
    probe.handle = vxHandleRegister(kControlKind, &probe);
    if (probe.handle && createBean(probe) && icon) {
        if (JNIEnv* env = attach()) {
            jclass cls = env->GetObjectClass(probe.beanObject);
            // getBeanIcon is treated as optional. A failed lookup leaves a Java exception pending,
            // which has to be cleared before other JNI calls, and the same goes for one thrown by
            // the call itself.
            jmethodID getIcon = env->GetMethodID(cls, "getBeanIcon", "()Z");
            env->ExceptionClear();
            if (getIcon)
                env->CallBooleanMethod(probe.beanObject, getIcon);
            env->ExceptionClear();
            env->DeleteLocalRef(cls);
        }
    }
    // The id must be gone before the probe leaves scope, or it would point to a dead stack object.
    vxHandleUnregister(kControlKind, probe.handle);
    disposeBean(probe);
    return bean;
}

qlong windowMessage(void* window, qulong message, uintptr_t wParam, intptr_t lParam, EXTCompInfo* eci)
{
    BeanControl* control = controlOfWindow(window);
    if (!control)
        return WNDdefWindowProc(window, message, wParam, lParam, eci);
    switch (message) {
    case WM_MOVE:
    case WM_SIZE:
    case WM_WINDOWPOSCHANGED:
        // Moves also go through resizeBean, but only WM_SIZE asks it to snap.
        resizeBean(*control, message == WM_SIZE);
        return WNDdefWindowProc(window, message, wParam, lParam, eci);
    case WM_PAINT:
        // In design mode a bean that is not running shows its status text; at run time such an
        // object gets the default painting.
        if (control->status != 0 && control->design) {
            paintStatus(*control);
            return 1;
        }
        // The stand-in frame has no window of its own: the object's window
        // shows what it renders.
        if (control->status == 0 && paintBean(*control))
            return 1;
        return WNDdefWindowProc(window, message, wParam, lParam, eci);
    // These notices are followed in design mode too, unlike kEnableBean below.
    case kMsgEnabled:
    case kMsgDisabled:
        if (control->status == 0)
            enableBean(*control, message == kMsgEnabled);
        return 1;
    case kEnableBean:
        if (control->status == 0 && !control->design)
            enableBean(*control, wParam != 0);
        return 1;
    case kEventMessage: {
        // The record is addressed by its handle id, not by a pointer, so an id that is no longer
        // registered gives null and the event is dropped with 0.
        auto* record = static_cast<EXTCompInfo*>(vxHandleLookup(kRecordKind, static_cast<uint32_t>(lParam)));
        if (wParam != 1 || !record)
            return 0;
        return ECOsendCompEvent(window, record, record->mEventId, 1) ? 1 : 0;
    }
    default:
        return WNDdefWindowProc(window, message, wParam, lParam, eci);
    }
}

// The fixed answers; the beans' own tables, names and icons come from the
// bean lists.
const desktop::LibraryDescription kLibrary {
    .constantPrefix = "kJAVA",
    .displayNameText = 15001,
    .version = 0x10002,
};

// The order of the checks matters: destruction first, as it must work even without a record; then
// connect, which creates the environment; then the test for the environment, on which everything
// below depends.
qlong entry(void* window, qulong message, uintptr_t wParam, intptr_t lParam, EXTCompInfo* eci)
{
    if (message == WM_DESTROY) {
        destroyControl(window);
        return WNDdefWindowProc(window, message, wParam, lParam, eci);
    }
    if (!eci)
        return WNDdefWindowProc(window, message, wParam, lParam, eci);
    if (message == ECM_CONNECT) {
        createEnvironment();
        return 16901;
    }
    Environment* e = environment();
    // Before a connect or after a disconnect, a further disconnect still succeeds and other
    // messages get the default handling.
    if (!e)
        return message == ECM_DISCONNECT ? 1 : WNDdefWindowProc(window, message, wParam, lParam, eci);
    // Standard queries are answered from kLibrary; a message without an answer there falls through
    // to the switch.
    if (const auto answer = desktop::answerStandardQuery(kLibrary, message, wParam, eci))
        return *answer;
    switch (message) {
    case ECM_GETCOMPLIBINFO:
        return libraryInfo(eci);
    case ECM_GETCOMPID:
        return componentId(eci, wParam);
    case ECM_GETPROPNAME:
    case ECM_GETEVENTNAME:
    case ECM_GETMETHODNAME: {
        // The lists may not exist until the bean has been made once, so this request can start the
        // Java machine.
        Bean* bean = beanWithLists(eci, false);
        if (!bean)
            return 0;
        if (message == ECM_GETPROPNAME)
            replyProperties(eci, *bean);
        else
            replyMembers(eci, *bean, message == ECM_GETEVENTNAME);
        return 1;
    }
    case ECM_DISCONNECT:
        unregisterProgressClass();
        destroyEnvironment();
        return 1;
    case ECM_GETCOMPICON: {
        if (!wParam)
            return 0;
        Bean* bean = beanWithLists(eci, true);
        if (!bean)
            return 0;
        // Reached when the bean supplied no icon of its own. If the library's bitmap cannot be
        // loaded either, the answer is 0.
        if (!bean->icon)
            giveLibraryIcons(eci->mLibraryId);
        if (!bean->icon)
            return 0;
        EXTfldval icon;
        // The host receives an id for the bitmap, while the bean keeps the pointer until
        // destroyEnvironment deletes it.
        icon.setLong(static_cast<qlong>(vxHandleId(bean->icon)));
        addResult(eci, icon);
        return 1;
    }
    case ECM_OBJCONSTRUCT:
        return construct(window, eci);
    case ECM_OBJDESTRUCT:
        destroyControl(window);
        return 1;
    case ECM_SETPROPERTY:
    case ECM_METHODCALL:
    case ECM_CANASSIGNPROPERTY:
    case ECM_GETPROPERTY:
    case 0x160000: {
        BeanControl* control = controlOfWindow(window);
        // Properties and methods need a running bean, which is what status 0 stands for; until
        // then the answer is 0.
        if (!control || control->status != 0)
            return 0;
        return message == ECM_METHODCALL ? beanMethodCall(*control, eci) : beanProperty(*control, message, eci);
    }
    case 0x140000: // debugging
        return 1;
    case ECM_STOREDSTATE: {
        BeanControl* control = controlOfWindow(window);
        if (!control)
            return 1;
        // The value 2 asks for the state to be saved; other values deliver a stored state. That is
        // kept in control->state, so it has to arrive before ECM_PROPERTYLOAD.
        if (wParam == 2) {
            saveBeanState(*control, eci);
        } else if (control->state) {
            tag_EXTParamInfo* parameter = ECOfindParamNum(eci, 1);
            EXTfldval given(parameter ? static_cast<fldval*>(parameter->mValue) : nullptr, false);
            const qlong length = parameter ? given.getBinLen() : 0;
            std::vector<qbyte> bytes(static_cast<size_t>(std::max<qlong>(length, 0)));
            qlong got = 0;
            if (length > 0)
                given.getBinary(length, bytes.data(), got);
            // The clamp keeps the size within the bytes allocated above. A missing or empty
            // parameter stores a binary of length 0.
            control->state->setBinary(kFftBinary, bytes.data(), std::clamp<qlong>(got, 0, length), 255);
        }
        return 1;
    }
    case ECM_NEWDESIGNOBJECT: {
        Bean* bean = beanWithLists(eci, false);
        return bean && replyEventMethodText(eci, *bean) ? 1 : 0;
    }
    case ECM_PROPERTYLOAD:
        if (wParam) {
            if (BeanControl* control = controlOfWindow(window))
                propertyLoad(*control);
        }
        return 1;
    case 0x290000: {
        Bean* bean = beanWithLists(eci, false);
        // lParam carries the id of the method asked about.
        return bean ? methodFlags(*bean, static_cast<qlong>(lParam)) : 0;
    }
    case ECM_COMMAND:
        return runCommand(eci);
    case ECM_GETOBJECT:
        replyObjects(eci);
        return 1;
    case 0x190000:
        // The library's bitmap; the host owns the handle.
        return static_cast<qlong>(vxHandleId(RESloadBitMap(ECOglobals().moduleInstance, kLibraryBitmap)));
    case 0x150000:
        // The dialog works on the stored paths and beans, so they are loaded first.
        loadBeanList();
        runSetupDialog(eci, 0);
        return 1;
    default:
        return windowMessage(window, message, wParam, lParam, eci);
    }
}

} // namespace

} // namespace hurlen

namespace {

// The callbacks are set up before entry runs because createEnvironment already reads string
// resources through ECOglobals().
qlong hurlenEntry(void* window, qulong message, uintptr_t wParam, intptr_t lParam, EXTCompInfo* eci)
{
    // The library can stay mapped after the host frees it (the machine
    // keeps its natives): a new connection takes the module anew.
    if (message == ECM_CONNECT)
        ECOsetupCallbacks(window, eci, vxThisModule());
    return hurlen::entry(window, message, wParam, lParam, eci);
}

} // namespace

VX_DESKTOP_ENTRY(HurlenProc, hurlenEntry)
