#pragma once

// What the fuzz targets that play input into fields share: one host
// session for the process with a manual clock, the field's value read as
// the web client reads it, and a check that stops the run with a message
// when an invariant breaks (libFuzzer keeps the input).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "component_host.h"
#include "components/component_library.h"
#include "components/component_link.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "vx/clock.h"
#include "vx/win_user.h"
#include "vx/window_host.h"

namespace fieldfuzz {

using componenthost::HostedField;
using componenthost::HostSession;

inline HostSession& session()
{
    static HostSession* made = [] {
        vxClockSetManual(100000, 0);
        return new HostSession(320, 240);
    }();
    return *made;
}

// Field numbers go on across runs, as a form's do across its fields.
inline int nextFieldNumber()
{
    static int number = 0;
    return ++number;
}

// Keeps the library loaded across runs with a hidden field of its own, a
// pixel in the far corner of the session's window where no input lands:
// without it the library is unloaded with a run's field and loaded again
// for the next.
inline void keepLoaded(const char* library, const char* object)
{
    // Never destroyed, as the session: the runtime's registry of objects
    // may be gone by the time static objects are.
    static auto* keepers = new std::map<std::string, std::unique_ptr<HostedField>>;
    if (keepers->count(library))
        return;
    auto keeper = std::make_unique<HostedField>(session(), library, object, nextFieldNumber());
    if (keeper->create(318, 238, 1, 1)) {
        ShowWindow(keeper->window(), SW_HIDE);
        keepers->emplace(library, std::move(keeper));
    }
}

[[noreturn]] inline void fail(const char* what, const std::string& detail = {})
{
    std::fprintf(stderr, "invariant broken: %s %s\n", what, detail.c_str());
    std::abort();
}

inline void expect(bool holds, const char* what, const std::string& detail = {})
{
    if (!holds)
        fail(what, detail);
}

// A property of the field read as a number, as the host gives it; -1 when
// the field gives none.
inline qlong numberProperty(HostedField& field, qshort id)
{
    const std::string text = field.getProperty(id);
    return text.empty() || text == "(none)" ? -1 : std::atol(text.c_str());
}

// Calls read with the field's primary data (ECM_GETPRIMARYDATA, as the web
// client reads it after a change) where the field hands it, before it is
// freed; false when the field gives none.
template <typename Read> bool readPrimaryValue(HostedField& field, Read&& read)
{
    tTULBcomp* link = field.componentLink();
    if (!link || !link->library() || !link->library()->proc)
        return false;
    EXTCompInfo info {};
    info.compId = vxComponentHost()->componentId(link);
    info.object = &field;
    link->library()->proc(field.window(), ECM_GETPRIMARYDATA, 0, 0, &info);
    bool found = false;
    if (tag_EXTParamInfo* result = ECOfindParamNum(&info, 0); result && result->value) {
        EXTfldval got(result->value);
        read(got);
        found = true;
    }
    ECOmemoryDeletion(&info);
    return found;
}

// The field's primary data, copied; false when the field gives none.
inline bool primaryValue(HostedField& field, EXTfldval& out)
{
    return readPrimaryValue(field, [&out](EXTfldval& got) { out = got; });
}

// A value's characters, all of them, added to the end of the text.
inline void appendCharacters(EXTfldval& value, std::u32string& text)
{
    const qlong length = value.getCharLen();
    if (length <= 0)
        return;
    const size_t at = text.size();
    text.resize(at + static_cast<size_t>(length));
    qlong got = 0;
    value.getChar(length, reinterpret_cast<qulong*>(text.data() + at), got, 0);
    text.resize(at + static_cast<size_t>(std::clamp<qlong>(got, 0, length)));
}

// A value's characters, all of them.
inline std::u32string charactersOf(EXTfldval& value)
{
    std::u32string text;
    appendCharacters(value, text);
    return text;
}

// The cells of a list as text, row by row (what navigation must leave as
// it is); the current row and the selection are not part of it. One value
// reads every cell, and the text grows in place: a target reads the cells
// around most steps.
inline std::u32string cellsOf(EXTqlist& list)
{
    std::u32string cells;
    EXTfldval cell;
    for (qlong row = 1; row <= list.rowCnt(); ++row) {
        for (qshort column = 1; column <= list.colCnt(); ++column) {
            list.getColVal(row, column, cell);
            if (!cell.isList())
                appendCharacters(cell, cells);
            cells.push_back(U'\t');
        }
        cells.push_back(U'\n');
    }
    return cells;
}

} // namespace fieldfuzz
