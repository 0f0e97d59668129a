// A component library for the tests: it answers the library, table,
// construct, property, method and primary-data messages with a small
// vocabulary of its own, logs every message it gets, and raises an event
// when its method $raise is called. Built three times: as it is, refusing
// the Unicode query (VXCOMP_REFUSE_UNICODE), and with a string 31000 that
// names no procedure (only its resources differ).
//
// Objects: "Thing" (component id 2000) and "Gadget" (2001), both with
// properties $text (3001), colour (3002), $font (3003), events click
// (4001, one parameter "value") and the host click -5 (one parameter), and
// methods $raise (5001) and $double (5002), and methods 5003, unnamed,
// which runs a hook of the test inside its call, and 5004, which throws
// std::bad_alloc. A Gadget says it is opaque.

#include <cstdio>
#include <map>
#include <new>
#include <string>

#include "tulbmain/edit_menu.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/qkey.h"
#include "tulbmain/strxxx.h"
#include "vx/win_module.h"

namespace {

std::string& log()
{
    static std::string text;
    return text;
}

// Library-wide messages (connect, Unicode query, disconnect) during which
// the object of the call, as the null window names it, had data.
int g_objectsSeen = 0;

void lookForObject(EXTCompInfo* info)
{
    if (ECOfindObject(info, nullptr, 0))
        ++g_objectsSeen;
}

// Method 5003 (not in the method table, called by number): runs the hook
// the test set, as a dialog's loop would run the page meanwhile.
constexpr qlong kMethodWait = 5003;
// Method 5004 (likewise unnamed) throws std::bad_alloc, as code of a
// component does when memory runs out.
constexpr qlong kMethodOutOfMemory = 5004;
void (*g_waitHook)(void*) = nullptr;
void* g_waitContext = nullptr;

struct ObjectData {
    std::map<qlong, std::string> properties;
    std::string primary;
};

std::string textOf(fldval* value)
{
    if (!value)
        return "(none)";
    EXTfldval wrapper(value);
    str255 text;
    wrapper.getChar(text, 0);
    std::string out;
    for (qshort i = 1; i <= text.length(); ++i)
        out.push_back(text[i] < 128 ? static_cast<char>(text[i]) : '?');
    return out;
}

void setText(EXTfldval& value, const std::string& text)
{
    str255 s;
    s.setcset(kCsetStandard);
    for (const char c : text)
        s.concat(static_cast<qulong>(static_cast<unsigned char>(c)), kCsetStandard);
    value.setChar(s, 0);
}

const char* messageName(qlong message)
{
    switch (message) {
    case ECM_CONNECT:
        return "connect";
    case ECM_ISUNICODE:
        return "isunicode";
    case ECM_DISCONNECT:
        return "disconnect";
    case ECM_GETCOMPLIBINFO:
        return "libinfo";
    case ECM_GETCOMPID:
        return "compid";
    case ECM_GETPROPNAME:
        return "props";
    case ECM_GETEVENTNAME:
        return "events";
    case ECM_GETMETHODNAME:
        return "methods";
    case ECM_CONSTPREFIX:
        return "constprefix";
    case ECM_GETCONSTNAME:
        return "consts";
    case ECM_OBJCONSTRUCT:
        return "construct";
    case ECM_OBJDESTRUCT:
        return "destruct";
    case ECM_PROPERTYLOAD:
        return "propload";
    case ECM_SETPROPERTY:
        return "setprop";
    case ECM_GETPROPERTY:
        return "getprop";
    case ECM_METHODCALL:
        return "method";
    case ECM_SETPRIMARYDATA:
        return "setprimary";
    case ECM_GETPRIMARYDATA:
        return "getprimary";
    case ECM_GETDATACHANGE:
        return "datachange";
    default:
        return nullptr;
    }
}

void record(HWND window, qlong message, WPARAM wParam, LPARAM lParam, const std::string& extra)
{
    char line[160];
    const char* name = messageName(message);
    char number[16];
    if (!name) {
        std::snprintf(number, sizeof number, "0x%x", static_cast<unsigned>(message));
        name = number;
    }
    std::snprintf(line, sizeof line, "%s win=%ld wp=%lu lp=%ld", name,
        static_cast<long>(reinterpret_cast<intptr_t>(window)), static_cast<unsigned long>(wParam),
        static_cast<long>(lParam));
    log() += line;
    log() += extra;
    log() += "\n";
}

ECOproperty g_properties[] = {
    { 3001, 3001, {} },
    { 3002, 3002, {} },
    { 3003, 3003, {} },
};
ECOmethodParam g_eventParams[] = { { 4101, 0, 0, 0 } };
ECOmethodEvent g_events[] = {
    { 4001, 4001, 0, 1, g_eventParams, 0, 0 },
    { -5, 4002, 0, 1, g_eventParams, 0, 0 },
};
ECOmethodParam g_methodParams[] = { { 5101, 0, 0, 0 } };
ECOmethodEvent g_methods[] = {
    { 5001, 5001, 0, 1, g_methodParams, 0, 0 },
    { 5002, 5002, 0, 1, g_methodParams, 0, 0 },
};

HINSTANCE resources()
{
    return vxThisModule();
}

qlong objectMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    const qulong flags = static_cast<qulong>(wParam & kECOwindowlessFlag);
    switch (message) {
    case ECM_OBJCONSTRUCT:
        record(window, message, wParam, lParam, "");
        ECOinsertObject(info, window, new ObjectData, flags);
        return 1;
    case ECM_OBJDESTRUCT:
        record(window, message, wParam, lParam, "");
        delete static_cast<ObjectData*>(ECOremoveObject(info, window, flags));
        return 1;
    case ECM_SETPROPERTY: {
        tag_EXTParamInfo* param = ECOfindParamNum(info, 1);
        auto* data = static_cast<ObjectData*>(ECOfindObject(info, window, flags));
        const std::string value = param ? textOf(param->value) : "(none)";
        record(window, message, wParam, lParam, " id=" + std::to_string(param ? param->id : 0) + " value=" + value);
        if (!param || !data)
            return 0;
        data->properties[param->id] = value;
        return 1;
    }
    case ECM_GETPROPERTY: {
        tag_EXTParamInfo* param = ECOfindParamNum(info, 1);
        auto* data = static_cast<ObjectData*>(ECOfindObject(info, window, flags));
        record(window, message, wParam, lParam, " id=" + std::to_string(param ? param->id : 0));
        if (!param || !data || !data->properties.count(param->id))
            return 0;
        EXTfldval value;
        setText(value, data->properties[param->id]);
        ECOaddParam(info, &value, param->id, fftCharacter, 0, 0, 0);
        return 1;
    }
    case ECM_METHODCALL: {
        const qlong id = info->params ? info->params->id : 0;
        tag_EXTParamInfo* argument = ECOfindParamNum(info, 1);
        record(window, message, wParam, lParam,
            " id=" + std::to_string(id) + " arg=" + (argument ? textOf(argument->value) : "(none)"));
        if (id == 5001) {
            // $raise: raises click (4001) with the argument as its value.
            EXTfldval value(argument ? argument->value : nullptr);
            const qbool sent = ECOsendEvent(window, 4001, &value, 1, 1);
            EXTfldval result;
            result.setLong(sent);
            ECOaddParam(info, &result, 0, fftInteger, 0, 0, 0);
            return 1;
        }
        if (id == kMethodOutOfMemory) {
            // Memory runs out inside the method: what the component's own
            // allocations throw leaves its procedure.
            throw std::bad_alloc();
        }
        if (id == kMethodWait) {
            // A loop of the component's own (a dialog): the test's hook runs
            // inside the call, and then, as a dialog returns, the object's
            // data is read and its click raised.
            if (g_waitHook)
                g_waitHook(g_waitContext);
            auto* data = static_cast<ObjectData*>(ECOfindObject(info, window, flags));
            EXTfldval value;
            setText(value, data ? data->primary : std::string("(no data)"));
            ECOsendEvent(window, 4001, &value, 1, 1);
            record(window, message, wParam, lParam, " returned");
            return 1;
        }
        if (id == 5002 && argument && argument->value) {
            EXTfldval in(argument->value);
            EXTfldval result;
            result.setLong(in.getLong() * 2);
            ECOaddParam(info, &result, 0, fftInteger, 0, 0, 0);
            return 1;
        }
        return 0;
    }
    case ECM_SETPRIMARYDATA: {
        tag_EXTParamInfo* param = ECOfindParamNum(info, 1);
        auto* data = static_cast<ObjectData*>(ECOfindObject(info, window, flags));
        const std::string value = param ? textOf(param->value) : "(none)";
        record(window, message, wParam, lParam, " value=" + value);
        if (data)
            data->primary = value + "!";
        return 1;
    }
    case ECM_VALIDATEFIELD: {
        // A field lets the focus go unless its colour (3002) is "refuse".
        record(window, message, wParam, lParam, "");
        auto* data = static_cast<ObjectData*>(ECOfindObject(info, window, flags));
        return data && data->properties.count(3002) && data->properties[3002] == "refuse" ? 0 : 1;
    }
    case ECM_ACCEPTSMOUSE:
    case ECM_CANBECURRENT:
        // Every field takes the mouse and may become current.
        record(window, message, wParam, lParam, "");
        return 1;
    case ECM_GETDATACHANGE:
        record(window, message, wParam, lParam, "");
        return 2;
    case ECM_ISOPAQUE:
        // A Gadget covers its rectangle (and paints nothing); a Thing does
        // not.
        record(window, message, wParam, lParam, "");
        return info && info->compId == 2001 ? 1 : 0;
    case WM_KEYDOWN: {
        // Keys come as a qkey (wParam 0); Tab is left to the host (answer
        // 1), which moves the focus to another field, and so are keys with
        // Control held (the host's edit keys).
        record(window, message, wParam, lParam, "");
        const auto* key = wParam == 0 ? reinterpret_cast<const qkey*>(lParam) : nullptr;
        return key && (key->getVChar() == vcTab || key->isControl()) ? 1 : 0;
    }
    case kMsgEditMenuState: {
        // The edit menu offers copy (command 4) only.
        record(window, message, wParam, lParam, "");
        auto* state = reinterpret_cast<WNDeditMenuState*>(lParam);
        if (!state)
            return 0;
        state->enabled[3] = 1;
        return 1;
    }
    case kMsgEditCommand:
        record(window, message, wParam, lParam, " command=" + std::to_string(lParam));
        return 1;
    case ECM_GETPRIMARYDATA: {
        record(window, message, wParam, lParam, "");
        auto* data = static_cast<ObjectData*>(ECOfindObject(info, window, flags));
        EXTfldval value;
        setText(value, data ? data->primary : std::string());
        ECOaddParam(info, &value, 0, fftCharacter, 0, 0, 0);
        return 1;
    }
    default:
        record(window, message, wParam, lParam, "");
        return 0;
    }
}

} // namespace

extern "C" VX_EXPORT qlong CompTestProc(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    switch (message) {
    case ECM_CONNECT:
        record(window, message, wParam, lParam, info->hostModule ? " module" : "");
        lookForObject(info);
        return 0x100;
    case ECM_ISUNICODE:
        record(window, message, wParam, lParam, "");
        lookForObject(info);
#ifdef VXCOMP_REFUSE_UNICODE
        return 0x100; // low byte 0: refused
#else
        return 1;
#endif
    case ECM_DISCONNECT:
        record(window, message, wParam, lParam, "");
        lookForObject(info);
        return 0;
    case ECM_GETCOMPLIBINFO:
        record(window, message, wParam, lParam, "");
        return ECOreturnCompInfo(resources(), info, 2010, 2);
    case ECM_GETCOMPID:
        record(window, message, wParam, lParam, "");
        return ECOreturnCompID(resources(), info, static_cast<qshort>(wParam == 1 ? 2000 : 2001), 0);
    case ECM_GETPROPNAME:
        record(window, message, wParam, lParam, " comp=" + std::to_string(info->compId));
        return ECOreturnProperties(resources(), info, g_properties, 3);
    case ECM_GETEVENTNAME:
        record(window, message, wParam, lParam, " comp=" + std::to_string(info->compId));
        return ECOreturnMethodEvents(resources(), info, g_events, 2);
    case ECM_GETMETHODNAME:
        record(window, message, wParam, lParam, " comp=" + std::to_string(info->compId));
        return ECOreturnMethodEvents(resources(), info, g_methods, 2);
    case ECM_CONSTPREFIX:
        record(window, message, wParam, lParam, "");
        return ECOreturnCompInfo(resources(), info, 6000, 1);
    case ECM_GETCONSTNAME:
        record(window, message, wParam, lParam, "");
        return ECOreturnConstants(resources(), info, 6001, 6003);
    default:
        return objectMessage(window, message, wParam, lParam, info);
    }
}

// The message log since the last clear, one line per message.
extern "C" VX_EXPORT const char* vxCompTestLog()
{
    return log().c_str();
}

extern "C" VX_EXPORT void vxCompTestClearLog()
{
    log().clear();
    g_objectsSeen = 0;
}

// The hook method 5003 runs inside its call; null for none.
extern "C" VX_EXPORT void vxCompTestSetWaitHook(void (*hook)(void*), void* context)
{
    g_waitHook = hook;
    g_waitContext = context;
}

// How many library-wide messages since the last clear found an object.
extern "C" VX_EXPORT int vxCompTestObjectsSeen()
{
    return g_objectsSeen;
}
