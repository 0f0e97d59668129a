// Cache files of any content: the input is split into an index file and the
// entry file of line 1 (a 32-bit little-endian length of the index bytes
// first, the entry bytes after them). A client of the class then connects
// and gets a shortened result whose rows -4, -7, -8, -9 and 28 are completed
// from the cache. The instance never crashes or reads past the files, and a
// shortened form without a usable cached definition is an error, never a
// form. Under g++ the committed corpus runs through this target as a test.

#include "tulbmain/tulb_instance.h"

#include "instance/tulb_inst.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "tulbmain/strxxx.h"
#include "vx/data_folder.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

qbyte acceptAll(tTULBinst*, eTULBmess, qbyte*, qlong, void*, qbyte, const qchar*, qbyte)
{
    return 1;
}

qbyte showNothing(const qchar*, const qchar*, void*, qbyte)
{
    return 1;
}

str255 ascii(const char* text)
{
    str255 s;
    s.setcset(kCsetStandard);
    for (const char* p = text; *p; ++p)
        s.concat(static_cast<qulong>(static_cast<unsigned char>(*p)), kCsetStandard);
    return s;
}

void putText(EXTqlist& list, qlong row, qshort column, const char* text)
{
    EXTfldval value;
    value.setChar(ascii(text), 0);
    list.putColVal(row, column, value);
}

void putLong(EXTqlist& list, qlong row, qshort column, qlong number)
{
    EXTfldval value;
    value.setLong(number);
    list.putColVal(row, column, value);
}

// The shortened connect result: session, row 2, -7, -8, -9, -4 for form 3
// and an empty core-data row.
std::vector<qbyte> shortResult()
{
    EXTqlist rows(listOrdinary);
    for (qshort column = 1; column <= 5; ++column)
        rows.addCol(fftNone, 0, 0, nullptr);
    const qlong codes[] = { 1, 2, -7, -8, -9, -4, 28 };
    for (qlong code : codes) {
        rows.insertRow(0, nullptr, 0);
        putLong(rows, rows.rowCnt(), 1, code);
    }
    putText(rows, 2, 4, "orders#1");
    putLong(rows, 6, 2, 3);
    putText(rows, 7, 5, "");
    std::vector<qbyte> bytes(static_cast<size_t>(rows.getBinLen()));
    rows.getBinary(bytes.data());
    rows = qnil;
    return bytes;
}

void writeFile(const fs::path& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::vector<qbyte> result = [] {
        TULB_InitInstance();
        return shortResult();
    }();
    const fs::path folder = fs::path(vxDataFolder()) / "formcache";
    fs::remove_all(folder);
    fs::create_directories(folder);
    uint32_t indexLength = 0;
    if (size >= 4)
        indexLength = static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8)
            | (static_cast<uint32_t>(data[2]) << 16) | (static_cast<uint32_t>(data[3]) << 24);
    const size_t rest = size >= 4 ? size - 4 : 0;
    if (indexLength > rest)
        indexLength = static_cast<uint32_t>(rest);
    writeFile(folder / "index.fci", data + (size >= 4 ? 4 : 0), indexLength);
    writeFile(folder / "1.fca", data + (size >= 4 ? 4 : 0) + indexLength, rest - indexLength);

    tTULBinst* inst = TULB_Create(nullptr, nullptr, nullptr);
    if (!inst)
        std::abort();
    EXTqlist parameters(listOrdinary);
    parameters.addCol(fftCharacter, 0, 0, nullptr);
    parameters.addCol(fftCharacter, 0, 0, nullptr);
    const char* const names[][2]
        = { { "WebServerUrl", "127.0.0.1:8080" }, { "vimoxlibrary", "shop" }, { "VimoxClass", "wOrders" } };
    for (const auto& pair : names) {
        parameters.insertRow(0, nullptr, 0);
        putText(parameters, parameters.rowCnt(), 1, pair[0]);
        putText(parameters, parameters.rowCnt(), 2, pair[1]);
    }
    TULB_Connect(inst, acceptAll, showNothing, &parameters, nullptr);
    parameters = qnil;
    std::vector<qbyte> bytes = result;
    TULB_CommsResult(inst, cTULBmessConnectResult, bytes.data(), static_cast<qlong>(bytes.size()), nullptr);
    // A form opened only from a completed row 4.
    if (inst->forms().front() && inst->exchange().lastError != 0)
        std::abort();
    TULB_Delete(inst);
    return 0;
}
