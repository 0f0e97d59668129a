// Feeds node lists made from bytes to a document object's $loadlist inside
// the runtime stand-in, then saves what loaded as a list and as bytes. Each
// row takes: a node type selector, a depth byte, a data length and its
// bytes, an attribute name length and its bytes, a value length and its
// bytes. Depths may jump, repeat and climb to any nesting the bytes allow.
// The external must answer every list without crashing.

#include "vxdesktop/desktop_host.h"

#include "tulbmain/fldval.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

vxdesktop::DesktopHost* g_host = nullptr;
qlong g_document = 0;

void setUp()
{
    if (g_host)
        return;
    dlopen("libxerces-c-3.2.so", RTLD_NOW | RTLD_NODELETE);
    g_host = new vxdesktop::DesktopHost;
    const char* folder = std::getenv("VX_BIN_DIR");
    const std::string path = std::string(folder ? folder : ".") + "/quenrow.so";
    if (!g_host->load(path))
        std::abort();
    g_host->send(ECM_CONNECT);
    g_document = g_host->createObject(3000);
}

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool done() const { return at >= size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    std::string text()
    {
        const size_t n = byte() % 16;
        std::string out;
        for (size_t i = 0; i < n && at < size; ++i)
            out += static_cast<char>(data[at++]);
        return out;
    }
};

// Calls method `id` of the document with the given parameter values.
void call(qlong id, std::vector<fldval*> values)
{
    EXTCompInfo eci {};
    g_host->fillTables(eci, 3000);
    std::vector<tag_EXTParamInfo> params(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        params[i].mId = id;
        params[i].mValue = values[i];
        params[i].mNumber = static_cast<qlong>(i + 1);
        params[i].mNext = i + 1 < values.size() ? &params[i + 1] : nullptr;
    }
    eci.mParamFirst = params.empty() ? nullptr : &params[0];
    g_host->callEntry(nullptr, ECM_METHODCALL, 0, g_document, eci);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setUp();
    static const char* const kTypes[] = { "3004", "3004", "3008", "3003", "3006", "3007", "3009", "42" };
    Reader reader { data, size };
    std::vector<std::vector<std::string>> rows;
    int depth = 1;
    while (!reader.done() && rows.size() < 20000) {
        const uint8_t type = reader.byte();
        const uint8_t step = reader.byte();
        // Mostly one level down, the same level or a few up; now and then
        // any depth at all.
        switch (step % 8) {
        case 0:
            depth = step;
            break;
        case 1:
        case 2:
        case 3:
            ++depth;
            break;
        case 4:
            break;
        default:
            depth -= step % 4;
            break;
        }
        std::vector<std::string> row { rows.empty() ? "3004" : kTypes[type % 8],
            std::to_string(rows.empty() ? 1 : depth), reader.text() };
        row.push_back(reader.text());
        row.push_back(reader.text());
        rows.push_back(std::move(row));
    }
    using Column = vxdesktop::Argument::Column;
    // Two integer columns (type 26), then character columns (type 21).
    const std::vector<Column> columns { { "nodeType", 26 }, { "nodeDepth", 26 }, { "nodeData", 21 },
        { "attribute1", 21 }, { "value1", 21 } };
    fldval list;
    if (!vxdesktop::setArgument(list, vxdesktop::Argument::ofList(columns, rows)))
        return 0;
    fldval error;
    call(4123, { &list, &error });
    fldval saved;
    fldval savedError;
    call(4124, { &saved, &savedError });
    fldval bytes;
    fldval bytesError;
    call(4112, { &bytes, &bytesError });
    return 0;
}
