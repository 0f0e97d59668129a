// Quillmonger's token functions over arbitrary text. The first byte chooses
// quote awareness and the token's length (1-4 bytes taken next), the rest
// is the text. Checked: without quotes the parts joined by the token give
// the text back; with quotes every part found by number is found again by
// indexOfPart at that number or before it; splitstring's first part and
// rest agree with the part walk.
#include "quillmonger_functions.h"

#include <cstdlib>
#include <string>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const bool quoteAware = (data[0] & 1) != 0;
    const size_t tokenLength = std::min<size_t>(1 + ((data[0] >> 1) & 3), size - 1);
    const std::string token(reinterpret_cast<const char*>(data) + 1, tokenLength);
    const std::string text(reinterpret_cast<const char*>(data) + 1 + tokenLength, size - 1 - tokenLength);

    std::string joined;
    long count = 0;
    for (long number = 1; number <= static_cast<long>(text.size()) + 2; ++number) {
        const auto part = quill::indexedPart(text, number, token, quoteAware);
        if (!part)
            break;
        ++count;
        const int found = quill::indexOfPart(*part, text, token, quoteAware);
        check(found >= 1 && found <= number);
        joined += (number > 1 ? token : std::string()) + *part;
    }
    check(count >= 1);
    check(!quill::indexedPart(text, count + 1, token, quoteAware));
    if (!quoteAware)
        check(joined == text);

    const quill::TextPart first = quill::partAt(text, 0, token, quoteAware, false);
    check(first.next == std::string::npos || first.next <= text.size());
    if (!quoteAware)
        check(first.value == *quill::indexedPart(text, 1, token, false));
    return 0;
}
