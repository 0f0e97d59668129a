/*
 * Converts paths between UTF-16 and the host's UTF-8 and swaps the separators one for one, the way
 * back only on request; dots, drive letters and repeated separators pass through.
 */
#include "vx/path.h"

#include "utf.h"

namespace vx {

std::string pathToHost(std::u16string_view path)
{
    std::string result = utf16ToUtf8(path.data(), static_cast<long>(path.size()));
    for (char& c : result) {
        if (c == '\\')
            c = '/';
    }
    return result;
}

std::u16string pathFromHost(std::string_view path, bool backslashes)
{
    std::u16string result = utf8ToUtf16(path);
    if (backslashes) {
        for (char16_t& c : result) {
            if (c == u'/')
                c = u'\\';
        }
    }
    return result;
}

} // namespace vx
