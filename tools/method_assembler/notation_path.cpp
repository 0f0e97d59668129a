/*
 * Turns the text of a notation path into its byte form. compileNotationPath scans the text from
 * left to right, picks each step's kind from its first character and collects PathStep values;
 * notationPath then writes the prefix, the count and the steps, each encoded by pathStepBytes.
 * Computed names and call parameters are cut out with takeUntil and go through compileCalculation,
 * with the method's level passed down. No state is kept between calls, and a parse failure returns
 * false with a message in error.
 */
#include "notation_path.h"

#include <cctype>

#include "method_assembler.h"
#include "method_codes.h"

namespace methodasm {

// The shortest form that holds the value is chosen, with no 3-byte form: 60 gives 3C, 400 gives 01
// 90 and 65536 gives 00 01 00 00. Zero still takes one byte.
std::vector<uint8_t> pathNumber(uint32_t value)
{
    if (value < 256)
        return { static_cast<uint8_t>(value) };
    if (value < 65536)
        return { static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value) };
    return { static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
        static_cast<uint8_t>(value) };
}

std::vector<uint8_t> pathStepBytes(const PathStep& step)
{
    const size_t length = step.data.size();
    // Kinds above 7 do not fit the header's three bits, and 2 is the escape mark itself, so a real
    // kind 2 must be escaped too. A kind 8 step with the data "$ab" begins 1A 08: 2 | (3 << 3),
    // then the kind.
    const bool escaped = step.kind > 7 || step.kind == 2;
    // Lengths 0 to 4 need no extra byte. 5 to 255 take class 5 and one byte, so length 5 is
    // written as class 5 followed by 05; 256 takes class 6 and 01 00.
    const uint8_t lengthClass = length < 5 ? static_cast<uint8_t>(length) : length < 256 ? 5 : 6;
    uint8_t header = static_cast<uint8_t>((escaped ? 2 : step.kind) | (lengthClass << 3));
    if (step.flagA)
        header |= 0x40;
    if (step.flagB)
        header |= 0x80;
    std::vector<uint8_t> out { header };
    if (escaped)
        out.push_back(static_cast<uint8_t>(step.kind));
    if (lengthClass == 5)
        out.push_back(static_cast<uint8_t>(length));
    if (lengthClass == 6) {
        out.push_back(static_cast<uint8_t>(length >> 8));
        out.push_back(static_cast<uint8_t>(length));
    }
    out.insert(out.end(), step.data.begin(), step.data.end());
    return out;
}

std::vector<uint8_t> notationPath(const std::vector<PathStep>& steps)
{
    // The count is a single byte, hence the limit of 255. Callers recognise the failure by the
    // empty result, since a valid path has at least its three leading bytes.
    if (steps.empty() || steps.size() > 255)
        return {};
    std::vector<uint8_t> out { operand_codes::kNotationPath, 0, static_cast<uint8_t>(steps.size()) };
    for (const PathStep& step : steps) {
        const std::vector<uint8_t> bytes = pathStepBytes(step);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

namespace {

// The text up to the closing character at depth 0 (quotes respected).
bool takeUntil(std::string_view text, size_t& at, char open, char close, std::string& out)
{
    int depth = 1;
    char quote = 0;
    for (++at; at < text.size(); ++at) {
        const char c = text[at];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == open) {
            ++depth;
        } else if (c == close && --depth == 0) {
            ++at;
            return true;
        }
        out.push_back(c);
    }
    return false;
}

// Relies on takeUntil having cut the text: quotes and parentheses are then balanced, so the scan
// reaches the end outside quotes and at depth 0.
bool compileParameters(const std::string& text, std::vector<uint8_t>& out, std::string& error, int level)
{
    // Arguments separated by commas at depth 0, each compiled and followed
    // by the end code.
    size_t start = 0;
    int depth = 0;
    char quote = 0;
    bool any = false;
    for (size_t i = 0; i <= text.size(); ++i) {
        // A comma is imagined after the last character, so that the last parameter is handled by
        // the same branch as the others.
        const char c = i < text.size() ? text[i] : ',';
        if (quote) {
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '\'' || c == '"')
            quote = c;
        else if (c == '(')
            ++depth;
        else if (c == ')')
            --depth;
        else if (c == ',' && depth == 0) {
            const std::string part = text.substr(start, i - start);
            if (part.find_first_not_of(' ') == std::string::npos) {
                // Blank text as a whole means a call without parameters and leaves out empty. A
                // blank part beside a real comma, as in (1,) or (,1), is an error.
                if (i == text.size() && !any)
                    return true;
                error = "empty parameter";
                return false;
            }
            std::vector<uint8_t> bytes;
            if (!compileCalculation(part, bytes, error, level))
                return false;
            out.insert(out.end(), bytes.begin(), bytes.end());
            // Each parameter ends with the end code, so that the evaluator
            // reads them one by one.
            out.push_back(0);
            any = true;
            start = i + 1;
        }
    }
    return true;
}

// Literal characters are copied as they are; each bracketed calculation becomes the byte 1, its
// stream and an end code 0. So f[L1] gives 'f', 1, the stream of L1, 0.
bool compileComputedName(const std::string& text, std::vector<uint8_t>& out, std::string& error, int level)
{
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '[') {
            out.push_back(static_cast<uint8_t>(text[i++]));
            continue;
        }
        std::string inner;
        if (!takeUntil(text, i, '[', ']', inner)) {
            error = "unclosed [ in a computed name";
            return false;
        }
        out.push_back(1);
        // The separator mark goes into the bytes directly after the 1 and is removed from the
        // text, so that compileCalculation gets just the calculation.
        if (inner.rfind("//", 0) == 0) {
            out.push_back('/');
            out.push_back('/');
            inner = inner.substr(2);
        }
        std::vector<uint8_t> bytes;
        if (!compileCalculation(inner, bytes, error, level))
            return false;
        out.insert(out.end(), bytes.begin(), bytes.end());
        out.push_back(0);
    }
    return true;
}

} // namespace

// out is assigned only after all steps have parsed, so an error within a step leaves it untouched.
bool compileNotationPath(std::string_view text, std::vector<uint8_t>& out, std::string& error, int level)
{
    std::vector<PathStep> steps;
    size_t at = 0;
    while (at < text.size()) {
        PathStep step;
        const char c = text[at];
        std::string inner;
        if (c == '[') {
            if (!takeUntil(text, at, '[', ']', inner)) {
                error = "unclosed [";
                return false;
            }
            // At most five digits keeps std::stoul in range, and the 16-bit mask below means an id
            // takes one or two bytes.
            if (inner.empty() || inner.size() > 5 || inner.find_first_not_of("0123456789") != std::string::npos) {
                error = "bad attribute id";
                return false;
            }
            step.kind = 0;
            step.data = pathNumber(static_cast<uint32_t>(std::stoul(inner)) & 0xFFFF);
        } else if (c == '\'' || c == '"') {
            // A name runs to the next quote of the same sort, with no escapes, so it may hold
            // dots, brackets and the other quote character.
            const size_t end = text.find(c, at + 1);
            if (end == std::string_view::npos) {
                error = "unclosed name";
                return false;
            }
            step.kind = c == '\'' ? 1 : 4;
            step.data.assign(text.begin() + static_cast<long>(at) + 1, text.begin() + static_cast<long>(end));
            at = end + 1;
        } else if (c == '{') {
            if (!takeUntil(text, at, '{', '}', inner)) {
                error = "unclosed {";
                return false;
            }
            step.kind = 5;
            if (!compileComputedName(inner, step.data, error, level))
                return false;
        } else if (c == '(') {
            if (!takeUntil(text, at, '(', ')', inner)) {
                error = "unclosed (";
                return false;
            }
            step.kind = 6;
            if (!compileParameters(inner, step.data, error, level))
                return false;
        } else if (c == '#' || c == 'v' || c == '$') {
            size_t end = at + 1;
            // Stopping at '(' lets a call follow the word without a dot, and stopping at '!'
            // leaves the flags to the loop below.
            while (end < text.size() && text[end] != '.' && text[end] != '!' && text[end] != '(')
                ++end;
            const std::string word(text.substr(at + 1, end - at - 1));
            if (c == '$') {
                step.kind = 8;
                // The data starts at `at`, not after it, so the '$' is part of the stored name.
                step.data.assign(text.begin() + static_cast<long>(at), text.begin() + static_cast<long>(end));
            } else {
                // Nine digits at most, so the largest value, 999999999, fits in 32 bits.
                if (word.empty() || word.size() > 9 || word.find_first_not_of("0123456789") != std::string::npos) {
                    error = "bad number step";
                    return false;
                }
                step.kind = c == '#' ? 7 : 3;
                step.data = pathNumber(static_cast<uint32_t>(std::stoul(word)));
            }
            at = end;
        } else {
            error = std::string("unknown step at '") + c + "'";
            return false;
        }
        // Flags must be set before the step is moved into the list. A lone '!' at the end of the
        // text does not enter this loop and is rejected by the separator check.
        while (at + 1 < text.size() && text[at] == '!') {
            if (text[at + 1] == 'A')
                step.flagA = true;
            else if (text[at + 1] == 'B')
                step.flagB = true;
            else {
                error = "unknown flag";
                return false;
            }
            at += 2;
        }
        steps.push_back(std::move(step));
        // A '(' may follow directly because a call is a step of its own: [41](400) adds two steps,
        // and both count towards the 255.
        if (at < text.size() && text[at] == '.')
            ++at;
        else if (at < text.size() && text[at] != '(') {
            error = "expected . between steps";
            return false;
        }
    }
    out = notationPath(steps);
    if (out.empty()) {
        error = "a path has 1 to 255 steps";
        return false;
    }
    return true;
}

} // namespace methodasm
