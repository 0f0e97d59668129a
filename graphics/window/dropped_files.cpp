// Files dropped on a component window: the window's object is asked
// whether it takes them, then given them, in one record the layer owns.

#include "window_record.h"

#include "vx/win_input.h"

#include <string>
#include <vector>

namespace {

constexpr UINT kPathCapacity = 256; // units per file in the path buffer

// The extension of a path: the text after its last '.', unless a path
// separator comes first when scanning back from the end ('/' as well as
// '\', since paths on this platform use both).
std::u16string extensionOf(const char16_t* path, size_t length)
{
    for (size_t i = length; i-- > 0;) {
        if (path[i] == u'\\' || path[i] == u'/')
            break;
        if (path[i] == u'.')
            return std::u16string(path + i + 1, length - i - 1);
    }
    return {};
}

} // namespace

namespace wnd {

LRESULT offerDroppedFiles(HWND window, WPARAM dropArgument)
{
    const auto drop = reinterpret_cast<HDROP>(dropArgument);
    const WNDrecord* record = recordOf(window);
    if (!drop || !record)
        return 0;
    WNDdropInfo info {};
    DragQueryPoint(drop, &info.point);
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    info.count = static_cast<qlong>(count);
    std::vector<char16_t> paths(static_cast<size_t>(count) * kPathCapacity + 1, 0);
    std::vector<char16_t> extensions;
    size_t used = 0;
    for (UINT i = 0; i < count; ++i) {
        // Each path is read with the capacity that remains, packed after
        // the one before.
        const UINT remaining = static_cast<UINT>(paths.size() - 1 - used);
        const UINT length = remaining ? DragQueryFileW(drop, i, paths.data() + used, remaining) : 0;
        const std::u16string extension = extensionOf(paths.data() + used, length);
        extensions.insert(extensions.end(), extension.begin(), extension.end());
        extensions.push_back(0);
        used += length + 1;
        if (used > paths.size() - 1)
            used = paths.size() - 1;
    }
    extensions.push_back(0);
    info.paths = paths.data();
    info.extensions = extensions.data();
    if (toObject(record, window, WNDM_DROPFILES, 1, reinterpret_cast<LPARAM>(&info))) {
        if (const WNDrecord* current = recordOf(window))
            toObject(current, window, WNDM_DROPFILES, 2, reinterpret_cast<LPARAM>(&info));
    }
    DragFinish(drop);
    return 0;
}

} // namespace wnd
