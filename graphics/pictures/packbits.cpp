/*
 * Codes and decodes PackBits runs between plain byte buffers and a handle. Both directions size
 * the handle once, up front, then write straight through its data pointer, so the checks before
 * each write are what keep them inside it. The handle's length is set only on success; after a
 * failure it may already have been resized.
 */
#include "packbits.h"

#include "handles/handle.h"

#include <cstring>

namespace pictures {

namespace {

constexpr qlong kSlack = 100;
constexpr qbyte kEndOfStream = 0x80;
constexpr qlong kMaxRun = 128;

} // namespace

bool packBitsEncode(const qbyte* bytes, qlong count, handle& out)
{
    // The upper limit keeps count + kSlack from overflowing.
    if (!bytes || count <= 0 || count > 0x7FFFFFFF - kSlack - 1)
        return false;
    if (!out.setSize(count + kSlack))
        return false;
    qbyte* coded = out.data();
    qlong written = 0;
    qlong position = 0;
    while (position < count) {
        // A run of equal bytes: two or more.
        qlong run = 1;
        while (position + run < count && run < kMaxRun && bytes[position + run] == bytes[position])
            ++run;
        if (run >= 2) {
            // Tested before writing, so the coded bytes never outnumber count and the slack has
            // room for the end byte.
            if (written + 2 > count)
                return false;
            // Runs of 2 to 128 give 255 down to 129, so a run can't be mistaken for the end byte
            // 0x80.
            coded[written++] = static_cast<qbyte>(257 - run);
            coded[written++] = bytes[position];
            position += run;
            continue;
        }
        // A literal run: it ends where two equal bytes begin, the first of
        // them still taken into the literal run.
        qlong literal = 1;
        // For 1 2 2 2 2 the literal takes 1 2 and leaves a run of three, coded as 01 01 02 FE 02
        // and then 80.
        while (position + literal < count && literal < kMaxRun) {
            if (position + literal + 1 < count && bytes[position + literal] == bytes[position + literal + 1]) {
                ++literal;
                break;
            }
            ++literal;
        }
        if (written + 1 + literal > count)
            return false;
        coded[written++] = static_cast<qbyte>(literal - 1);
        std::memcpy(coded + written, bytes + position, static_cast<size_t>(literal));
        written += literal;
        position += literal;
    }
    coded[written++] = kEndOfStream;
    out.setLen(written);
    return true;
}

bool packBitsDecode(const qbyte* stream, qlong streamLength, qlong expected, handle& out)
{
    if (!stream || streamLength < 0 || expected < 0 || expected > 0x7FFFFFFF - kSlack - 1)
        return false;
    if (!out.setSize(expected + kSlack))
        return false;
    qbyte* decoded = out.data();
    qlong produced = 0;
    qlong position = 0;
    while (position < streamLength && produced < expected) {
        const qbyte control = stream[position++];
        if (control == kEndOfStream)
            break;
        if (control < 0x80) {
            const qlong literal = control + 1;
            // Both sides are checked: room left in the output, and literal bytes left in the
            // stream.
            if (produced + literal > expected || position + literal > streamLength)
                return false;
            std::memcpy(decoded + produced, stream + position, static_cast<size_t>(literal));
            position += literal;
            produced += literal;
        } else {
            const qlong run = 257 - control;
            if (produced + run > expected || position >= streamLength)
                return false;
            std::memset(decoded + produced, stream[position++], static_cast<size_t>(run));
            produced += run;
        }
    }
    // A stream that ends early still succeeds, so a caller that needs exactly expected bytes must
    // compare the length.
    out.setLen(produced);
    return true;
}

} // namespace pictures
