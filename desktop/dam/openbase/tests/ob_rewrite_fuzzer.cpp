// Fuzz target over korvane's SQL text rewriting and marker splitting: the
// bytes are a statement's text. The rewrite must end on every text, and a
// rewritten text is left as it is by a second rewrite (the statement
// rewrites at prepare and again at execute). The marker split gives back
// every byte but the markers.

#include "ob_connection.h"
#include "ob_rewrite_sql.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string original(reinterpret_cast<const char*>(data), size);
    std::string text = original;
    obRewriteSql(nullptr, text);
    std::string again = text;
    obRewriteSql(nullptr, again);
    if (again != text)
        std::abort();

    OBConnection connection;
    const int markers = connection.splitParameters(original);
    if (markers >= 0) {
        size_t kept = 0;
        for (const std::string& piece : connection.pieces())
            kept += piece.size();
        if (kept + static_cast<size_t>(markers) != original.size())
            std::abort();
    }
    return 0;
}
