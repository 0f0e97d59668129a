// Fuzz target over korvane's reply reader and row decoding. The first byte
// chooses a substitution map (bit 0) and the second the number of result
// columns whose type letters follow; the rest arrives on the link as the
// server's bytes. A whole reply's "data" is decoded as a row block with
// every bind letter.

#include "ob_connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const bool mapped = data[0] & 1;
    const size_t columns = data[1] % 9;
    if (size < 2 + columns)
        return 0;
    const std::string types(reinterpret_cast<const char*>(data + 2), columns);
    const uint8_t* wire = data + 2 + columns;
    // What fits the socket buffer at once, so that the write never waits.
    const size_t length = size - 2 - columns < 65536 ? size - 2 - columns : 65536;

    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
        return 0;
    if (length > 0 && send(ends[1], wire, length, 0) < 0) {
        close(ends[0]);
        close(ends[1]);
        return 0;
    }
    close(ends[1]);

    OBLink link;
    link.socket = ends[0];
    if (mapped) {
        uint8_t map[255];
        for (int i = 0; i < 255; ++i)
            map[i] = static_cast<uint8_t>(255 - i);
        OBInstallMap(link, map);
    }
    if (OBReadReply(link) == 1) {
        const std::string* block = OBReplyValue(link, "data");
        if (block && columns > 0) {
            OBResultSet set;
            set.tables.assign(columns, "t");
            set.titles.assign(columns, "c");
            set.types = types;
            set.bindings.assign(columns, OBBinding {});
            set.nulls.assign(columns, false);
            set.blocks.push_back(*block);
            static const char letters[] = "FISQBbC!";
            std::string texts[8];
            double numbers[8] = {};
            int32_t integers[8] = {};
            int64_t wide[8] = {};
            for (size_t i = 0; i < columns && i < 8; ++i) {
                const char letter = letters[(static_cast<uint8_t>(types[i]) + i) % 8];
                void* buffer = letter == 'F' || letter == 'S' || letter == '!' ? static_cast<void*>(&numbers[i])
                    : letter == 'I' || letter == 'b'                           ? static_cast<void*>(&integers[i])
                    : letter == 'Q'                                            ? static_cast<void*>(&wide[i])
                                                                               : static_cast<void*>(&texts[i]);
                OBBindColumn(set, letter, buffer);
            }
            OBMeasureColumns(set);
            for (int rows = 0; rows < 10000 && OBDecodeRow(set); ++rows) { }
        }
    }
    close(ends[0]);
    return 0;
}
