// Fuzz target over korvane's SQL text rewriting and marker splitting: the
// bytes are a statement's text. The rewrite must end on every text, and a
// rewritten text is left as it is by a second rewrite, but for an index
// creation: the rule keeps what follows the fourth word "on", so a text with
// one more "name on" ("create index ix1 on ord1 on orders (a)") loses it on
// each rewrite, and each such rewrite must make the text shorter. The marker
// split gives back every byte but the markers.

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
    if (again != text) {
        const bool indexCreation = text.rfind("CREATE INDEX ", 0) == 0 || text.rfind("CREATE UNIQUE INDEX ", 0) == 0;
        if (!indexCreation || again.size() >= text.size())
            std::abort();
    }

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
