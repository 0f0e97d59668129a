#pragma once

// What a component library offers, asked of the library itself: its
// objects with their properties, methods and events, by id and name.

#include <string>
#include <utility>
#include <vector>

#include "tulbmain/extcomp.h"
#include "vx/win32.h"

namespace comphost {

// What a component library offers, asked of the library itself with the
// messages the runtime's loader sends when it reads its object tables.
struct LibraryObject {
    qlong id = 0;
    std::string name;
    std::vector<std::pair<qlong, std::string>> properties;
    std::vector<std::pair<qlong, std::string>> methods;
    std::vector<std::pair<qlong, std::string>> events;
};

class LibraryProbe {
public:
    LibraryProbe() = default;
    ~LibraryProbe();
    LibraryProbe(const LibraryProbe&) = delete;
    LibraryProbe& operator=(const LibraryProbe&) = delete;

    // Loads NAME.so by its bare name, as the loader does: from the folder
    // of the system's libraries (beside the program in a build, lib/ of
    // an installed tree).
    bool open(const std::string& library, std::string& error);

    std::vector<LibraryObject> objects();

private:
    bool usesRuntime() const;
    qlong message(EXTCompInfo& info, qlong message, WPARAM wParam, qlong compId);
    std::vector<std::pair<qlong, std::string>> table(qlong tableMessage, qlong compId);
    static void freeParams(EXTCompInfo& info);

    HMODULE m_module = nullptr;
    ECOentryProc m_proc = nullptr;
};

// The objects' names in double quotes, separated by commas.
std::string objectNames(const std::vector<LibraryObject>& objects);

} // namespace comphost
