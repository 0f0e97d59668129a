// Feeds bytes to a content model's $parsedtd or $parseschema inside the
// runtime stand-in: bit 0 of the first byte chooses the schema parse, bit 1
// passes an entity list whose one resolved entry ("e.ent", also for
// schemas "e.xsd") holds the same bytes. The external must answer every
// input without crashing, and never reach a file or the network.

#include "vxdesktop/desktop_host.h"

#include "tulbmain/fldval.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

vxdesktop::DesktopHost* g_host = nullptr;
qlong g_model = 0;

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
    g_model = g_host->createObject(3015);
    g_host->setCalculation("sys(115)", "/nonexistent-quenrow-fuzz/");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setUp();
    if (size == 0)
        return 0;
    const bool schema = data[0] & 1;
    const qlong id = schema ? 3701 : 3700;
    EXTCompInfo eci {};
    g_host->fillTables(eci, 3015);
    fldval bytes;
    bytes.setData(static_cast<ffttype>(kFftBinary), data + 1, static_cast<qlong>(size - 1), 0);
    fldval error;
    fldval roots;
    fldval entities;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    vxdesktop::setArgument(roots, vxdesktop::Argument::ofList({ { "elementName", kFftCharacter, 0 } }, { { "r" } }));
    vxdesktop::setArgument(entities,
        vxdesktop::Argument::ofList(
            { { "entityId", kFftCharacter, 0 }, { "resolved", kFftBoolean, 0 }, { "entityData", kFftCharacter, 0 },
                { "targetNamespace", kFftCharacter, 0 }, { "include", kFftCharacter, 0 } },
            { { "e.ent", "1", text, "", "" }, { "e.xsd", "1", text, "", "" } }));
    tag_EXTParamInfo params[4] {};
    fldval* values[4] = { &bytes, &error, &roots, &entities };
    const int count = (data[0] & 2) ? 4 : 3;
    for (int i = 0; i < count; ++i) {
        params[i].mId = id;
        params[i].mValue = values[i];
        params[i].mNumber = static_cast<qbyte>(i + 1);
        params[i].mNext = i + 1 < count ? &params[i + 1] : nullptr;
    }
    eci.mParamFirst = &params[0];
    g_host->callEntry(nullptr, ECM_METHODCALL, 0, g_model, eci);
    g_host->callEntry(nullptr, ECM_MEMORYDELETION, 0, 0, eci);
    return 0;
}
