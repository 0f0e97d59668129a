// Bytes of any content through the SDK's decoders: the first byte picks the
// encoding (1500 to 1508 and one unknown number), the rest is the text. The
// same bytes also go through the UTF-16 and UTF-8 readers directly. The
// native set is converted by a stand-in table that leaves bytes alone.

#include "desktop/sdk.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void keepBytes(qlong, qlong, qbyte*, qlong)
{
}

EXThostSlot g_dam[kDamTableSlots];

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    EXTputSlot<extslot::data_access::ConvertCharSet>(g_dam, &keepBytes);
    ECOglobals().tables.dam = g_dam;
    if (size == 0 || size > 1 << 20)
        return 0;
    const qshort type = static_cast<qshort>(1500 + data[0] % 10);
    const qbyte* text = data + 1;
    const qlong n = static_cast<qlong>(size - 1);
    CHRconvFromUnicodeEncoding decoded(type, text, n);
    if (decoded.len() > 0 && !decoded.dataPtr())
        __builtin_trap();
    std::vector<qushort> units(static_cast<size_t>(n / 2));
    if (!units.empty())
        std::memcpy(units.data(), text, units.size() * 2);
    CHRconvFromUtf16 utf8(units.data(), static_cast<qlong>(units.size()), data[0] & 1);
    CHRconvToUtf16 back(utf8.dataPtr(), utf8.len(), data[0] & 2, data[0] & 4);
    CHRconvFromEncodedCharacters set1(1, text, n, 2);
    CHRconvToEncodedCharacters again(1, set1.dataPtr(), set1.len(), 2);
    return 0;
}
