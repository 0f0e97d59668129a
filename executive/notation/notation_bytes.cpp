// The byte form of a notation path, as the server compiles it into
// calculations and as request codes 8 and 9 exchange it:
//
//   "~" 0 count, then count steps, first step first.
//
// A step header: bits 0-2 the step kind (2: the real kind follows in the
// next byte), bits 3-5 the length class (0-4 the data length itself, 5 a
// length byte follows, 6 a 16-bit big-endian length follows, 7 invalid),
// bit 6 the implicit-step flag, bit 7 the reached-by-number flag. Then the escaped kind, the length and the
// data. Every length and count is checked against the end of the buffer
// before anything is read.

#include <vector>

#include "method_codes.h"
#include "notation/notation_form.h"
#include "notation/notation_item.h"
#include "notation/notation_root.h"
#include "notation/notation_steps.h"
#include "tulbgui/chr.h"
#include "tulbmain/fldval.h"

namespace {

// A header kind of 2 means that the real kind is in the next byte, so a step whose own kind is 2
// has to be escaped as well.
constexpr qbyte kEscapedKind = 2;
// Keeps every length within the 16 bits of length class 6.
constexpr qlong kMaxStepData = 65534;

// With a null buffer nothing is stored and capacity is ignored; only position moves, so the
// writers can run once to measure and again to write.
bool put(qlong capacity, qbyte* buffer, qlong& position, qbyte byte)
{
    if (buffer) {
        if (position >= capacity)
            return false;
        buffer[position] = byte;
    }
    ++position;
    return true;
}

// A number of 1 to 4 big-endian bytes.
bool readNumber(const qbyte* data, qlong length, qlong& out)
{
    // Three bytes are refused because writeNumberStep emits only 1, 2 or 4.
    if (length < 1 || length > 4 || length == 3)
        return false;
    qulong value = 0;
    for (qlong i = 0; i < length; ++i)
        value = (value << 8) | data[i];
    out = static_cast<qlong>(value);
    return true;
}

// Encoding 0 matches the one writeTextStep uses, so a name survives the round trip. No data gives
// an empty name.
std::vector<qchar> decodeText(const qbyte* data, qlong length)
{
    if (length <= 0)
        return {};
    fldval text;
    text.setEncoded(0, data, length);
    return textOfValue(text);
}

// Asks the current item to find by name (40) or number (41) with flag 1;
// the item found when it is not plain.
tNotationItem* findAtOnce(tNotationItem* current, const MethodLocation& location, qshort attribute, fldval& parameter)
{
    fldval* parameters[1] = { &parameter };
    fldval answer;
    notationSend(current, attribute, 0, 0, location, 127, 255, parameters, -1, answer, 1);
    tNotationItem* found = itemOfValue(answer);
    if (!found)
        return nullptr;
    // The item leaves the answer here: with the flag and the pointer cleared, answer no longer
    // holds it when it goes out of scope, and the caller must destroy it.
    if (answer.owned) {
        answer.owned = 0;
        answer.data.object = nullptr;
    } else {
        // A borrowed item is cloned because the caller destroys its current chain straight
        // afterwards, and the item may hang from that chain.
        found = deepClone(found);
    }
    // A plain item counts as not found; the caller then appends an ordinary name or number step
    // instead.
    if (found && found->isPlain()) {
        destroyItem(found);
        return nullptr;
    }
    return found;
}

} // namespace

// Appends one step at position. Three data bytes of kind 1 give the header 1 | 3<<3 = 0x19 and
// then the data; 300 bytes of kind 8 give 0x32, 8, 0x01, 0x2C and the data. On a false return
// position may already have moved past part of the step, so the output is unusable.
bool writeStepBytes(qlong capacity, qbyte* buffer, qlong& position, qulong stepKind, qbyte implicitStep,
    qbyte reachedByNumber, const qbyte* data, qlong length)
{
    if (length < 0 || length > kMaxStepData || stepKind > 255)
        return false;
    // Only three bits hold the kind, so kinds above 7 need the extra byte, as does 2, which is the
    // escape mark itself.
    const bool escaped = stepKind > 7 || stepKind == kEscapedKind;
    qbyte lengthClass = 0;
    if (length < 5)
        lengthClass = static_cast<qbyte>(length);
    else if (length < 256)
        lengthClass = 5;
    else
        lengthClass = 6;
    qbyte header = static_cast<qbyte>((escaped ? kEscapedKind : stepKind) | (lengthClass << 3));
    if (implicitStep)
        header |= 0x40;
    if (reachedByNumber)
        header |= 0x80;
    if (!put(capacity, buffer, position, header))
        return false;
    if (escaped && !put(capacity, buffer, position, static_cast<qbyte>(stepKind)))
        return false;
    if (lengthClass == 5 && !put(capacity, buffer, position, static_cast<qbyte>(length)))
        return false;
    if (lengthClass == 6
        && (!put(capacity, buffer, position, static_cast<qbyte>(length >> 8))
            || !put(capacity, buffer, position, static_cast<qbyte>(length))))
        return false;
    for (qlong i = 0; i < length; ++i)
        if (!put(capacity, buffer, position, data[i]))
            return false;
    return true;
}

// Writes the number in its shortest form: 200 takes one byte, 300 becomes 0x01 0x2C, and 65536
// takes four bytes. The data length alone tells the reader which form was used.
bool writeNumberStep(qlong capacity, qbyte* buffer, qlong& position, qulong stepKind, qbyte implicitStep,
    qbyte reachedByNumber, qlong number, bool unsignedShort)
{
    // An identifier is cut to 16 bits first, so -1 is written as 65535 in two bytes. Sign-extended
    // it would take four bytes, and the reader refuses a kind 0 number above 0xFFFF.
    const qulong value = unsignedShort ? static_cast<qushort>(number) : static_cast<qulong>(number);
    qbyte bytes[4];
    qlong length = 0;
    if (value < 256) {
        bytes[0] = static_cast<qbyte>(value);
        length = 1;
    } else if (value < 65536) {
        bytes[0] = static_cast<qbyte>(value >> 8);
        bytes[1] = static_cast<qbyte>(value);
        length = 2;
    } else {
        for (int i = 0; i < 4; ++i)
            bytes[i] = static_cast<qbyte>(value >> (24 - 8 * i));
        length = 4;
    }
    return writeStepBytes(capacity, buffer, position, stepKind, implicitStep, reachedByNumber, bytes, length);
}

bool writeTextStep(qlong capacity, qbyte* buffer, qlong& position, qulong stepKind, qbyte implicitStep,
    qbyte reachedByNumber, fldval& text)
{
    std::vector<qchar> chars = textOfValue(text);
    // This limits the characters; writeStepBytes applies the same limit again to the encoded
    // bytes, which can be more.
    if (chars.size() > static_cast<size_t>(kMaxStepData))
        return false;
    // Four bytes for each character, plus four spare, leave room for the longest encoding and keep
    // data() usable for an empty text.
    std::vector<qbyte> encoded(chars.size() * 4 + 4);
    const qlong length = chars.empty()
        ? 0
        : CHRunicode::charToEncodedCharacters(0, chars.data(), static_cast<qlong>(chars.size()), encoded.data());
    if (length < 0)
        return false;
    return writeStepBytes(capacity, buffer, position, stepKind, implicitStep, reachedByNumber, encoded.data(), length);
}

// Writes either a variable token or a "~" path, and sets length to the bytes used. A null buffer
// only measures. With top false the variable form is not tried.
bool notationToBytes(
    tNotationItem* leaf, const MethodLocation& location, qlong capacity, qbyte* buffer, qlong& length, bool top)
{
    if (top)
        length = 0;
    if (!leaf)
        return false;
    if (top) {
        MethodLocation variableLocation;
        qlong scope = 0;
        qshort number = 0;
        // A path that amounts to a variable is stored as that variable's token. notationFromBytes
        // tells the two forms apart by the first byte.
        if (leaf->asVariable(true, true, true, &location, &variableLocation, &scope, &number)) {
            tVarRef reference;
            reference.location = variableLocation;
            reference.scope = scope;
            reference.column = number;
            std::vector<qbyte> token;
            reference.toBytes(token);
            if (buffer && static_cast<qlong>(token.size()) > capacity)
                return false;
            if (buffer)
                std::copy(token.begin(), token.end(), buffer);
            length = static_cast<qlong>(token.size());
            return true;
        }
        if (buffer && capacity < 3)
            return false;
    }
    std::vector<tNotationItem*> chain;
    // The walk goes from the leaf up to the first step, so the chain is written in reverse below.
    for (tNotationItem* at = leaf; at; at = at->validParent())
        chain.push_back(at);
    // The count is a single byte; a longer chain would make it wrap.
    if (chain.size() > 255)
        return false;
    qlong position = 0;
    // The count starts at 0 and is raised in place after each step. It is addressed as buffer[2],
    // so the path has to start at the beginning of the buffer.
    if (!put(capacity, buffer, position, operand_codes::kNotationPath) || !put(capacity, buffer, position, 0)
        || !put(capacity, buffer, position, 0))
        return false;
    for (auto step = chain.rbegin(); step != chain.rend(); ++step) {
        if (!(*step)->writeStep(location, capacity, buffer, position))
            return false;
        if (buffer)
            ++buffer[2];
    }
    length = position;
    return true;
}

// Rebuilds the item chain from either form. On success the caller owns out and position stands
// behind the bytes read; on failure out is null and position is unchanged.
bool notationFromBytes(
    tNotationItem*& out, const MethodLocation& location, const qbyte* buffer, qlong& position, qlong end)
{
    out = nullptr;
    if (!buffer || position < 0 || end - position < 1)
        return false;
    if (buffer[position] != operand_codes::kNotationPath) {
        // A variable token.
        tVarRef reference;
        qlong consumed = 0;
        if (!reference.fromBytes(location, buffer + position, end - position, consumed))
            return false;
        out = makeVariableItem(reference.location, reference.scope, reference.column, nullptr, 0);
        if (!out)
            return false;
        position += consumed;
        return true;
    }
    // A path needs its three leading bytes, a zero second byte and at least one step.
    if (end - position < 3 || buffer[position + 1] != 0)
        return false;
    const qlong count = buffer[position + 2];
    if (count == 0)
        return false;
    qlong at = position + 3;
    tNotationItem* current = nullptr;
    // Captures by reference, so it destroys whatever chain has been built when a step fails.
    const auto fail = [&]() {
        destroyItem(current);
        out = nullptr;
        return false;
    };
    for (qlong i = 0; i < count; ++i) {
        if (at >= end)
            return fail();
        // For example 0x6A splits into kind 2 (escaped), length class 5, implicit flag 1 and
        // by-number flag 0.
        const qbyte header = buffer[at++];
        qulong stepKind = header & 7;
        const qbyte lengthClass = (header >> 3) & 7;
        const qbyte implicitStep = (header >> 6) & 1;
        const qbyte reachedByNumber = (header >> 7) & 1;
        if (stepKind == kEscapedKind) {
            if (at >= end)
                return fail();
            stepKind = buffer[at++];
        }
        qlong length = 0;
        if (lengthClass < 5) {
            length = lengthClass;
        } else if (lengthClass == 5) {
            if (at >= end)
                return fail();
            length = buffer[at++];
        } else if (lengthClass == 6) {
            if (end - at < 2)
                return fail();
            length = (buffer[at] << 8) | buffer[at + 1];
            at += 2;
        } else {
            return fail();
        }
        // Compared as a remainder, so that a large length cannot push the sum past the end check.
        if (end - at < length)
            return fail();
        const qbyte* data = buffer + at;
        at += length;

        tNotationItem* step = nullptr;
        // Set when the step already has its place in a chain, through child() or a lookup;
        // setParent must then be skipped below.
        bool linked = false;
        switch (stepKind) {
        case 0: {
            qlong number = 0;
            if (!readNumber(data, length, number) || number > 0xFFFF)
                return fail();
            // Reverses the 16-bit cut of writeNumberStep: 65535 becomes -1 again.
            const auto stepId = static_cast<qshort>(number);
            // Only the member and root identifiers can start a path by themselves. Any other first
            // identifier is made as a child of a root item created here.
            if (!current) {
                if (stepId == kAttrMember) {
                    step = new (std::nothrow) tNotationItem(kItemPlain, kAttrMember);
                } else if (stepId == kAttrRoot) {
                    step = makeRootItem(0);
                } else {
                    current = makeRootItem(1);
                    if (!current)
                        return fail();
                    step = current->child(location, stepId);
                    linked = true;
                }
            } else {
                step = current->child(location, stepId);
                linked = true;
            }
            break;
        }
        case 1:
        case 4: {
            const std::vector<qchar> name = decodeText(data, length);
            if (!current)
                current = makeRootItem(1);
            if (!current)
                return fail();
            if (stepKind == 1) {
                fldval parameter;
                setTextValue(parameter, name.data(), static_cast<qlong>(name.size()));
                // The item found brings its own chain, so the one built so far is dropped and
                // replaced as a whole.
                if (tNotationItem* found = findAtOnce(current, location, kAttrFindByName, parameter)) {
                    destroyItem(current);
                    current = nullptr;
                    step = found;
                    linked = true;
                    break;
                }
                // The name was not found, so the implicit flag of the step before it is cleared,
                // except on a form step whose form does have an instance variable of that name.
                if (current->implicitStep
                    && (current->id == kAttrHashGroup
                        || (current->id == kAttrThisForm && !formHasInstanceVariable(*current, location, name))))
                    current->implicitStep = 0;
            }
            step = new (std::nothrow) tNameStep(name.data(), static_cast<qlong>(name.size()));
            break;
        }
        case 3:
        case 7: {
            qlong number = 0;
            if (!readNumber(data, length, number))
                return fail();
            if (!current)
                current = makeRootItem(0);
            if (!current)
                return fail();
            // Kind 7 with the by-number flag skips the lookup and stays a plain number step; kind
            // 3 is always looked up.
            if (stepKind == 3 || !reachedByNumber) {
                fldval parameter;
                parameter.setLong(number);
                if (tNotationItem* found = findAtOnce(current, location, kAttrFindByNumber, parameter)) {
                    destroyItem(current);
                    current = nullptr;
                    step = found;
                    linked = true;
                    break;
                }
            }
            step = new (std::nothrow) tNumberStep(number);
            // An unresolved kind 3 number makes the steps above it explicit, up to but not
            // including the root or a step with identifier 0.
            if (stepKind == 3 && !reachedByNumber) {
                for (tNotationItem* up = current; up && up->id != 0 && up->id != kAttrRoot; up = up->validParent())
                    up->implicitStep = 0;
            }
            break;
        }
        // Kinds 5 and 6 get their data undecoded; the step classes interpret it.
        case 5:
            step = new (std::nothrow) tComputedNameStep(data, length);
            break;
        case 6:
            step = new (std::nothrow) tCallStep(data, length);
            break;
        case 8: {
            const std::vector<qchar> name = decodeText(data, length);
            step = new (std::nothrow) tMemberNameItem(name.data(), static_cast<qlong>(name.size()));
            break;
        }
        default:
            return fail();
        }
        if (!step)
            return fail();
        // The flags of the header replace those set by child() or by the lookup, so this has to
        // follow the creation of the step.
        step->implicitStep = implicitStep;
        step->reachedByNumber = reachedByNumber;
        if (!linked && current)
            step->setParent(current, false);
        current = step;
    }
    out = current;
    position = at;
    return true;
}

// Reads one token at the start of bytes and evaluates it into out. True means that the bytes could
// be read; consumed stays 0 otherwise.
bool notationReadToken(const MethodLocation& location, const qbyte* bytes, qlong length, qlong& consumed, fldval& out)
{
    consumed = 0;
    tNotationItem* item = nullptr;
    qlong position = 0;
    if (!notationFromBytes(item, location, bytes, position, length))
        return false;
    consumed = position;
    notationGet(item, location, 127, 255, nullptr, 0, out, 0);
    destroyItem(item);
    return true;
}
