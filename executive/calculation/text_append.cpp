#include "calculation/text_append.h"

#include "calculation/calculation.h"
#include "calculation/functions_internal.h"
#include "method_codes.h"
#include "tulbmain/crb.h"
#include "tulbmain/cset.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/tulb_executive.h"

#include <string>
#include <vector>

namespace {

constexpr qbyte kCodeClose = 6;
constexpr qbyte kCodeSeparator = 19;
constexpr qbyte kConcatenate = 21;
// Codes of three bytes: '}' and the code in 16 bits.
constexpr qbyte kLongCode = '}';
constexpr qbyte kQuote = '\'';
// The first byte of a notation path; variable tokens begin above it.

qulong g_appends = 0;

// A quoted literal that opens at `at`, read as the evaluator reads it (a
// byte 1 right after the opening quote is skipped, '' is one quote): its
// bytes, and the position after its closing quote; -1 when it is not
// closed.
qlong readQuoted(ByteSpan stream, qlong at, std::string& literal)
{
    ++at;
    if (at < stream.length && stream.data[at] == 0x01)
        ++at;
    while (at < stream.length) {
        const qbyte byte = stream.data[at++];
        if (byte == kQuote) {
            if (at < stream.length && stream.data[at] == kQuote) {
                literal.push_back('\'');
                ++at;
                continue;
            }
            return at;
        }
        literal.push_back(static_cast<char>(byte));
    }
    return -1;
}

// One argument at `at`, a text literal or a variable, as the evaluator
// reads it into its slot; the position after it, or -1 for anything else.
qlong readArgument(const MethodLocation& location, ByteSpan stream, qlong at, fldval& value)
{
    if (at >= stream.length)
        return -1;
    if (stream.data[at] == kQuote) {
        std::string literal;
        const qlong end = readQuoted(stream, at, literal);
        if (end >= 0)
            value.setEncoded(0, reinterpret_cast<const qbyte*>(literal.data()), static_cast<qlong>(literal.size()));
        return end;
    }
    if (stream.data[at] <= operand_codes::kNotationPath)
        return -1;
    tVarRef variable;
    qlong consumed = 0;
    if (!variable.fromBytes(location, stream.data + at, stream.length - at, consumed) || consumed <= 0)
        return -1;
    variable.read(value);
    return at + consumed;
}

} // namespace

bool calcAppendInPlace(const MethodLocation& location, const tVarRef& target, ByteSpan stream)
{
    if (!stream.data || stream.length < 4)
        return false;
    qlong at = 0;
    if (stream.data[0] == kConcatenate)
        at = 1;
    else if (stream.data[0] == kLongCode && stream.length > 3 && stream.data[1] == 0 && stream.data[2] == kConcatenate)
        at = 3;
    else
        return false;
    tVarRef first;
    qlong consumed = 0;
    if (stream.data[at] <= operand_codes::kNotationPath
        || !first.fromBytes(location, stream.data + at, stream.length - at, consumed) || consumed <= 0
        || !first.sameVariableAs(target))
        return false;
    at += consumed;
    if (at >= stream.length || stream.data[at] != kCodeSeparator)
        return false;
    qshort column = 0;
    const bool instance = target.scope == kScopeInstance;
    crbtype* row = instance ? target.instanceRow(column) : target.localRow(column);
    if (!row)
        return false;

    // The arguments' texts joined, each read as the evaluator reads it,
    // up to the call's closing code, which must end the stream: what they
    // add to the text, and the set that joining them one by one would
    // leave (an empty text takes the first set it is given; a neutral set
    // yields to the next other one).
    std::u32string added;
    qbyte addedSet = kCsetNone;
    for (at = at + 1;;) {
        fldval value;
        at = readArgument(location, stream, at, value);
        if (at < 0 || at >= stream.length)
            return false;
        const Text text = valueText(value);
        if (!text.chars.empty()) {
            if (added.empty())
                addedSet = text.cset;
            else if (text.cset != addedSet && addedSet == kCsetNeutral)
                addedSet = text.cset;
            added += text.chars;
        }
        if (stream.data[at] == kCodeClose && at + 1 == stream.length)
            break;
        if (stream.data[at++] != kCodeSeparator)
            return false;
    }
    // Nothing added to an instance variable leaves it to the assignment,
    // which tells the form what it changed as it does for any value.
    if (instance && added.empty())
        return false;
    if (!row->appendText(
            column, reinterpret_cast<const qchar*>(added.data()), static_cast<qlong>(added.size()), addedSet))
        return false;
    if (instance) {
        // As the assignment into the list leaves it: the list changed, and
        // the form knows the variable did.
        static_cast<lsttype*>(row)->setListChanged(1);
        TULB_SetIvarAltered(target.location.form, target.location.object, target.column, nullptr);
    }
    ++g_appends;
    return true;
}

qulong calcAppendsInPlace()
{
    return g_appends;
}
