// Fuzz target of the pattern-match function's regular expressions: the
// bytes up to the first line feed are a pattern, the rest the text
// searched, each byte one character (character 0 ends either). Compiling
// never crashes; a search ends as a match, no match or bounded; a match's
// offsets lie inside the text, each group's end after its start. The
// corpus runs as a test under g++.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "calculation/regex_matcher.h"

namespace {

// Patterns and texts long enough to reach every construct and nested
// repetitions over real lengths, short enough that a search within the
// matcher's step budget stays well inside the fuzzer's time-out.
constexpr size_t kMaxPattern = 200;
constexpr size_t kMaxText = 4000;

std::vector<qchar> characters(const uint8_t* data, size_t size, size_t cap)
{
    std::vector<qchar> out;
    for (size_t i = 0; i < size && out.size() < cap; ++i) {
        if (data[i] == 0)
            break;
        out.push_back(data[i]);
    }
    out.push_back(0);
    return out;
}

void fail(const char* what)
{
    std::fprintf(stderr, "regex fuzzer: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t* split = static_cast<const uint8_t*>(std::memchr(data, '\n', size));
    const size_t patternSize = split ? static_cast<size_t>(split - data) : size;
    const std::vector<qchar> pattern = characters(data, patternSize, kMaxPattern);
    const std::vector<qchar> text
        = split ? characters(split + 1, size - patternSize - 1, kMaxText) : std::vector<qchar> { 0 };
    std::string error;
    const auto program = vxregex::regcomp(pattern.data(), error);
    if (!program) {
        if (error.empty())
            fail("a refused pattern gave no message");
        return 0;
    }
    const long length = static_cast<long>(text.size()) - 1;
    // From the start, and once more from the middle (^ then matches there).
    for (const long from : { 0L, length / 2 }) {
        vxregex::Match match {};
        error.clear();
        const vxregex::ExecResult result
            = vxregex::regexec(program.get(), text.data(), text.data() + from, match, error);
        if (result != vxregex::ExecResult::Match)
            continue;
        if (match.start[0] < from || match.end[0] < match.start[0] || match.end[0] > length)
            fail("the whole match lies outside the searched text");
        for (int group = 1; group < vxregex::kMaxGroups; ++group) {
            if (match.start[group] == -1)
                continue;
            if (match.start[group] < 0 || match.end[group] < match.start[group] || match.end[group] > length)
                fail("a group lies outside the text");
        }
    }
    return 0;
}
