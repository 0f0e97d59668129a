#include "run_script.h"

#include "page_instance.h"
#include "page_parameters.h"

#include "common/replacing_file.h"

#include "vx/modal_ui.h"
#include "vx/win_time.h"
#include "vx/window_host.h"
#include "vxhost/host_messages.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace vx::browser {

namespace {

// How long the page runs after an input step, for the window layer to
// take the input and draw what follows from it.
constexpr uint32_t kInputSettleMilliseconds = 50;
// A typed character's share of that.
constexpr uint32_t kCharacterSettleMilliseconds = 10;
// How long a held press's wait sleeps at most before it looks again: the
// beat at which a live window shows the page meanwhile.
constexpr DWORD kHeldWaitSliceMilliseconds = 15;

struct KeyName {
    const char* name;
    unsigned key;
};

constexpr KeyName kKeys[] = {
    { "tab", VK_TAB },
    { "return", VK_RETURN },
    { "enter", VK_RETURN },
    { "escape", VK_ESCAPE },
    { "space", VK_SPACE },
    { "backspace", VK_BACK },
    { "delete", VK_DELETE },
    { "left", VK_LEFT },
    { "right", VK_RIGHT },
    { "up", VK_UP },
    { "down", VK_DOWN },
    { "home", VK_HOME },
    { "end", VK_END },
    { "pageup", VK_PRIOR },
    { "pagedown", VK_NEXT },
};

bool readInt(const std::string& text, int& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// A snapshot name becomes a file name: letters, digits, '-' and '_' only.
bool isPlainName(const std::string& name)
{
    if (name.empty() || name.size() > 64)
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return true;
}

std::string htmlEscaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string describeBox(HWND box)
{
    std::string text(vxModalDescribe(box, nullptr, 0) + 1, '\0');
    text.resize(vxModalDescribe(box, text.data(), static_cast<DWORD>(text.size())));
    // The box's texts are the server's: shown on one line.
    return vxhost::printable(text, SIZE_MAX);
}

} // namespace

bool parseRunScript(const std::string& text, std::vector<ScriptStep>& steps, std::string& error)
{
    std::istringstream lines(text);
    std::string raw;
    int number = 0;
    while (std::getline(lines, raw)) {
        ++number;
        const std::string line = trimmed(raw);
        if (line.empty() || line[0] == '#')
            continue;
        const size_t space = line.find_first_of(" \t");
        const std::string word = line.substr(0, space);
        const std::string rest = space == std::string::npos ? std::string() : trimmed(line.substr(space));
        const auto fail = [&](const std::string& why) {
            error = "script line " + std::to_string(number) + ": " + why;
            return false;
        };
        ScriptStep step;
        step.line = number;
        if (word == "click") {
            std::istringstream words(rest);
            std::string x, y, button, extra;
            words >> x >> y >> button >> extra;
            if (!readInt(x, step.x) || !readInt(y, step.y) || !extra.empty() || (!button.empty() && button != "right"))
                return fail("click needs X Y [right]");
            step.kind = ScriptStep::Kind::Click;
            step.rightButton = button == "right";
        } else if (word == "press" || word == "move") {
            std::istringstream words(rest);
            std::string x, y, extra;
            words >> x >> y >> extra;
            if (!readInt(x, step.x) || !readInt(y, step.y) || !extra.empty())
                return fail(word + " needs X Y");
            step.kind = word == "press" ? ScriptStep::Kind::Press : ScriptStep::Kind::Move;
        } else if (word == "release") {
            if (!rest.empty())
                return fail("release takes nothing");
            step.kind = ScriptStep::Kind::Release;
        } else if (word == "type") {
            if (rest.empty())
                return fail("type needs a text");
            step.kind = ScriptStep::Kind::Type;
            step.text = rest;
        } else if (word == "key") {
            step.kind = ScriptStep::Kind::Key;
            constexpr std::string_view kShift = "shift+";
            step.shift = rest.compare(0, kShift.size(), kShift) == 0;
            const std::string name = step.shift ? rest.substr(kShift.size()) : rest;
            for (const KeyName& key : kKeys)
                if (name == key.name)
                    step.key = key.key;
            if (!step.key)
                return fail("unknown key \"" + vxhost::printable(rest, vxhost::kQuotedBytes) + "\"");
        } else if (word == "wait") {
            if (!rest.empty())
                return fail("wait takes nothing");
            step.kind = ScriptStep::Kind::Wait;
        } else if (word == "dump") {
            step.kind = ScriptStep::Kind::Dump;
        } else if (word == "end") {
            if (!rest.empty())
                return fail("end takes nothing");
            step.kind = ScriptStep::Kind::End;
        } else if (word == "pause") {
            int milliseconds = 0;
            if (!readInt(rest, milliseconds) || milliseconds < 0 || milliseconds > 600000)
                return fail("pause needs milliseconds (0 to 600000)");
            step.kind = ScriptStep::Kind::Pause;
            step.milliseconds = static_cast<uint32_t>(milliseconds);
        } else if (word == "answer") {
            if (rest.empty())
                return fail("answer needs a button's text");
            step.kind = ScriptStep::Kind::Answer;
            step.text = rest;
            constexpr std::string_view kIfOpen = " if open";
            if (step.text.size() > kIfOpen.size()
                && step.text.compare(step.text.size() - kIfOpen.size(), kIfOpen.size(), kIfOpen) == 0) {
                step.onlyIfOpen = true;
                step.text = trimmed(step.text.substr(0, step.text.size() - kIfOpen.size()));
            }
        } else if (word == "set") {
            const size_t equals = rest.find('=');
            step.kind = ScriptStep::Kind::Set;
            step.name = equals == std::string::npos ? std::string() : trimmed(rest.substr(0, equals));
            step.text = equals == std::string::npos ? std::string() : trimmed(rest.substr(equals + 1));
            if (step.name.empty())
                return fail("set needs FIELD = VALUE");
        } else if (word == "snapshot") {
            const size_t split = rest.find_first_of(" \t");
            step.kind = ScriptStep::Kind::Snapshot;
            step.name = rest.substr(0, split);
            step.text = split == std::string::npos ? std::string() : trimmed(rest.substr(split));
            if (!isPlainName(step.name))
                return fail("snapshot needs a name of letters, digits, - and _");
            // A second picture of one name would overwrite the first.
            for (const ScriptStep& earlier : steps)
                if (earlier.kind == ScriptStep::Kind::Snapshot && earlier.name == step.name)
                    return fail("the snapshot name " + step.name + " is taken by line " + std::to_string(earlier.line)
                        + "; give each snapshot a name of its own");
        } else {
            return fail("unknown step \"" + vxhost::printable(word, vxhost::kQuotedBytes) + "\"");
        }
        steps.push_back(std::move(step));
    }
    if (steps.empty()) {
        error = "the script has no steps";
        return false;
    }
    return true;
}

ScriptRunner::ScriptRunner(Browser& browser, ScriptRunOptions options)
    : m_browser(browser)
    , m_options(std::move(options))
{
}

size_t ScriptRunner::openedRequests() const
{
    size_t count = 0;
    for (const auto& instance : m_browser.instances())
        count += instance->startedRequests();
    return count;
}

size_t ScriptRunner::pendingRequests() const
{
    size_t count = 0;
    for (const auto& instance : m_browser.instances())
        count += instance->pendingRequests();
    return count;
}

size_t ScriptRunner::finishedRequests() const
{
    return openedRequests() - pendingRequests();
}

bool ScriptRunner::pagesEnded() const
{
    const auto& instances = m_browser.instances();
    return !instances.empty()
        && std::all_of(instances.begin(), instances.end(), [](const auto& instance) { return instance->ended(); });
}

bool ScriptRunner::waitForAnswers(std::string& error)
{
    // At least one request answered since the last wait, then no new one
    // for the quiet time (an answer may lead to a further request). A wait
    // played inside a box that this wait's answer opened counts too.
    const size_t since = m_finishedAtLastWait;
    // A wait after a wait, with no input step between them, nothing in
    // flight and nothing answered since: one quiet time without a new
    // request means none is coming, and there is nothing to wait for. After
    // an input step its request may come later than that: the wait waits
    // for it.
    const bool afterInput = m_inputSinceWait;
    m_inputSinceWait = false;
    // Once the pages have ended (an end step) nothing more can come: an
    // ended page asks for nothing, and its requests were broken off.
    if (pagesEnded() && pendingRequests() == 0) {
        m_finishedAtLastWait = std::max(m_finishedAtLastWait, finishedRequests());
        return true;
    }
    if (!afterInput && pendingRequests() == 0 && finishedRequests() <= since) {
        const size_t opened = openedRequests();
        m_browser.runFor(m_options.quietMilliseconds);
        if (openedRequests() == opened && pendingRequests() == 0)
            return true;
    }
    const auto answered
        = [this, since] { return pendingRequests() == 0 && (finishedRequests() > since || pagesEnded()); };
    if (!m_browser.runUntil(answered, m_options.waitTimeoutMilliseconds)) {
        error = m_browser.stopRequested() ? "stopped"
            : m_browser.quitRequested()   ? "the page was closed while waiting"
                                          : "no answer from the server in time";
        return false;
    }
    for (int round = 0; round < 50 && !pagesEnded(); ++round) {
        const size_t before = openedRequests();
        m_browser.runFor(m_options.quietMilliseconds);
        if (openedRequests() == before && pendingRequests() == 0)
            break;
        if (!m_browser.runUntil([this] { return pendingRequests() == 0; }, m_options.waitTimeoutMilliseconds)) {
            error = m_browser.stopRequested() ? "stopped" : "no answer from the server in time";
            return false;
        }
    }
    m_finishedAtLastWait = std::max(m_finishedAtLastWait, finishedRequests());
    return true;
}

bool ScriptRunner::awaitPage(std::string& error)
{
    // Only a server's answer opens a page: the page-address query, which
    // the plug-in makes as it starts, is answered by the browser itself.
    const auto serverRequests = [this](bool finished) {
        size_t count = 0;
        for (const auto& instance : m_browser.instances())
            count += finished ? instance->finishedServerRequests() : instance->startedServerRequests();
        return count;
    };
    if (m_pageAnswered || serverRequests(true) > 0) {
        m_pageAnswered = true;
        return true;
    }
    // The plug-in sends its first request as the page starts; one quiet
    // time without any means none is coming.
    if (serverRequests(false) == 0)
        m_browser.runFor(m_options.quietMilliseconds);
    if (serverRequests(false) == 0) {
        error = "the page has not opened a form: it asked the server for nothing";
        return false;
    }
    std::string why;
    if (!waitForAnswers(why)) {
        error = "the page has not opened a form: " + why;
        return false;
    }
    m_pageAnswered = true;
    return true;
}

bool ScriptRunner::run(const std::vector<ScriptStep>& steps, std::string& error)
{
    if (m_browser.instances().empty() || !m_browser.instances().front()->window()) {
        error = "no page window";
        return false;
    }
    std::error_code ignored;
    std::filesystem::create_directories(m_options.outputFolder, ignored);
    m_steps = &steps;
    m_next = 0;
    m_failure.clear();
    // A step that opens a box returns only once the box is answered: the
    // steps after it play inside the box's wait (waitInBox).
    while (m_failure.empty() && m_next < steps.size()) {
        if (m_browser.stopRequested()) {
            m_failure = "stopped before script line " + std::to_string(steps[m_next].line);
            break;
        }
        // A held press's loop may have played the last steps: the time the
        // last of them asked for runs out before the next step.
        finishLetRun();
        const ScriptStep& step = steps[m_next++];
        std::string why;
        if (!play(step, why) && m_failure.empty())
            m_failure = why;
    }
    if (m_failure.empty())
        finishLetRun();
    m_steps = nullptr;
    if (!m_failure.empty()) {
        error = m_failure;
        return false;
    }
    return true;
}

void ScriptRunner::noteMessage(const std::string& text)
{
    if (m_messages.size() < kMessagesKept)
        m_messages.push_back(text);
    else
        ++m_messagesLeftOut;
}

void ScriptRunner::waitInBox(HWND box)
{
    if (m_failure.empty() && m_browser.stopRequested()) {
        m_failure = "stopped while the " + describeBox(box) + " was open";
    } else if (m_failure.empty() && m_steps && m_next < m_steps->size()) {
        const ScriptStep& step = (*m_steps)[m_next++];
        std::string why;
        if (play(step, why))
            return;
        const std::string shown = describeBox(box);
        if (m_failure.empty())
            m_failure = why.find(shown) == std::string::npos ? why + " (while the " + shown + " was open)" : why;
    } else if (m_failure.empty() && m_options.personAnswers) {
        m_options.personAnswers();
        return;
    } else if (m_failure.empty()) {
        m_failure
            = "the script ended with the " + describeBox(box) + " unanswered; it was closed with its cancel answer";
    }
    // Nobody is left to answer: the box is closed, and the run fails.
    vxModalEnd(box);
}

bool ScriptRunner::waitInHeldPress()
{
    if (!m_steps || !m_failure.empty())
        return false;
    if (m_browser.stopRequested()) {
        m_failure = "stopped while the left button was held";
        return false;
    }
    // The press's loop runs while the last step's time lasts: it takes the
    // queued input, and its clock steps a held arrow meanwhile.
    const ULONGLONG now = GetTickCount64();
    if (now < m_runUntil) {
        const auto left = static_cast<DWORD>(std::min<ULONGLONG>(m_runUntil - now, kHeldWaitSliceMilliseconds));
        MsgWaitForMultipleObjects(0, nullptr, FALSE, left, QS_ALLINPUT);
        return true;
    }
    if (m_next >= m_steps->size())
        return false;
    const ScriptStep& step = (*m_steps)[m_next++];
    m_inHeldPress = true;
    std::string why;
    const bool played = play(step, why);
    m_inHeldPress = false;
    if (!played && m_failure.empty())
        m_failure = why;
    return played;
}

void ScriptRunner::letRun(uint32_t milliseconds)
{
    m_runUntil = std::max(m_runUntil, GetTickCount64() + milliseconds);
    // Inside a held press its own loop runs the page, from
    // waitInHeldPress, until the time is out.
    if (!m_inHeldPress)
        finishLetRun();
}

void ScriptRunner::finishLetRun()
{
    const ULONGLONG now = GetTickCount64();
    if (now < m_runUntil)
        m_browser.runFor(static_cast<uint32_t>(m_runUntil - now));
}

bool ScriptRunner::play(const ScriptStep& step, std::string& error)
{
    // Null once an end step has ended the page.
    const HWND page = m_browser.instances().empty() ? nullptr : m_browser.instances().front()->window();
    const auto fail = [&](const std::string& why) {
        error = "script line " + std::to_string(step.line) + ": " + why;
        return false;
    };
    const bool needsPage = step.kind != ScriptStep::Kind::Wait && step.kind != ScriptStep::Kind::Pause
        && step.kind != ScriptStep::Kind::Answer && step.kind != ScriptStep::Kind::Set;
    if (!page && needsPage)
        return fail("the page has ended");
    const bool input = step.kind == ScriptStep::Kind::Click || step.kind == ScriptStep::Kind::Press
        || step.kind == ScriptStep::Kind::Move || step.kind == ScriptStep::Kind::Release
        || step.kind == ScriptStep::Kind::Type || step.kind == ScriptStep::Kind::Key;
    if (input) {
        std::string why;
        if (!awaitPage(why))
            return fail(why);
    }
    if (input || step.kind == ScriptStep::Kind::Answer || step.kind == ScriptStep::Kind::Set)
        m_inputSinceWait = true;
    // These run the page's own loop, which would take the input that the
    // held press's loop is waiting for.
    const bool needsPageLoop = step.kind == ScriptStep::Kind::Wait || step.kind == ScriptStep::Kind::Answer
        || step.kind == ScriptStep::Kind::Set;
    if (m_inHeldPress && needsPageLoop)
        return fail("this step cannot play while the left button is held on a scroll bar; release it first");
    switch (step.kind) {
    case ScriptStep::Kind::Click: {
        POINT point { step.x, step.y };
        ClientToScreen(page, &point);
        vxInputMouseClick(point.x, point.y, step.rightButton ? VX_MOUSE_RIGHT : VX_MOUSE_LEFT);
        letRun(kInputSettleMilliseconds);
        break;
    }
    case ScriptStep::Kind::Press:
    case ScriptStep::Kind::Move: {
        POINT point { step.x, step.y };
        ClientToScreen(page, &point);
        vxInputMouseMove(point.x, point.y);
        if (step.kind == ScriptStep::Kind::Press)
            vxInputMouseButton(VX_MOUSE_LEFT, TRUE);
        letRun(kInputSettleMilliseconds);
        break;
    }
    case ScriptStep::Kind::Release:
        vxInputMouseButton(VX_MOUSE_LEFT, FALSE);
        letRun(kInputSettleMilliseconds);
        break;
    case ScriptStep::Kind::Type:
        for (char16_t c : utf8ToUtf16(step.text)) {
            if (m_browser.stopRequested())
                break;
            vxInputChar(static_cast<WCHAR>(c));
            letRun(kCharacterSettleMilliseconds);
        }
        letRun(kInputSettleMilliseconds);
        break;
    case ScriptStep::Kind::Key:
        if (step.shift)
            vxInputKey(VK_SHIFT, TRUE);
        vxInputKey(step.key, TRUE);
        vxInputKey(step.key, FALSE);
        if (step.shift)
            vxInputKey(VK_SHIFT, FALSE);
        letRun(kInputSettleMilliseconds);
        break;
    case ScriptStep::Kind::Wait: {
        std::string why;
        if (!waitForAnswers(why))
            return fail(why);
        break;
    }
    case ScriptStep::Kind::Pause:
        letRun(step.milliseconds);
        break;
    case ScriptStep::Kind::Dump: {
        std::string tree(vxDumpWindowTree(page, nullptr, 0) + 1, '\0');
        tree.resize(vxDumpWindowTree(page, tree.data(), static_cast<DWORD>(tree.size())));
        std::cerr << tree;
        if (HWND focus = GetFocus()) {
            tree.assign(vxDumpWindowTree(focus, nullptr, 0) + 1, '\0');
            tree.resize(vxDumpWindowTree(focus, tree.data(), static_cast<DWORD>(tree.size())));
            std::cerr << "focus: " << tree.substr(0, tree.find('\n') + 1);
        } else {
            std::cerr << "focus: none\n";
        }
        std::cerr << std::flush;
        break;
    }
    case ScriptStep::Kind::Snapshot: {
        // Paints pending after the last step (a held press's loop has
        // painted while the last step's time ran).
        if (!m_inHeldPress)
            m_browser.runFor(kInputSettleMilliseconds);
        const std::string file = step.name + ".png";
        const std::u16string path = utf8ToUtf16((std::filesystem::path(m_options.outputFolder) / file).string());
        errno = 0;
        if (!vxWindowSnapshotPNG(page, reinterpret_cast<LPCWSTR>(path.c_str())))
            return fail("cannot write the snapshot " + vxhost::printable(file) + ": "
                + vxhost::errnoWords(errno ? errno : EIO));
        const HWND box = vxModalActiveBox();
        m_snapshots.push_back(
            { file, step.text, std::move(m_messages), m_messagesLeftOut, box ? describeBox(box) : std::string() });
        m_messages.clear();
        m_messagesLeftOut = 0;
        break;
    }
    case ScriptStep::Kind::Answer: {
        const HWND box = vxModalActiveBox();
        if (!box && step.onlyIfOpen)
            break;
        if (!box)
            return fail("answer " + vxhost::quoted(step.text) + ": no box is open");
        RECT button {};
        const std::u16string wanted = utf8ToUtf16(step.text);
        if (!vxModalButtonRect(box, reinterpret_cast<LPCWSTR>(wanted.c_str()), &button)) {
            std::string buttons(vxModalButtons(box, nullptr, 0) + 1, '\0');
            buttons.resize(vxModalButtons(box, buttons.data(), static_cast<DWORD>(buttons.size())));
            return fail("the " + describeBox(box) + " has no button \""
                + vxhost::printable(step.text, vxhost::kQuotedBytes) + "\" (it has " + buttons + ")");
        }
        // A click in the button's middle, through the input queue as a
        // person's click goes. The loop dispatches the click and looks at
        // the box after each message, so this ends as soon as the box has
        // taken its answer; the wait's bound only ends a box that never
        // takes the click. A dialog that refuses the answer opens a box of
        // its own over itself and stays open: the next steps play in that
        // box, and the dialog took the click.
        // A dialog may also take the answer and stay as it is (a file
        // dialog given an empty name, a pattern or a folder): the box
        // counts the answers it was given.
        const size_t before = m_next;
        const UINT answers = vxModalAnswerCount(box);
        const auto taken = [this, box, before, answers] {
            return vxModalActiveBox() != box || m_next != before || vxModalAnswerCount(box) != answers;
        };
        vxInputMouseClick((button.left + button.right) / 2, (button.top + button.bottom) / 2, VX_MOUSE_LEFT);
        m_browser.runUntil(taken, m_options.waitTimeoutMilliseconds);
        if (!taken())
            return fail("the " + describeBox(box) + " did not take the click on \""
                + vxhost::printable(step.text, vxhost::kQuotedBytes) + "\"");
        break;
    }
    case ScriptStep::Kind::End:
        // As a tab closed while the plug-in's code runs a loop: the
        // plug-in is told at once, under that loop.
        m_browser.endInstance(m_browser.instances().front().get());
        break;
    case ScriptStep::Kind::Set: {
        const HWND box = vxModalActiveBox();
        if (!box)
            return fail("set " + vxhost::quoted(step.name) + ": no dialog is open");
        const std::u16string field = utf8ToUtf16(step.name);
        const std::u16string value = utf8ToUtf16(step.text);
        if (!vxModalSetField(box, reinterpret_cast<LPCWSTR>(field.c_str()), reinterpret_cast<LPCWSTR>(value.c_str())))
            return fail("the " + describeBox(box) + " has no field \""
                + vxhost::printable(step.name, vxhost::kQuotedBytes) + "\" that takes \""
                + vxhost::printable(step.text, vxhost::kQuotedBytes) + "\"");
        letRun(kInputSettleMilliseconds);
        break;
    }
    }
    if (m_browser.stopRequested())
        return fail("stopped");
    if (m_browser.quitRequested())
        return fail("the page was closed");
    if (m_options.stepShownMilliseconds != 0)
        letRun(m_options.stepShownMilliseconds);
    if (m_options.windowOpen && !m_options.windowOpen())
        return fail("the window was closed");
    return true;
}

bool ScriptRunner::writeIndex(std::string& error) const
{
    const std::filesystem::path path = std::filesystem::path(m_options.outputFolder) / "index.html";
    std::ostringstream out;
    out << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Scripted run</title>\n"
           "<style>body{font-family:sans-serif;margin:2em}figure{margin:0 0 2em 0}"
           "img{border:1px solid #888}figcaption{margin:.4em 0}.message{color:#a40}</style>\n"
           "</head><body>\n<h1>Scripted run</h1>\n";
    size_t number = 0;
    for (const SnapshotRecord& record : m_snapshots) {
        ++number;
        out << "<figure id=\"step" << number << "\">\n<figcaption><b>" << number << ".</b> "
            << htmlEscaped(record.caption) << "</figcaption>\n";
        for (const std::string& message : record.messages)
            out << "<div class=\"message\">Message: " << htmlEscaped(message) << "</div>\n";
        if (record.messagesLeftOut)
            out << "<div class=\"message\">And " << record.messagesLeftOut << " more messages</div>\n";
        if (!record.openBox.empty())
            out << "<div class=\"message\">On the screen: " << htmlEscaped(record.openBox) << "</div>\n";
        out << "<img src=\"" << htmlEscaped(record.file) << "\" alt=\"" << htmlEscaped(record.caption)
            << "\">\n</figure>\n";
    }
    out << "</body></html>\n";
    // Written whole under a fresh name and renamed over index.html, never
    // through a link at either name.
    if (const int cause = vxfile::replaceWith(path.string(), out.str(), 0666); cause != 0) {
        error = "cannot write " + vxhost::printable(path.string()) + ": " + vxhost::errnoWords(cause);
        return false;
    }
    return true;
}

} // namespace vx::browser
