#include "field_report.h"

#include <cstdio>

#include "command_line.h"
#include "common/printable.h"
#include "common/utf16.h"
#include "common/utf8.h"
#include "vxhost/host_messages.h"

using namespace componenthost;

namespace comphost {

std::string escaped(const std::string& text)
{
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        char32_t code = 0;
        const size_t length = vxtext::utf8Sequence(std::string_view(text).substr(at), code);
        if (length != 0 && code == '\t') {
            out += "\\t";
        } else if (length != 0 && code == '\n') {
            out += "\\n";
        } else if (length != 0 && code == '\\') {
            out += "\\\\";
        } else if (length == 0 || vxtext::isEscapedCharacter(code)) {
            // Each byte of the character, or the one byte that is no UTF-8.
            out += vxtext::printable(text.substr(at, length == 0 ? 1 : length));
        } else {
            out.append(text, at, length);
        }
        at += length == 0 ? 1 : length;
    }
    return out;
}

std::string utf8Of(const WCHAR* text)
{
    std::string out;
    for (size_t i = 0; text[i]; ++i) {
        char32_t c = text[i];
        if (vxutf16::isHighSurrogate(c) && vxutf16::isLowSurrogate(text[i + 1])) {
            c = vxutf16::combine(c, text[i + 1]);
            ++i;
        } else if (vxutf16::isSurrogate(c)) {
            c = 0xFFFD; // half of a pair: no UTF-8 of its own
        }
        vxutf8::append(out, c);
    }
    return out;
}

void printEvent(const RaisedEvent& event)
{
    std::printf("event\t%ld\t%s", static_cast<long>(event.id), escaped(event.name).c_str());
    for (const auto& [name, value] : event.parameters)
        std::printf("\t%s=%s", escaped(name).c_str(), escaped(value).c_str());
    std::printf("\n");
}

bool printState(HostedField& field, const Options& options)
{
    std::string value;
    const qlong state = field.fetchDataChange(value);
    std::printf("data change\t%ld\t%s\n", static_cast<long>(state), escaped(value).c_str());
    for (const auto& [id, property] : field.hostProperties())
        std::printf("property\t%d\t%s\n", id, escaped(describe(property)).c_str());
    for (const RaisedEvent& event : field.events())
        printEvent(event);
    for (const std::string& row : field.stateTables())
        std::printf("%s\n", row.c_str());
    bool taken = true;
    // Property reads and method calls go through the field, as a method of
    // the web client reaches it; each call lists the events it raised.
    for (const qlong id : options.reads)
        std::printf("get\t%ld\t%s\n", static_cast<long>(id), escaped(field.getProperty(id)).c_str());
    for (const auto& [id, arguments] : options.calls) {
        field.clearEvents();
        std::string result;
        // The runtime sends method number N to the component as id -N.
        if (!field.callMethod(-id, arguments, result)) {
            std::fprintf(stderr, "vxcomphost: %s did not take the call of method %ld\n",
                vxhost::printable(options.object).c_str(), static_cast<long>(id));
            taken = false;
        }
        std::printf("call\t%ld\t%s\n", static_cast<long>(id), escaped(result).c_str());
        for (const RaisedEvent& event : field.events())
            printEvent(event);
    }
    return taken;
}

} // namespace comphost
