// Feeds bytes to a document object's $loadbinary inside the runtime
// stand-in: the first byte chooses validation on or off, the rest is the
// document. The external must answer every input without crashing.

#include "vxdesktop/desktop_host.h"

#include "tulbmain/fldval.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

vxdesktop::DesktopHost* g_host = nullptr;
qlong g_document = 0;

void setUp()
{
    if (g_host)
        return;
    // Keep the XML library mapped so leak reports can name it.
    dlopen("libxerces-c-3.2.so", RTLD_NOW | RTLD_NODELETE);
    g_host = new vxdesktop::DesktopHost;
    const char* folder = std::getenv("VX_BIN_DIR");
    const std::string path = std::string(folder ? folder : ".") + "/quenrow.so";
    if (!g_host->load(path)) {
        std::abort();
    }
    g_host->send(ECM_CONNECT);
    g_document = g_host->createObject(3000);
    // External references resolve only under this folder.
    g_host->setCalculation("sys(115)", "/nonexistent-quenrow-fuzz/");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setUp();
    if (size == 0)
        return 0;
    g_host->setProperty(g_document, 4000, vxdesktop::Argument::ofInteger(data[0] & 1));
    EXTCompInfo eci {};
    g_host->fillTables(eci, 3000);
    fldval bytes;
    bytes.setData(static_cast<ffttype>(kFftBinary), data + 1, static_cast<qlong>(size - 1), 0);
    fldval error;
    tag_EXTParamInfo first {};
    tag_EXTParamInfo second {};
    first.mId = 4110;
    first.mValue = &bytes;
    first.mNumber = 1;
    first.mNext = &second;
    second.mId = 4110;
    second.mValue = &error;
    second.mNumber = 2;
    eci.mParamFirst = &first;
    g_host->callEntry(nullptr, ECM_METHODCALL, 0, g_document, eci);
    return 0;
}
