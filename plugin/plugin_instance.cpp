#include "plugin_instance.h"

#include "text_conversion.h"
#include "url_rules.h"

#include "tulbmain/component_messages.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "tulbmain/fldval.h"
#include "tulbmain/qkey.h"
#include "tulbmain/strxxx.h"

#include <set>

namespace nptulb {

namespace {

constexpr char16_t kDataProperty[] = u"instance->pdata";
constexpr qlong kParameterColumnLength = 255;

// Instances that are alive: the runtime hands our user data back to us, and
// only a pointer found here is used.
std::set<PluginInstance*>& liveInstances()
{
    static std::set<PluginInstance*> instances;
    return instances;
}

PluginInstance* liveInstance(void* userData)
{
    auto* instance = static_cast<PluginInstance*>(userData);
    return liveInstances().count(instance) ? instance : nullptr;
}

bool sameNameIgnoringCase(const char* a, const char* b)
{
    return a && asciiLower(a) == asciiLower(b);
}

void setUtf8(str255& text, const std::string& utf8)
{
    text.setUtf8(reinterpret_cast<const qbyte*>(utf8.data()), qlong(utf8.size()));
}

void addRow(EXTqlist& list, qlong row, const std::string& name, const std::string& value)
{
    qlong added = list.insertRow(row, nullptr, 0);
    if (added == 0)
        return;
    str255 text;
    EXTfldval field;
    setUtf8(text, name);
    field.setChar(text, 0);
    list.putColVal(added, 1, field);
    setUtf8(text, value);
    field.setChar(text, 0);
    list.putColVal(added, 2, field);
}

// The name/value list the runtime connects with.
EXTqlist* buildParameterList(const PluginInstance& instance)
{
    auto* list = new EXTqlist(listOrdinary);
    str255 name;
    setUtf8(name, "name");
    list->addCol(fftCharacter, 0, kParameterColumnLength, &name);
    setUtf8(name, "value");
    list->addCol(fftCharacter, 0, kParameterColumnLength, &name);
    list->alwaysUseUtf8Encoding(1);

    addRow(*list, 0, "VimoxPlatform", "WINDOWSU");
    addRow(*list, 0, "WebServerUrl", instance.webServerUrl);
    addRow(*list, 0, "WebServerScript", instance.webServerScript);
    addRow(*list, 0, "VimoxLibrary", instance.library);
    addRow(*list, 0, "VimoxClass", instance.className);
    addRow(*list, 0, "VimoxServer", instance.server);
    for (size_t n = 1; n <= 9; ++n) {
        const std::string& param = instance.params[n];
        if (param.empty())
            continue;
        // A value without '=' names a parameter with an empty value.
        size_t equals = param.find('=');
        addRow(
            *list, 0, param.substr(0, equals), equals == std::string::npos ? std::string() : param.substr(equals + 1));
    }
    if (instance.silent && !instance.wndinst.empty())
        addRow(*list, 1, "wndinst", instance.wndinst);
    if (!instance.params[0].empty()) {
        qlong row = list->insertRow(1, nullptr, 0);
        if (row) {
            str255 text;
            EXTfldval field;
            setUtf8(text, "VodirEdirideRedude");
            field.setChar(text, 0);
            list->putColVal(row, 1, field);
            field.setLong(1);
            list->putColVal(row, 2, field);
        }
    }
    return list;
}

// Everything the name/value list is built from, one text.
std::string parameterListSource(const PluginInstance& instance)
{
    std::string source;
    for (const std::string* part : { &instance.webServerUrl, &instance.webServerScript, &instance.library,
             &instance.className, &instance.server, &instance.wndinst }) {
        source += *part;
        source += '\0';
    }
    for (const std::string& param : instance.params) {
        source += param;
        source += '\0';
    }
    source += instance.silent ? '1' : '0';
    return source;
}

// The runtime copies the list it connects with, so the list of the
// process's last connect serves again while the parameters are the same,
// whichever instance built it.
EXTqlist* parameterList(const PluginInstance& instance)
{
    PluginProcess& process = pluginProcess();
    std::string source = parameterListSource(instance);
    if (!process.parameterList || source != process.parameterListSource) {
        process.parameterList.reset(buildParameterList(instance));
        process.parameterListSource = std::move(source);
    }
    return process.parameterList.get();
}

void connect(PluginInstance& instance)
{
    EXTqlist* list = parameterList(instance);
    if (instance.progress)
        instance.progress->start(false, !instance.webServerUrl.empty());
    TULB_FatClientMsg(1, instance.silent ? 1 : 0);
    TULB_Connect(instance.inst, commProc, commErrorProc, list, &instance);
}

PluginData* dataOf(HWND window)
{
    return static_cast<PluginData*>(GetPropW(window, reinterpret_cast<LPCWSTR>(kDataProperty)));
}

void deliverResult(PluginInstance& instance, const CommsResult& result)
{
    if (!instance.inst || !TULB_CommsStillWaiting(instance.inst))
        return;
    if (instance.progress)
        instance.progress->end();
    if (result.brokenOff && instance.ending) {
        // The browser broke the request off because it is ending the page:
        // no error to show, the exchange is simply abandoned, and the
        // disconnect that waits for it goes out at once.
        instance.resultChecked = false;
        TULB_CommsResult(instance.inst, cTULBmessNoResult, nullptr, 0, nullptr);
        return;
    }
    str255 text;
    setUtf8(text, result.serverText);
    // What the runtime asks about the result while it handles it (host
    // request 116) is about this one. (The instance may be gone once the
    // runtime returns, so the mark stays until the next result.)
    instance.resultChecked = result.checked;
    TULB_CommsResult(
        instance.inst, result.type, result.bytes, result.length, result.serverText.empty() ? nullptr : &text);
}

// When the communications object holds a result that was not yet taken,
// the window hands it to itself as message 1025. The event is reset by the
// taking, so a result is taken once, by whichever looks first.
bool takeReadyResult(PluginInstance& instance, HWND window)
{
    if (!instance.comms || !instance.comms->takeResult())
        return false;
    CommsResult delivered = instance.comms->result();
    SendMessageW(window, kMessageDeliverResult, 0, reinterpret_cast<LPARAM>(&delivered));
    return true;
}

// Bit 24 of a key message's lParam: the key is an extended key (for Return,
// the one on the numeric keypad).
constexpr uint32_t kExtendedKeyBit = 0x01000000;
// Bit 31: the key is being released.
constexpr uint32_t kKeyReleaseBit = 0x80000000;

// Hands a key to the form window as a key message, lParam pointing to the
// key; the answer is the form's: 0 when it took the key.
LRESULT sendKey(HWND formWindow, UINT message, qkey key)
{
    return SendMessageW(formWindow, message, 0, reinterpret_cast<LPARAM>(&key));
}

// The plug-in window's own key messages go to the form as runtime keys.
// Only a Tab down that the form did not take counts as handled, so that
// the browser does not move the focus out of the page's plug-in.
bool forwardKeyMessage(HWND formWindow, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    const qulong keyData = qulong(uint32_t(lParam));
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        const vchar virtualChar = IsVirtChar(UINT(wParam));
        if (virtualChar == vcNone || !formWindow)
            return false;
        if (sendKey(formWindow, WM_KEYDOWN, qkey(virtualChar)) != 0 && virtualChar == vcTab) {
            result = 0;
            return true;
        }
        return false;
    }
    case WM_CHAR:
    case WM_SYSCHAR:
        if (formWindow)
            sendKey(formWindow, WM_KEYDOWN, qkey(UINT(wParam), keyData));
        return false;
    case WM_KEYUP:
        if (formWindow)
            sendKey(formWindow, WM_KEYUP, qkey(UINT(wParam), keyData));
        return false;
    default:
        return false;
    }
}

// The runtime key for a key the keyboard hook saw; false when the key makes
// none (it then goes on to the focus window as it is).
bool keyFromHookRecord(const KeyHookRecord& record, qkey& key)
{
    if (!record.isCharacter) {
        const vchar virtualChar = IsVirtChar(record.value);
        if (virtualChar != vcNone) {
            key = qkey(virtualChar);
            return true;
        }
        if (record.value == VK_ESCAPE) {
            key = qkey(vcEscape);
            return true;
        }
        if (record.value == VK_RETURN) {
            key = qkey((record.keyData & kExtendedKeyBit) ? vcEnter : vcReturn);
            return true;
        }
    }
    if (record.control && record.value >= '0') {
        // A shortcut: the key's own character with control, whatever the
        // layout made of it.
        qkey shortcut(UINT(record.value), qulong(record.keyData));
        shortcut.setControl(1);
        if (!shortcut.getPChar())
            return false;
        key = shortcut;
        return true;
    }
    if (record.alt || record.control)
        return false;
    if (record.value == VK_BACK) {
        // Backspace arrives as the character 8 from the layout; it is the
        // backspace key for the form, never a printable character.
        key = qkey(UINT(VK_BACK), qulong(record.keyData));
        return true;
    }
    if (record.isCharacter) {
        key = qkey(qulong(record.value), 0, 0, 0);
        return true;
    }
    return false;
}

// The registered key message from the keyboard hook: the form gets the key
// first, and the hook swallows it when the form took it.
void takeHookedKey(HWND formWindow, KeyHookRecord& record)
{
    qkey key(vcNone, 0, 0, 0);
    if (!keyFromHookRecord(record, key))
        return;
    if (!formWindow) {
        record.handled = 1;
        return;
    }
    record.handled = sendKey(formWindow, WM_KEYDOWN, key) == 0 ? 1 : 0;
}

// Handles what the plug-in handles itself; false lets the message go on.
bool handleMessage(PluginData& data, HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    PluginInstance& instance = *data.instance;
    const UINT keyMessage = pluginProcess().keyMessage;
    if (keyMessage && message == keyMessage) {
        if (lParam)
            takeHookedKey(instance.formWindow, *reinterpret_cast<KeyHookRecord*>(lParam));
        result = 0;
        return true;
    }
    if (message == resultReadyMessage()) {
        // Posted by the communications object when it stored a result.
        takeReadyResult(instance, window);
        result = 0;
        return true;
    }
    switch (message) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        if (instance.formWindow)
            SendMessageW(instance.formWindow, kMsgFocus, message == WM_SETFOCUS ? 1 : 0, 0);
        return false;
    case WM_PAINT:
        if (!instance.paintPlaceholder)
            return false;
        {
            PAINTSTRUCT paint {};
            HDC dc = BeginPaint(window, &paint);
            FillRect(dc, &paint.rcPaint, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
            if (instance.progress) {
                RECT area {};
                GetClientRect(window, &area);
                instance.progress->paintPlaceholder(dc, area);
            }
            EndPaint(window, &paint);
        }
        result = 0;
        return true;
    case WM_SETCURSOR: {
        auto cursor = reinterpret_cast<HCURSOR>(GetClassLongPtrW(window, GCLP_HCURSOR));
        if (!cursor) {
            cursor = LoadCursorW(nullptr, IDC_ARROW);
            SetClassLongPtrW(window, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(cursor));
        }
        SetCursor(cursor);
        result = TRUE;
        return true;
    }
    case WM_WINDOWPOSCHANGING:
        if (!instance.silent && instance.formWidth > 0 && instance.formHeight > 0 && lParam) {
            auto* position = reinterpret_cast<WINDOWPOS*>(lParam);
            position->cx = instance.formWidth;
            position->cy = instance.formHeight;
        }
        return false;
    case WM_TIMER:
        if (wParam == kCommsTimer && takeReadyResult(instance, window)) {
            result = 0;
            return true;
        }
        if (wParam == kProgressTimer && instance.progress) {
            instance.progress->timer(kProgressTimer);
            result = 0;
            return true;
        }
        return false;
    case kMessageDeliverResult:
        if (lParam)
            deliverResult(instance, *reinterpret_cast<const CommsResult*>(lParam));
        result = 0;
        return true;
    case kMessageProgress:
        if (!instance.silent && instance.progress)
            instance.progress->progress(int32_t(wParam), int32_t(lParam));
        result = 0;
        return true;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_CHAR:
    case WM_SYSCHAR:
    case WM_KEYUP:
        return forwardKeyMessage(instance.formWindow, message, wParam, lParam, result);
    default:
        return false;
    }
}

LRESULT CALLBACK subclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    PluginData* data = dataOf(window);
    if (!data || !data->instance)
        return DefWindowProcW(window, message, wParam, lParam);
    WNDPROC previous = data->previousProc;
    if (message == WM_ERASEBKGND)
        return 1;
    if (data->instance->silent && previous) {
        switch (message) {
        case WM_SETFOCUS:
        case WM_LBUTTONDOWN:
            CallWindowProcW(previous, window, WM_LBUTTONDOWN, 0, 0);
            break;
        case WM_RBUTTONDOWN:
            CallWindowProcW(previous, window, WM_RBUTTONDOWN, 0, 0);
            break;
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
        case WM_SYSKEYDOWN: {
            SilentKeyRecord key { message, wParam, lParam };
            return CallWindowProcW(previous, window, kSilentKeyMessage, 0, reinterpret_cast<LPARAM>(&key));
        }
        default:
            break;
        }
    }
    LRESULT result = 0;
    if (handleMessage(*data, window, message, wParam, lParam, result))
        return result;
    if (previous)
        return CallWindowProcW(previous, window, message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

qbyte redirect(PluginInstance& instance, const TULBredirectRecord* record)
{
    if (!record)
        return 0;
    instance.redirectUrl = utf8FromQchars(record->url);
    instance.redirectFrame = utf8FromQchars(record->frame);
    instance.redirectProperties = utf8FromQchars(record->properties);
    std::string url = absoluteRedirectUrl(instance.redirectUrl, instance.webServerUrl);
    PluginProcess& process = pluginProcess();
    if (process.java) {
        WCHAR program[1024] = {};
        DWORD length = GetModuleFileNameW(nullptr, program, 1024);
        BrowserKind kind
            = browserKind(utf8FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(program), length)));
        if (kind != kBrowserOther && kind != kBrowserOpera) {
            // The page's class reads the texts back and redirects itself.
            instance.redirectUrl = url;
            process.java->callRedirectClient(instance.npp);
            return 1;
        }
    }
    // No Java peer and no program is started: the browser itself is asked
    // to open the page, and only http and https addresses are opened.
    const NPNetscapeFuncs* browser = process.browser;
    if (!isOpenableUrl(url) || !browser || !browser->geturl)
        return 1;
    const char* target = instance.redirectFrame.empty() ? "_top" : instance.redirectFrame.c_str();
    browser->geturl(instance.npp, url.c_str(), target);
    return 1;
}

qbyte hostRequest(PluginInstance& instance, eTULBmess type, qbyte* bytes, qlong length)
{
    PluginProcess& process = pluginProcess();
    switch (type) {
    case cTULBhostSizeToForm: {
        if (!bytes || length < 16)
            return 0;
        const auto* rect = reinterpret_cast<const qlong*>(bytes);
        instance.paintPlaceholder = false;
        instance.formWidth = rect[2] - rect[0] + 1;
        instance.formHeight = rect[3] - rect[1] + 1;
        if (instance.pluginWindow)
            SetWindowPos(instance.pluginWindow, nullptr, 0, 0, instance.formWidth, instance.formHeight,
                SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
        return 1;
    }
    case cTULBhostShowWindow:
        instance.formWindow = reinterpret_cast<HWND>(bytes);
        return 1;
    case cTULBhostTakeFocus:
        if (instance.pluginWindow)
            SetFocus(instance.pluginWindow);
        return 1;
    case cTULBhostEditMenu:
        process.hookOff = bytes ? 1 : 0;
        return 1;
    case cTULBhostRedirect:
        return redirect(instance, reinterpret_cast<const TULBredirectRecord*>(bytes));
    case cTULBhostNewClass: {
        instance.className = utf8FromQchars(reinterpret_cast<const qchar*>(bytes));
        instance.paintPlaceholder = false;
        if (instance.inst)
            connect(instance);
        return 1;
    }
    case cTULBhostVersionText: {
        if (!bytes)
            return 0;
        WCHAR buffer[256] = {};
        int count = LoadStringW(process.module, 31020, buffer, 256);
        reinterpret_cast<strxxx*>(bytes)->set(
            reinterpret_cast<const qoschar*>(buffer), qshort(count > 0 ? count : 0), kCsetStandard);
        return 1;
    }
    case cTULBhostGetTimeout:
        if (!bytes)
            return 0;
        *reinterpret_cast<qlong*>(bytes) = process.commsTimeoutMilliseconds / 1000;
        return 1;
    case cTULBhostSetTimeout: {
        if (!bytes)
            return 0;
        int64_t milliseconds = int64_t(*reinterpret_cast<const qlong*>(bytes)) * 1000;
        // The largest value below the one that stands for "never set".
        process.commsTimeoutMilliseconds
            = int32_t(milliseconds >= kCommsTimeoutUnset ? kCommsTimeoutUnset - 1 : milliseconds);
        return 1;
    }
    case cTULBhostAskMouse: {
        if (!instance.silent)
            return 1;
        PluginData* data = instance.pluginWindow ? dataOf(instance.pluginWindow) : nullptr;
        qlong answer = 1;
        if (data && data->previousProc)
            answer = qlong(CallWindowProcW(data->previousProc, instance.pluginWindow, kSilentAskMouseMessage, 0, 0));
        if (bytes)
            *reinterpret_cast<qlong*>(bytes) = answer;
        return qbyte(answer != 0);
    }
    case cTULBhostWaitForResult: {
        if (!instance.comms || !instance.comms->waitForResult())
            return 0;
        if (bytes && instance.inst && TULB_CommsStillWaiting(instance.inst)) {
            CommsResult delivered = instance.comms->result();
            deliverResult(instance, delivered);
        }
        return 1;
    }
    case cTULBhostCheckedTransport:
        if (!bytes)
            return 0;
        *reinterpret_cast<qlong*>(bytes) = instance.resultChecked ? 1 : 0;
        return 1;
    case cTULBhostServerHost:
        if (!bytes || !instance.comms)
            return 0;
        setUtf8(*reinterpret_cast<str255*>(bytes), instance.comms->serverHost());
        return 1;
    case cTULBhostStandardAlert:
        // A standard alert of the runtime is a message box like those of
        // the method executive: while it is open no other window appears.
        process.inMessageBox = (reinterpret_cast<uintptr_t>(bytes) & 0xFF) ? 1 : 0;
        return 1;
    case cTULBhostRunUpdater: {
        if (!bytes)
            return 0;
        if (!instance.relaunch) {
            instance.relaunch
                = std::make_unique<Relaunch>(process.browser, instance.npp, process.module, &process.inMessageBox);
            Relaunch* relaunch = instance.relaunch.get();
            if (instance.comms)
                instance.comms->useJavaScriptMode(
                    [relaunch](const std::vector<uint8_t>& answer) { relaunch->pageUrlArrived(answer); });
        }
        return instance.relaunch->start(*reinterpret_cast<const RelaunchRecord*>(bytes)) ? 1 : 0;
    }
    default:
        return 0;
    }
}

} // namespace

PluginProcess& pluginProcess()
{
    static PluginProcess process;
    return process;
}

void readPageParameters(PluginInstance& instance, int16_t argc, char* argn[], char* argv[])
{
    if (!argn || !argv)
        return;
    for (int16_t i = 0; i < argc; ++i) {
        const char* name = argn[i];
        std::string value = argv[i] ? argv[i] : "";
        if (!name)
            continue;
        if (sameNameIgnoringCase(name, "VimoxServer"))
            instance.server = value;
        else if (sameNameIgnoringCase(name, "VimoxLibrary"))
            instance.library = value;
        else if (sameNameIgnoringCase(name, "VimoxClass"))
            instance.className = value;
        else if (sameNameIgnoringCase(name, "WebServerUrl"))
            instance.webServerUrl = value;
        else if (sameNameIgnoringCase(name, "WebServerScript"))
            instance.webServerScript = value;
        else if (sameNameIgnoringCase(name, "VodirEdirideRedude"))
            instance.params[0] = value;
        else if (sameNameIgnoringCase(name, "wndinst"))
            instance.wndinst = value;
        else if (sameNameIgnoringCase(name, "silent")) {
            if (value == "1") {
                instance.silent = true;
                instance.paintPlaceholder = false;
            } else if (value == "0") {
                instance.silent = false;
                instance.paintPlaceholder = true;
            }
        } else {
            std::string lower = asciiLower(name);
            if (lower.size() == 6 && lower.rfind("param", 0) == 0 && lower[5] >= '1' && lower[5] <= '9')
                instance.params[size_t(lower[5] - '0')] = value;
        }
    }
}

void attachWindow(PluginData& data, HWND window)
{
    PluginInstance& instance = *data.instance;
    PluginProcess& process = pluginProcess();
    data.subclassed = window;
    data.previousProc
        = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&subclassProc)));
    SetPropW(window, reinterpret_cast<LPCWSTR>(kDataProperty), &data);
    liveInstances().insert(&instance);

    WCHAR path[1024] = {};
    DWORD length = GetModuleFileNameW(process.module, path, 1024);
    std::u16string modulePath(reinterpret_cast<const char16_t*>(path), length);
    size_t dot = modulePath.rfind(u'.');
    instance.picturesPath = (dot == std::u16string::npos ? modulePath : modulePath.substr(0, dot)) + u".DAT";

    instance.pluginWindow = window;
    SetTimer(window, kCommsTimer, kCommsTimerPeriod, nullptr);

    if (instance.inst) {
        // A new window gets a new runtime instance; the old one goes first.
        if (instance.comms)
            instance.comms->markDisconnect();
        instance.progress.reset();
        TULB_Delete(instance.inst);
        instance.inst = nullptr;
        instance.formWindow = nullptr;
    }
    std::vector<qchar> qpath = qcharsFromUtf8(utf8FromUtf16(modulePath));
    instance.inst = TULB_Create(process.module, window, qpath.data());
    if (!instance.inst)
        return;
    TULB_MakeCommProc(commProc, nullptr);
    TULB_MakeCommErrorProc(commErrorProc, nullptr);
    instance.progress = std::make_unique<ProgressDisplay>(
        window, instance.inst, instance.picturesPath, instance.silent, process.module);
    connect(instance);
    TULB_Playback(instance.inst, 1);
    if (progressRuntime().testMode(instance.inst))
        instance.progress->startPlayback();
}

void detachWindow(PluginData& data)
{
    if (!data.subclassed)
        return;
    KillTimer(data.subclassed, kCommsTimer);
    RemovePropW(data.subclassed, reinterpret_cast<LPCWSTR>(kDataProperty));
    if (data.previousProc)
        SetWindowLongPtrW(data.subclassed, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(data.previousProc));
    data.previousProc = nullptr;
    data.subclassed = nullptr;
    if (data.instance)
        data.instance->pluginWindow = nullptr;
}

void destroyInstance(PluginData& data)
{
    if (!data.instance)
        return;
    PluginInstance& instance = *data.instance;
    instance.ending = true;
    if (instance.comms)
        instance.comms->markDisconnect();
    if (instance.progress) {
        // Both windows and picture sets go before the runtime instance they
        // report to.
        if (instance.inst && progressRuntime().testMode(instance.inst))
            instance.progress->endPlayback();
        instance.progress.reset();
    }
    if (instance.inst) {
        // The runtime may still send its disconnect, which goes by direct
        // socket; the instance must stay registered until it returns.
        TULB_Delete(instance.inst);
        instance.inst = nullptr;
    }
    if (instance.comms)
        instance.comms->stop();
    liveInstances().erase(&instance);
    data.instance.reset();
}

qbyte commProc(tTULBinst* inst, eTULBmess type, qbyte* bytes, qlong length, void* userData, qbyte flag,
    const qchar* serverText, qbyte secure)
{
    PluginInstance* instance = liveInstance(userData);
    if (!instance)
        return 0;
    if (type >= 100)
        return hostRequest(*instance, type, bytes, length);
    if (!instance->comms)
        return 0;
    if (instance->progress && (type == 5 || type == 11 || type == 17 || type == 19 || type == 21 || type == 23))
        instance->progress->start(type == 17, !instance->webServerUrl.empty());
    SendRequest request;
    request.url = instance->webServerUrl;
    request.script = instance->webServerScript;
    request.serverText = serverText ? utf8FromQchars(serverText) : instance->server;
    request.inst = inst;
    request.window = instance->pluginWindow;
    request.type = type;
    request.payload = bytes;
    request.length = length > 0 ? size_t(length) : 0;
    request.wait = flag != 0;
    request.secure = secure != 0;
    request.timeoutMilliseconds = pluginProcess().commsTimeoutMilliseconds;
    return instance->comms->send(request) ? 1 : 0;
}

qbyte commErrorProc(const qchar* title, const qchar* text, void*, qbyte ask)
{
    std::u16string caption = utf16FromUtf8(utf8FromQchars(title));
    std::u16string message = utf16FromUtf8(utf8FromQchars(text));
    PluginProcess& process = pluginProcess();
    process.inMessageBox = 1;
    int answer = MessageBoxW(nullptr, reinterpret_cast<LPCWSTR>(message.c_str()),
        title ? reinterpret_cast<LPCWSTR>(caption.c_str()) : nullptr, MB_TASKMODAL | (ask ? MB_OKCANCEL : MB_OK));
    process.inMessageBox = 0;
    return answer == IDOK ? 1 : 0;
}

void installProcessHooks()
{
    PluginProcess& process = pluginProcess();
    process.keyboardHook = SetWindowsHookExW(WH_KEYBOARD, keyboardHookProc, nullptr, GetCurrentThreadId());
    process.cbtHook = SetWindowsHookExW(WH_CBT, cbtHookProc, nullptr, GetCurrentThreadId());
    process.keyMessage = RegisterWindowMessageW(reinterpret_cast<LPCWSTR>(u"VIMOX_SOFTWARE_TULB"));
}

void removeProcessHooks()
{
    PluginProcess& process = pluginProcess();
    if (process.keyboardHook)
        UnhookWindowsHookEx(process.keyboardHook);
    if (process.cbtHook)
        UnhookWindowsHookEx(process.cbtHook);
    process.keyboardHook = nullptr;
    process.cbtHook = nullptr;
}

namespace {

bool isSpecialKey(UINT virtualKey)
{
    return virtualKey == VK_TAB || virtualKey == VK_RETURN || virtualKey == VK_ESCAPE
        || (virtualKey >= VK_PRIOR && virtualKey <= VK_DOWN) || virtualKey == VK_INSERT;
}

} // namespace

// Every key press of the thread is offered to the focus window as a key
// record, before the browser sees it: a form in the page gets its keys
// even where the browser would take them for itself (Tab, Return, the
// arrows, shortcuts with Control).
LRESULT CALLBACK keyboardHookProc(int code, WPARAM wParam, LPARAM lParam)
{
    PluginProcess& process = pluginProcess();
    const uint32_t keyData = uint32_t(lParam);
    HWND focus = GetFocus();
    if (code != HC_ACTION || (keyData & kKeyReleaseBit) || !focus || process.hookOff || !process.keyMessage)
        return CallNextHookEx(process.keyboardHook, code, wParam, lParam);

    const UINT virtualKey = UINT(wParam);
    const bool control = GetKeyState(VK_CONTROL) < 0;
    const bool alt = GetKeyState(VK_MENU) < 0;
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    const bool special = isSpecialKey(virtualKey);
    const bool altGr = GetKeyState(VK_RMENU) < 0 || (control && alt);
    // A menu shortcut of the browser.
    if (alt && !control && !special && !altGr)
        return CallNextHookEx(process.keyboardHook, code, wParam, lParam);

    KeyHookRecord record { control, alt, shift, 0, virtualKey, keyData, 0 };
    if (!special && (!control || altGr)) {
        BYTE state[256] = {};
        GetKeyboardState(state);
        WCHAR characters[32] = {};
        const int count = ToUnicode(virtualKey, (keyData >> 16) & 0xFF, state, characters, 32, 0);
        if (count <= 0)
            return CallNextHookEx(process.keyboardHook, code, wParam, lParam);
        record.isCharacter = 1;
        record.value = characters[0];
        // What AltGr types is an ordinary character.
        if (altGr) {
            record.control = 0;
            record.alt = 0;
        }
    }
    SendMessageW(focus, process.keyMessage, 0, reinterpret_cast<LPARAM>(&record));
    if (record.handled)
        return 1;
    return CallNextHookEx(process.keyboardHook, code, wParam, lParam);
}

LRESULT CALLBACK cbtHookProc(int code, WPARAM wParam, LPARAM lParam)
{
    // While a method's message box is open no other window may appear.
    if (code == HCBT_CREATEWND && pluginProcess().inMessageBox)
        return 0;
    return CallNextHookEx(pluginProcess().cbtHook, code, wParam, lParam);
}

} // namespace nptulb
