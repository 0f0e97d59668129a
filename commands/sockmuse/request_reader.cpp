// The request assembler of the server's receive thread.
#include "request_reader.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace sockmuse {

namespace {

// Returns -1 for anything but a hex digit, which lets the callers keep a malformed escape as plain
// text.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Must see every consumed raw byte once, including dropped line feeds and all three bytes of an
// escape. Otherwise the blank line would be missed or rawBody would no longer be comparable with
// Content-Length.
void noteRaw(RequestState& state, char c)
{
    // Holds the last four raw bytes, so a blank line is recognised even when it is split between
    // pieces.
    state.lastRaw = (state.lastRaw << 8) | static_cast<uint8_t>(c);
    if (state.headerEnd) {
        ++state.rawBody;
        return;
    }
    // A blank line: CR LF CR LF, or two carriage returns in a row.
    if (state.firstLineDone && (state.lastRaw == 0x0D0A0D0Au || (state.lastRaw & 0xFFFFu) == 0x0D0Du)) {
        state.headerEnd = true;
        state.storedBodyStart = std::string::npos; // set once this byte is stored
    }
}

} // namespace

bool assembleRequest(
    RequestState& state, const RequestModes& modes, const RequestLimits& limits, const char* piece, size_t length)
{
    // Held-back bytes were neither stored nor noted, so putting them in front of the new piece
    // counts them only once.
    std::string input = state.carry;
    input.append(piece, length);
    state.carry.clear();
    size_t index = 0;
    // The body starts where the next byte will be stored. This runs at the top of each round, and
    // once after the loop for a header that ends exactly with the piece.
    auto markBodyStart = [&] {
        if (state.headerEnd && state.storedBodyStart == std::string::npos)
            state.storedBodyStart = state.stored.size();
    };
    while (index < input.size() && !state.overLimit) {
        markBodyStart();
        const char c = input[index];
        if (!state.firstLineDone) {
            if (c == '\r') {
                state.stored.push_back('\r');
                state.firstLineDone = true;
                state.dropNextLineFeed = !modes.keepLinefeeds && !modes.keepLFFirstLine;
                noteRaw(state, c);
                ++index;
                continue;
            }
            if (!modes.dontConvertFL && c == '%') {
                // An escape needs three bytes. For "%4" at the end of a piece nothing is stored
                // yet; both bytes wait in carry for the next call.
                if (input.size() - index < 3) {
                    state.carry = input.substr(index);
                    break;
                }
                const int high = hexValue(input[index + 1]);
                const int low = hexValue(input[index + 2]);
                if (high >= 0 && low >= 0) {
                    // "%41" gives 4 * 16 + 1 = 65, one stored byte for three raw ones.
                    state.stored.push_back(static_cast<char>(high * 16 + low));
                    for (int k = 0; k < 3; ++k)
                        noteRaw(state, input[index + static_cast<size_t>(k)]);
                    index += 3;
                    continue;
                }
            }
            char out = c;
            // Only raw characters are translated here. An escaped "%26" was stored above as a
            // plain '&' and so stays distinct from a separator that became the alias.
            if (!modes.dontConvertFL && c == '+')
                out = ' ';
            else if (!modes.dontConvertFL && c == '&')
                out = modes.delimiterAlias;
            state.stored.push_back(out);
            noteRaw(state, c);
            ++index;
        } else {
            if (c == '\n' && state.dropNextLineFeed) {
                state.dropNextLineFeed = false;
                noteRaw(state, c);
                ++index;
                continue;
            }
            // Only a line feed directly after a carriage return may be dropped, so any other byte
            // cancels the wish.
            state.dropNextLineFeed = false;
            if (!modes.dontConvert && c == '%') {
                if (input.size() - index < 3) {
                    state.carry = input.substr(index);
                    break;
                }
                const int high = hexValue(input[index + 1]);
                const int low = hexValue(input[index + 2]);
                if (high >= 0 && low >= 0) {
                    state.stored.push_back(static_cast<char>(high * 16 + low));
                    for (int k = 0; k < 3; ++k)
                        noteRaw(state, input[index + static_cast<size_t>(k)]);
                    index += 3;
                    continue;
                }
            }
            state.stored.push_back(!modes.dontConvert && c == '+' ? ' ' : c);
            if (c == '\r')
                state.dropNextLineFeed = !modes.keepLinefeeds && !modes.keepLFFirstLine;
            noteRaw(state, c);
            ++index;
        }
        // The header is measured in stored bytes, the body in raw ones. Once the flag is set the
        // loop ends and the rest of the piece is not taken in.
        if (!state.headerEnd && state.stored.size() > limits.maxHeaderBytes)
            state.overLimit = true;
        if (state.headerEnd && state.rawBody > limits.maxBodyBytes)
            state.overLimit = true;
    }
    markBodyStart();
    if (state.headerEnd) {
        const size_t storedBody
            = state.stored.size() >= state.storedBodyStart ? state.stored.size() - state.storedBodyStart : 0;
        // A body of "a%20b" has 5 raw and, once decoded, 3 stored bytes, which gives 2.
        state.bodyAdjust = static_cast<int32_t>(static_cast<int64_t>(state.rawBody) - static_cast<int64_t>(storedBody));
    }
    return state.firstLineDone;
}

bool requestComplete(RequestState& state, const RequestModes& modes, const RequestLimits& limits)
{
    if (state.overLimit || !state.firstLineDone)
        return false;
    const std::string& text = state.stored;
    const size_t firstEnd = text.find('\r');
    const std::string firstLine = text.substr(0, firstEnd);
    // The character after the method must be a blank, or a '+' left unconverted, so "POSTER" is
    // not taken for POST.
    auto methodIs = [&](const char* method) {
        const size_t n = std::strlen(method);
        return firstLine.size() > n && firstLine.compare(0, n, method) == 0
            && (firstLine[n] == ' ' || firstLine[n] == '+');
    };
    state.postOrPut = methodIs("POST") || methodIs("PUT");
    state.get = methodIs("GET");
    // Anything but POST and PUT counts as whole once its first line has ended, without waiting for
    // the header's end.
    if (!state.postOrPut)
        return true;
    // The length is searched for only until it is found; later calls use the stored value.
    if (state.contentLength < 0) {
        size_t lineStart = firstEnd == std::string::npos ? text.size() : firstEnd + 1;
        while (lineStart < text.size()) {
            // Depending on the modes, line feeds were kept or dropped, so one may stand before the
            // header's name.
            if (text[lineStart] == '\n')
                ++lineStart;
            size_t lineEnd = text.find('\r', lineStart);
            if (lineEnd == std::string::npos)
                break; // only whole lines are read
            const size_t remain = text.size() - lineStart;
            if (remain >= 18 && strncasecmp(text.c_str() + lineStart, "Content-Length", 14) == 0) {
                size_t at = lineStart + 14;
                bool separator = false;
                if (at < lineEnd && text[at] == ':') {
                    ++at;
                    separator = true;
                } else if (lineEnd - at >= 3 && text[at] == '%' && text[at + 1] == '3'
                    && (text[at + 2] == 'A' || text[at + 2] == 'a')) {
                    at += 3;
                    separator = true;
                }
                if (separator) {
                    for (;;) {
                        if (at < lineEnd && (text[at] == ' ' || text[at] == '+')) {
                            ++at;
                        } else if (modes.dontConvert && lineEnd - at >= 3 && text.compare(at, 3, "%20") == 0) {
                            at += 3;
                        } else {
                            break;
                        }
                    }
                    int64_t value = 0;
                    // Stopping as soon as the value passes the cap prevents overflow: with the
                    // default of 8388608, "99999999" ends after seven digits at 9999999 and is
                    // refused.
                    while (at < lineEnd && std::isdigit(static_cast<unsigned char>(text[at]))
                        && value <= static_cast<int64_t>(limits.maxBodyBytes))
                        value = value * 10 + (text[at++] - '0');
                    state.contentLength = value;
                    if (value > static_cast<int64_t>(limits.maxBodyBytes))
                        state.overLimit = true;
                    break;
                }
            }
            lineStart = lineEnd + 1;
        }
    }
    if (state.overLimit || !state.headerEnd)
        return false;
    // Content-Length counts bytes as sent, so the raw count is compared, not the decoded one.
    // Without a length the blank line completes the request.
    return state.contentLength < 0 || state.rawBody >= static_cast<uint64_t>(state.contentLength);
}

} // namespace sockmuse
