// Fuzz target: date formats and texts of any content. Byte 0 is the
// subtype; the rest is UTF-8: the format, a line feed, the text. Bytes 1-12
// are also taken as a stamp of any content.

#include "tulbmain/datestamp.h"
#include "tulbmain/strxxx.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const qshort subtype = static_cast<qshort>(data[0] == 0xFF ? 255 : static_cast<int8_t>(data[0]));
    const uint8_t* rest = data + 1;
    const size_t restSize = size - 1;
    const uint8_t* split = static_cast<const uint8_t*>(std::memchr(rest, '\n', restSize));
    const size_t formatSize = split ? static_cast<size_t>(split - rest) : restSize;

    str80 format;
    format.setUtf8(rest, static_cast<qlong>(formatSize));
    str255 text;
    if (split)
        text.setUtf8(split + 1, static_cast<qlong>(restSize - formatSize - 1));

    datestamptype parsed = {};
    EXTcheckdate(text, subtype, format, parsed);
    str255 out;
    EXTdatestr(parsed, format, out);

    if (restSize >= sizeof(datestamptype)) {
        datestamptype raw;
        std::memcpy(&raw, rest, sizeof raw);
        EXTdatestr(raw, format, out);
        datestamptype back = {};
        dateFromNumber(dateToNumber(raw, subtype), subtype, back);
        dateFromDayNumber(dateToDayNumber(raw), back);
        datestampKeepParts(raw, subtype);
    }

    // Compiled and turned back, in a short string and a long one.
    str15 small(format);
    EXTconvdfstr(small, qfalse);
    EXTconvdfstr(small, qtrue);
    EXTconvdfstr(format, qfalse);
    EXTconvdfstr(format, qtrue);
    return 0;
}
