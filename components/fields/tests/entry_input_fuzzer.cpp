// Fuzz target: keys, typed characters, clicks, drags, wheel turns and clock
// steps played through the input queue into an entry field, a multi-line
// entry field or a masked entry field, each loaded by file name. Byte 0
// chooses the field and byte 1 its settings; the rest is the script
// (testsupport/input_script.h). After every step the selection lies within
// the text, and a step that only navigates leaves the text as it was. The
// corpus runs as a test under g++.

#include <cstdint>
#include <memory>
#include <string>

#include "field_fuzz_support.h"
#include "testsupport/input_script.h"
#include "tulbmain/component_properties.h"

using namespace fieldfuzz;

namespace {

struct Kind {
    const char* library;
    const char* object;
    const char* text;
};

constexpr Kind kKinds[] = {
    { "wobrel", "Single Line Edit", "Hello world" },
    { "wobrel", "Multiline Edit", "a\r\nb\rc WWWW ii WWWW ii WWWW\rline four\r\r" },
    { "travin", "Masked Edit", "1234" },
};

constexpr qshort kPropInputMask = -725;

std::u32string textOf(HostedField& field)
{
    EXTfldval value;
    return primaryValue(field, value) ? charactersOf(value) : std::u32string();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    HostSession& host = session();
    if (!host.ready() || size < 2)
        return 0;
    const Kind& kind = kKinds[data[0] % 3];
    const uint8_t settings = data[1];
    constexpr int kWidth = 160;
    const int height = data[0] % 3 == 1 ? 60 : 24;
    keepLoaded(kind.library, kind.object);
    auto field = std::make_unique<HostedField>(host, kind.library, kind.object, nextFieldNumber());
    field->storeProperty(kPropHorzScroll, qlong { settings & 1 });
    if (data[0] % 3 == 1)
        field->storeProperty(kPropVertScroll, qlong { (settings >> 1) & 1 });
    if (data[0] % 3 == 2 && (settings & 4))
        field->storeProperty(kPropInputMask, componenthost::widen("##-##"));
    if (!field->create(10, 10, kWidth, height))
        return 0;
    host.pump();
    field->setPrimaryText(componenthost::widen(kind.text));
    field->setFocus(true);
    host.pump();

    std::u32string text = textOf(*field);
    testsupport::InputScript script(data + 2, size - 2, field->window(), kWidth, height);
    testsupport::ScriptStep step;
    while (script.next(step)) {
        const std::u32string now = textOf(*field);
        const qlong length = static_cast<qlong>(now.size());
        const qlong first = numberProperty(*field, kPropFirstSel);
        const qlong last = numberProperty(*field, kPropLastSel);
        expect(first >= 0 && first <= length && last >= first && last <= length, "selection within the text",
            std::to_string(first) + ".." + std::to_string(last) + " of " + std::to_string(length));
        // Clicks and drags place the caret or select: they navigate too.
        const bool navigates = step.navigates || step.kind == testsupport::ScriptStep::kClick
            || step.kind == testsupport::ScriptStep::kDoubleClick || step.kind == testsupport::ScriptStep::kPress
            || step.kind == testsupport::ScriptStep::kRelease;
        if (navigates)
            expect(now == text, "text unchanged by navigation");
        text = now;
    }
    testsupport::InputScript::finish();
    field->destroyField();
    host.pump();
    return 0;
}
