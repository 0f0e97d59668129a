#pragma once

// A script of keys, typed characters, clicks, drags, wheel turns and clock
// steps read from bytes (a fuzz target's input) and played into a window
// through the input queue, one step at a time, as a person would give them.
// Each step says whether it only navigates (moves a caret, a current line
// or the view) or may edit; the caller checks its field after every step.

#include <cstddef>
#include <cstdint>

#include "testsupport/input_queue.h"
#include "vx/clock.h"

namespace testsupport {

struct ScriptStep {
    enum Kind { kKey, kCharacter, kClick, kDoubleClick, kPress, kMove, kRelease, kWheel, kClock };
    Kind kind = kKey;
    UINT virtualKey = 0;
    unsigned modifiers = kNoModifier;
    WCHAR character = 0;
    int x = 0;
    int y = 0;
    // Only moves a caret, a current line or the view: arrows, Home, End and
    // the page keys, with Shift or Control but not Alt (Alt opens popups),
    // mouse moves, wheel turns and clock steps.
    bool navigates = false;
};

class InputScript {
public:
    // The window is the one the points are given in; width and height
    // span the points, which reach a little past every edge.
    InputScript(const uint8_t* data, size_t size, HWND window, int width, int height)
        : m_data(data)
        , m_size(size)
        , m_window(window)
        , m_width(width)
        , m_height(height)
    {
    }

    // A script plays at most this many steps: a person's minute with a
    // field, and a fuzzer's input that stays quick to run.
    static constexpr size_t kMaxSteps = 48;

    // The step that next() plays, without playing it; false when the
    // bytes or the steps are used up. A caller that checks what a step
    // leaves unchanged reads the field before it only when it must.
    bool peek(ScriptStep& step) const { return decode(step); }

    // Plays the next step; false when the bytes or the steps are used up.
    bool next(ScriptStep& step)
    {
        if (!decode(step))
            return false;
        const uint8_t first = m_data[m_at + 1];
        m_at += 3;
        switch (step.kind) {
        case ScriptStep::kKey:
            pressKeyThroughQueue(step.virtualKey, step.modifiers);
            break;
        case ScriptStep::kCharacter:
            vxInputChar(step.character);
            vxPumpUntilIdle();
            break;
        case ScriptStep::kClick:
            clickThroughQueue(m_window, step.x, step.y, step.modifiers & (kShift | kControl));
            break;
        case ScriptStep::kDoubleClick:
            clickThroughQueue(m_window, step.x, step.y);
            clickThroughQueue(m_window, step.x, step.y);
            break;
        case ScriptStep::kPress:
            moveMouseThroughQueue(m_window, step.x, step.y);
            leftButtonThroughQueue(true);
            break;
        case ScriptStep::kMove:
            moveMouseThroughQueue(m_window, step.x, step.y);
            break;
        case ScriptStep::kRelease:
            leftButtonThroughQueue(false);
            break;
        case ScriptStep::kWheel:
            vxInputMouseWheel(first & 2 ? 120 : -120);
            vxPumpUntilIdle();
            break;
        case ScriptStep::kClock:
            // The capture timer and type-ahead run on the clock.
            vxClockAdvance(10u * (first >> 1));
            vxPumpUntilIdle();
            break;
        }
        return true;
    }

    // Lets go of every key and button and drops what the queue still holds.
    static void finish()
    {
        vxInputReset();
        vxPumpUntilIdle();
        ReleaseCapture();
    }

private:
    // The step at the current place in the bytes, read but not played.
    bool decode(ScriptStep& step) const
    {
        if (m_at + 3 > m_size || m_at / 3 >= kMaxSteps)
            return false;
        const uint8_t op = m_data[m_at];
        const uint8_t first = m_data[m_at + 1];
        const uint8_t second = m_data[m_at + 2];
        step = ScriptStep {};
        step.modifiers = second & 7u;
        step.x = -8 + static_cast<int>(first) * (m_width + 16) / 256;
        step.y = -8 + static_cast<int>(second) * (m_height + 16) / 256;
        switch (op % 12) {
        case 0:
        case 1:
        case 2:
        case 3: {
            static constexpr UINT kKeys[] = { VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN, VK_HOME, VK_END, VK_PRIOR, VK_NEXT,
                VK_TAB, VK_RETURN, VK_BACK, VK_DELETE, VK_INSERT, VK_ESCAPE, VK_SPACE, VK_F4, 'A', 'C', 'V', 'X', 'Z' };
            step.kind = ScriptStep::kKey;
            step.virtualKey = kKeys[first % (sizeof kKeys / sizeof kKeys[0])];
            step.navigates = (first % (sizeof kKeys / sizeof kKeys[0])) < 8 && !(step.modifiers & kAlt);
            break;
        }
        case 4:
        case 5: {
            static constexpr char kCharacters[] = "aZ 0-9.,/\r\tWi";
            step.kind = ScriptStep::kCharacter;
            step.character = static_cast<WCHAR>(kCharacters[first % (sizeof kCharacters - 1)]);
            break;
        }
        case 6:
            step.kind = ScriptStep::kClick;
            break;
        case 7:
            step.kind = ScriptStep::kDoubleClick;
            break;
        case 8:
            step.kind = ScriptStep::kPress;
            break;
        case 9:
            step.kind = ScriptStep::kMove;
            step.navigates = true;
            break;
        case 10:
            step.kind = ScriptStep::kRelease;
            break;
        default:
            step.kind = first & 1 ? ScriptStep::kWheel : ScriptStep::kClock;
            step.navigates = true;
            break;
        }
        return true;
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
    HWND m_window;
    int m_width;
    int m_height;
};

} // namespace testsupport
