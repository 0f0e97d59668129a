// Loads DB2CLI through the platform layer. Kept apart from the CLI's
// headers, whose Windows-like type names clash with the platform's.

#include "vx/win_module.h"

// The library's ordinal entry, or null. The library stays loaded once
// found: handles of it may live as long as the process.
void* db2CliOrdinalEntry(const char* entryName)
{
    HMODULE module = LoadLibraryA("DB2CLI.dll");
    if (!module)
        return nullptr;
    FARPROC entry = GetProcAddress(module, entryName);
    if (!entry)
        FreeLibrary(module);
    return reinterpret_cast<void*>(entry);
}
