// The compiler and matcher of regular expressions, and patternMatch.

#include "calculation/regex_matcher.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>

#include "calculation/functions_internal.h"

namespace vxregex {
namespace {

// Node kinds.
enum : qulong {
    kEnd = 0,
    kBol = 1,
    kEol = 2,
    kAny = 3,
    kAnyOf = 4,
    kAnyBut = 5,
    kBranch = 6,
    kBack = 7,
    kExactly = 8,
    kNothing = 9,
    kStar = 10,
    kPlus = 11,
    kOpen = 20,
    kClose = 30,
};

// Flags carried upward by the compiler.
constexpr int kWorst = 0;
constexpr int kHasWidth = 1; // matches something non-empty
constexpr int kSimple = 2; // exactly one character: star and plus nodes apply
constexpr int kSpStart = 4; // starts with * or +

constexpr size_t kTooBig = 0x7FFF;
constexpr size_t kNoNode = 0;

bool isRepeat(qchar c)
{
    return c == '*' || c == '+' || c == '?';
}

bool isSpecial(qchar c)
{
    switch (c) {
    case '^':
    case '$':
    case '.':
    case '[':
    case '(':
    case ')':
    case '|':
    case '?':
    case '+':
    case '*':
    case '\\':
        return true;
    default:
        return false;
    }
}

size_t nextOf(const std::vector<qulong>& units, size_t node)
{
    const size_t offset = ((units[node + 1] & 0x7F) << 8) | (units[node + 2] & 0xFF);
    if (offset == 0)
        return kNoNode;
    return units[node] == kBack ? node - offset : node + offset;
}

size_t operandOf(size_t node)
{
    return node + 3;
}

// Adds the characters that a match from the node can begin with; false
// when that is not known (the node may match nothing, or any character).
bool collectFirstCharacters(const std::vector<qulong>& units, size_t node, std::vector<qulong>& out, int depth)
{
    if (node == kNoNode || node + 3 > units.size() || depth > 32 || out.size() > 64)
        return false;
    switch (units[node]) {
    case kExactly:
        out.push_back(units[operandOf(node)]);
        return true;
    case kAnyOf:
        for (size_t at = operandOf(node); at < units.size() && units[at] != 0; ++at)
            out.push_back(units[at]);
        return true;
    case kPlus:
        return collectFirstCharacters(units, operandOf(node), out, depth + 1);
    case kBranch:
        for (size_t alternative = node; alternative != kNoNode && units[alternative] == kBranch;
             alternative = nextOf(units, alternative)) {
            if (!collectFirstCharacters(units, operandOf(alternative), out, depth + 1))
                return false;
        }
        return true;
    default:
        if ((units[node] > kOpen && units[node] < kOpen + kMaxGroups)
            || (units[node] > kClose && units[node] < kClose + kMaxGroups))
            return collectFirstCharacters(units, nextOf(units, node), out, depth + 1);
        return false;
    }
}

class Compiler {
public:
    Compiler(const qchar* pattern, std::string& error)
        : m_parse(pattern)
        , m_error(error)
    {
        m_units.push_back(kCheckNumber);
    }

    std::unique_ptr<Program> compile()
    {
        int flags = 0;
        if (reg(false, flags) == kNoNode || failed())
            return nullptr;
        auto program = std::make_unique<Program>();
        program->units = std::move(m_units);
        const std::vector<qulong>& units = program->units;
        // With only one top-level alternative, note what every match must
        // begin with or contain.
        size_t scan = 1;
        if (units[nextOf(units, scan)] == kEnd) {
            scan = operandOf(scan);
            if (units[scan] == kExactly)
                program->first = units[operandOf(scan)];
            else if (units[scan] == kBol)
                program->anchored = true;
            // A first node of one character of a set, alone or repeated
            // at least once.
            size_t head = scan;
            if (units[head] == kPlus)
                head = operandOf(head);
            if (units[head] == kAnyOf || units[head] == kAnyBut) {
                program->startSet = operandOf(head);
                program->startSetNegated = units[head] == kAnyBut;
            } else if (units[head] == kExactly && head != scan) {
                program->first = units[operandOf(head)];
            }
            if (flags & kSpStart) {
                size_t longest = 0;
                size_t length = 0;
                for (; scan != kNoNode; scan = nextOf(units, scan)) {
                    if (units[scan] != kExactly)
                        continue;
                    size_t n = 0;
                    while (units[operandOf(scan) + n] != 0)
                        ++n;
                    if (n >= length) {
                        longest = operandOf(scan);
                        length = n;
                    }
                }
                program->must = longest;
                program->mustLength = length;
            }
        }
        if (program->first == 0 && !program->anchored && program->startSet == 0) {
            std::vector<qulong> chars;
            if (collectFirstCharacters(units, 1, chars, 0) && !chars.empty() && chars.size() <= 64) {
                std::sort(chars.begin(), chars.end());
                chars.erase(std::unique(chars.begin(), chars.end()), chars.end());
                program->startChars = std::move(chars);
            }
        }
        return program;
    }

private:
    bool failed() const { return !m_error.empty(); }

    size_t fail(const char* message)
    {
        if (m_error.empty())
            m_error = message;
        return kNoNode;
    }

    size_t node(qulong kind)
    {
        if (failed())
            return kNoNode;
        if (m_units.size() + 3 >= kTooBig)
            return fail("regexp too big");
        const size_t at = m_units.size();
        m_units.push_back(kind);
        m_units.push_back(0);
        m_units.push_back(0);
        return at;
    }

    void emit(qulong c)
    {
        if (failed())
            return;
        if (m_units.size() + 1 >= kTooBig) {
            fail("regexp too big");
            return;
        }
        m_units.push_back(c);
    }

    // Moves the operand at `at` up by one node and puts a node of the kind
    // in front of it.
    void insert(qulong kind, size_t at)
    {
        if (failed())
            return;
        if (m_units.size() + 3 >= kTooBig) {
            fail("regexp too big");
            return;
        }
        m_units.insert(m_units.begin() + static_cast<long>(at), { kind, 0, 0 });
    }

    // Sets the last node of the chain from `at` to point at `value`.
    void tail(size_t at, size_t value)
    {
        if (failed() || at == kNoNode)
            return;
        size_t scan = at;
        for (;;) {
            const size_t next = nextOf(m_units, scan);
            if (next == kNoNode)
                break;
            scan = next;
        }
        const size_t offset = m_units[scan] == kBack ? scan - value : value - scan;
        m_units[scan + 1] = (offset >> 8) & 0x7F;
        m_units[scan + 2] = offset & 0xFF;
    }

    // tail on the operand of a branch; nothing for other nodes.
    void operandTail(size_t at, size_t value)
    {
        if (failed() || at == kNoNode || m_units[at] != kBranch)
            return;
        tail(operandOf(at), value);
    }

    size_t reg(bool paren, int& flags)
    {
        flags = kHasWidth;
        size_t result = kNoNode;
        int group = 0;
        if (paren) {
            if (m_groups >= kMaxGroups)
                return fail("too many ()");
            group = m_groups++;
            result = node(kOpen + static_cast<qulong>(group));
        }
        int branchFlags = 0;
        size_t branch = this->branch(branchFlags);
        if (branch == kNoNode)
            return kNoNode;
        if (result != kNoNode)
            tail(result, branch);
        else
            result = branch;
        if (!(branchFlags & kHasWidth))
            flags &= ~kHasWidth;
        flags |= branchFlags & kSpStart;
        while (*m_parse == '|') {
            ++m_parse;
            branch = this->branch(branchFlags);
            if (branch == kNoNode)
                return kNoNode;
            tail(result, branch);
            if (!(branchFlags & kHasWidth))
                flags &= ~kHasWidth;
            flags |= branchFlags & kSpStart;
        }
        const size_t ender = node(paren ? kClose + static_cast<qulong>(group) : kEnd);
        tail(result, ender);
        for (size_t scan = result; scan != kNoNode && !failed(); scan = nextOf(m_units, scan))
            operandTail(scan, ender);
        if (failed())
            return kNoNode;
        if (paren) {
            if (*m_parse != ')')
                return fail("unterminated ()");
            ++m_parse;
        } else if (*m_parse != 0) {
            if (*m_parse == ')')
                return fail("unmatched ()");
            return fail("internal error: junk on end");
        }
        return result;
    }

    size_t branch(int& flags)
    {
        flags = kWorst;
        const size_t result = node(kBranch);
        size_t chain = kNoNode;
        while (!failed() && *m_parse != 0 && *m_parse != '|' && *m_parse != ')') {
            int pieceFlags = 0;
            const size_t latest = piece(pieceFlags);
            if (latest == kNoNode)
                return kNoNode;
            flags |= pieceFlags & kHasWidth;
            if (chain == kNoNode)
                flags |= pieceFlags & kSpStart;
            else
                tail(chain, latest);
            chain = latest;
        }
        if (chain == kNoNode)
            node(kNothing);
        return failed() ? kNoNode : result;
    }

    size_t piece(int& flags)
    {
        int atomFlags = 0;
        const size_t result = atom(atomFlags);
        if (result == kNoNode)
            return kNoNode;
        const qchar op = *m_parse;
        if (!isRepeat(op)) {
            flags = atomFlags;
            return result;
        }
        if (!(atomFlags & kHasWidth) && op != '?')
            return fail("*+ operand could be empty");
        flags = op != '+' ? (kWorst | kSpStart) : (kWorst | kHasWidth);
        if (op == '*' && (atomFlags & kSimple)) {
            insert(kStar, result);
        } else if (op == '*') {
            // x* becomes (x&|): a branch to x that loops back, or nothing.
            insert(kBranch, result);
            operandTail(result, node(kBack));
            operandTail(result, result);
            tail(result, node(kBranch));
            tail(result, node(kNothing));
        } else if (op == '+' && (atomFlags & kSimple)) {
            insert(kPlus, result);
        } else if (op == '+') {
            // x+ becomes x(&|): x, then a branch back to it or nothing.
            const size_t next = node(kBranch);
            tail(result, next);
            tail(node(kBack), result);
            tail(next, node(kBranch));
            tail(result, node(kNothing));
        } else {
            // x? becomes (x|).
            insert(kBranch, result);
            tail(result, node(kBranch));
            const size_t next = node(kNothing);
            tail(result, next);
            operandTail(result, next);
        }
        ++m_parse;
        if (isRepeat(*m_parse))
            return fail("nested *?+");
        return failed() ? kNoNode : result;
    }

    size_t atom(int& flags)
    {
        flags = kWorst;
        size_t result = kNoNode;
        const qchar c = *m_parse++;
        switch (c) {
        case '^':
            return node(kBol);
        case '$':
            return node(kEol);
        case '.':
            flags |= kHasWidth | kSimple;
            return node(kAny);
        case '[': {
            if (*m_parse == '^') {
                result = node(kAnyBut);
                ++m_parse;
            } else {
                result = node(kAnyOf);
            }
            if (*m_parse == ']' || *m_parse == '-')
                emit(*m_parse++);
            while (!failed() && *m_parse != 0 && *m_parse != ']') {
                if (*m_parse == '-') {
                    ++m_parse;
                    if (*m_parse == ']' || *m_parse == 0) {
                        emit('-');
                    } else {
                        const qchar low = m_parse[-2];
                        const qchar high = *m_parse;
                        if (low > high)
                            return fail("invalid [] range");
                        // low itself is already in the set.
                        for (qulong ch = static_cast<qulong>(low) + 1; ch <= high && !failed(); ++ch)
                            emit(ch);
                        ++m_parse;
                    }
                } else {
                    emit(*m_parse++);
                }
            }
            emit(0);
            if (*m_parse != ']')
                return fail("unmatched []");
            ++m_parse;
            flags |= kHasWidth | kSimple;
            return failed() ? kNoNode : result;
        }
        case '(': {
            int groupFlags = 0;
            result = reg(true, groupFlags);
            if (result == kNoNode)
                return kNoNode;
            flags |= groupFlags & (kHasWidth | kSpStart);
            return result;
        }
        case 0:
        case '|':
        case ')':
            return fail("internal error: \\0|) unexpected");
        case '?':
        case '+':
        case '*':
            return fail("?+* follows nothing");
        case '\\':
            if (*m_parse == 0)
                return fail("trailing \\");
            result = node(kExactly);
            emit(*m_parse++);
            emit(0);
            flags |= kHasWidth | kSimple;
            return failed() ? kNoNode : result;
        default: {
            --m_parse;
            size_t length = 0;
            while (m_parse[length] != 0 && !isSpecial(m_parse[length]))
                ++length;
            if (length == 0)
                return fail("internal error: strcspn 0");
            // A run followed by a repetition leaves its last character to
            // the operator.
            if (length > 1 && isRepeat(m_parse[length]))
                --length;
            flags |= kHasWidth;
            if (length == 1)
                flags |= kSimple;
            result = node(kExactly);
            for (size_t i = 0; i < length; ++i)
                emit(*m_parse++);
            emit(0);
            return failed() ? kNoNode : result;
        }
        }
    }

    const qchar* m_parse;
    std::string& m_error;
    std::vector<qulong> m_units;
    int m_groups = 1;
};

// The backtracking matcher. It does not recurse: the choices still open
// (the alternatives not yet tried, the counts a star or plus can still give
// back) wait on a stack on the heap, so that no text can exhaust the
// thread's stack however long it is.
//
// Whether the nodes from a given node on match at a given position depends
// on nothing else (there are no back references, and ^ means the one start
// of the search), so a choice node that failed at a position fails there
// again: such pairs are noted in a table of bits and not tried twice. That
// keeps nested repetitions such as (a+)+b from taking exponential time.
// The table is made on the first failure that needs it, when it fits in
// kMaxMemoBits; a step budget bounds whatever is left (a match that needs
// more steps than kMaxSteps is reported as none).
constexpr size_t kMaxMemoBits = size_t { 1 } << 26;
constexpr long kMaxSteps = 100000000;

// A choice still open: at a branch node, the alternatives not yet tried;
// at a star or plus node, the counts it can still give back. Once a choice
// has nothing left it stays as the mark that notes its node and position
// as failing when everything above it has failed. Positions are offsets
// from the text's start, so that the entries stay small.
struct Choice {
    std::uint32_t input; // where the choice was made
    std::uint32_t left; // a branch: the next alternative's node (kNoNode: none); a repeat: the next count to try
    std::uint32_t node;
    std::uint32_t trail; // the length of the capture trail when it was made
};
constexpr size_t kNoPosition = 0xFFFFFFFF;

// A group's start or end as it was before the newest setting.
struct Capture {
    std::uint32_t slot; // 0 to 9 starts, 10 to 19 ends
    std::uint32_t old; // kNoPosition: none
};

// The matcher's stacks stay with the thread from one search to the next,
// so that a run of searches does not allocate and fault them in afresh;
// stacks that grew past kKeptEntries are given back after their search.
struct MatcherStacks {
    std::vector<Choice> choices;
    std::vector<Capture> trail;
};
constexpr size_t kKeptEntries = size_t { 1 } << 20;

MatcherStacks& threadStacks()
{
    thread_local MatcherStacks stacks;
    return stacks;
}

class Matcher {
public:
    Matcher(
        const Program& program, const qchar* text, const qchar* bol, const qchar* end, Match& match, std::string& error)
        : m_units(program.units)
        , m_text(text)
        , m_bol(bol)
        , m_textEnd(end)
        , m_match(match)
        , m_error(error)
        , m_choices(threadStacks().choices)
        , m_trail(threadStacks().trail)
    {
    }
    ~Matcher()
    {
        m_choices.clear();
        m_trail.clear();
        if (m_choices.capacity() > kKeptEntries)
            std::vector<Choice>().swap(m_choices);
        if (m_trail.capacity() > kKeptEntries)
            std::vector<Capture>().swap(m_trail);
    }
    Matcher(const Matcher&) = delete;
    Matcher& operator=(const Matcher&) = delete;

    bool bounded() const { return m_bounded; }

    bool attempt(const qchar* at)
    {
        m_input = at;
        // Only the groups an earlier attempt set are cleared: most
        // attempts fail at once, and clearing all of them would cost more.
        for (; m_setSlots != 0; m_setSlots &= m_setSlots - 1)
            captureSlot(static_cast<std::uint32_t>(__builtin_ctz(m_setSlots))) = nullptr;
        if (!run(1))
            return false;
        m_start[0] = at;
        m_end[0] = m_input;
        for (int i = 0; i < kMaxGroups; ++i) {
            m_match.start[i] = m_start[i] ? static_cast<long>(m_start[i] - m_text) : -1;
            m_match.end[i] = m_end[i] ? static_cast<long>(m_end[i] - m_text) : -1;
        }
        return true;
    }

private:
    static constexpr size_t kNoCount = kNoPosition;

    static bool contains(const qulong* set, qchar c)
    {
        for (; *set; ++set)
            if (*set == c)
                return true;
        return false;
    }

    // How many characters from the input the one-character node matches.
    size_t repeat(size_t node)
    {
        const qchar* scan = m_input;
        const qulong* operand = &m_units[operandOf(node)];
        switch (m_units[node]) {
        case kAny:
            scan = m_textEnd;
            break;
        case kExactly:
            while (*scan && *scan == *operand)
                ++scan;
            break;
        case kAnyOf:
            while (*scan && contains(operand, *scan))
                ++scan;
            break;
        case kAnyBut:
            while (*scan && !contains(operand, *scan))
                ++scan;
            break;
        default:
            m_error = "internal error: bad call of regrepeat";
            return 0;
        }
        return static_cast<size_t>(scan - m_input);
    }

    // The failure table: one bit per choice node and text position.
    bool prepareMemo()
    {
        if (m_memoTried)
            return !m_memo.empty();
        m_memoTried = true;
        m_memoIds.assign(m_units.size(), -1);
        size_t nodes = 0;
        for (size_t at = 1; at + 3 <= m_units.size();) {
            const qulong kind = m_units[at];
            if (kind == kBranch || kind == kStar || kind == kPlus)
                m_memoIds[at] = static_cast<long>(nodes++);
            at += 3;
            if (kind == kExactly || kind == kAnyOf || kind == kAnyBut) {
                while (at < m_units.size() && m_units[at] != 0)
                    ++at;
                ++at;
            }
        }
        m_positions = static_cast<size_t>(m_textEnd - m_text) + 1;
        if (nodes == 0 || nodes > kMaxMemoBits / m_positions)
            return false;
        m_memo.assign(nodes * m_positions, false);
        return true;
    }

    size_t memoIndex(size_t node, const qchar* at) const
    {
        return static_cast<size_t>(m_memoIds[node]) * m_positions + static_cast<size_t>(at - m_text);
    }

    bool knownToFail(size_t node, const qchar* at) const
    {
        return !m_memo.empty() && m_memoIds[node] >= 0 && m_memo[memoIndex(node, at)];
    }

    void noteFailure(size_t node, const qchar* at)
    {
        if (prepareMemo() && m_memoIds[node] >= 0)
            m_memo[memoIndex(node, at)] = true;
    }

    const qchar*& captureSlot(std::uint32_t slot)
    {
        return slot < kMaxGroups ? m_start[slot] : m_end[slot - kMaxGroups];
    }

    void setCapture(std::uint32_t slot)
    {
        const qchar*& at = captureSlot(slot);
        m_setSlots |= 1u << slot;
        m_trail.push_back({ slot, at ? offset(at) : static_cast<std::uint32_t>(kNoCount) });
        at = m_input;
    }

    void undoCaptures(size_t length)
    {
        while (m_trail.size() > length) {
            const Capture capture = m_trail.back();
            captureSlot(capture.slot) = capture.old == kNoCount ? nullptr : m_text + capture.old;
            m_trail.pop_back();
        }
    }

    std::uint32_t offset(const qchar* at) const { return static_cast<std::uint32_t>(at - m_text); }

    // The first alternative of the branch chain from `branch` on that can
    // match here: one that starts with an exact string whose first
    // character is not the next one cannot.
    size_t viableAlternative(size_t branch) const
    {
        for (; branch != kNoNode && m_units[branch] == kBranch; branch = nextOf(m_units, branch)) {
            const size_t body = operandOf(branch);
            if (m_units[body] != kExactly || m_units[operandOf(body)] == *m_input)
                return branch;
        }
        return kNoNode;
    }

    // The largest count from `count` down (not below the repeat's minimum)
    // after which the repeat's next node may follow; kNoCount when none.
    size_t fittingCount(size_t repeatNode, const qchar* input, size_t count) const
    {
        const size_t next = nextOf(m_units, repeatNode);
        const qchar nextCharacter = next != kNoNode && m_units[next] == kExactly ? m_units[operandOf(next)] : 0;
        const size_t minimum = m_units[repeatNode] == kStar ? 0 : 1;
        for (;; --count) {
            if (count < minimum)
                return kNoCount;
            if (nextCharacter == 0 || input[count] == nextCharacter)
                return count;
            if (count == 0)
                return kNoCount;
        }
    }

    // Takes up the newest open choice; false when none is left.
    bool backtrack(size_t& scan)
    {
        while (!m_choices.empty()) {
            Choice& choice = m_choices.back();
            undoCaptures(choice.trail);
            m_input = m_text + choice.input;
            if (m_units[choice.node] == kBranch) {
                const size_t alternative = viableAlternative(choice.left);
                if (alternative != kNoNode) {
                    choice.left = static_cast<std::uint32_t>(viableAlternative(nextOf(m_units, alternative)));
                    scan = operandOf(alternative);
                    return true;
                }
            } else if (choice.left != kNoCount) {
                const size_t count = fittingCount(choice.node, m_input, choice.left);
                if (count != kNoCount) {
                    choice.left = static_cast<std::uint32_t>(count == 0 ? kNoCount : count - 1);
                    m_input += count;
                    scan = nextOf(m_units, choice.node);
                    return true;
                }
            }
            noteFailure(choice.node, m_input);
            m_choices.pop_back();
        }
        return false;
    }

    bool run(size_t scan)
    {
        m_choices.clear();
        m_trail.clear();
        for (;;) {
            if (!step(scan)) {
                if (!m_error.empty() || m_bounded || !backtrack(scan))
                    return false;
                continue;
            }
            if (m_units[scan] == kEnd)
                return true;
        }
    }

    // Runs the node at scan, moving scan on; false when it fails here.
    bool step(size_t& scan)
    {
        if (++m_steps > kMaxSteps) {
            m_bounded = true;
            return false;
        }
        if (scan == kNoNode || scan + 3 > m_units.size()) {
            m_error = "corrupted pointers";
            return false;
        }
        const size_t next = nextOf(m_units, scan);
        const qulong kind = m_units[scan];
        switch (kind) {
        case kBol:
            if (m_input != m_bol)
                return false;
            break;
        case kEol:
            if (*m_input != 0)
                return false;
            break;
        case kAny:
            if (*m_input == 0)
                return false;
            ++m_input;
            break;
        case kExactly: {
            const qulong* operand = &m_units[operandOf(scan)];
            size_t n = 0;
            while (operand[n] != 0) {
                if (m_input[n] != operand[n])
                    return false;
                ++n;
            }
            m_input += n;
            break;
        }
        case kAnyOf:
            if (*m_input == 0 || !contains(&m_units[operandOf(scan)], *m_input))
                return false;
            ++m_input;
            break;
        case kAnyBut:
            if (*m_input == 0 || contains(&m_units[operandOf(scan)], *m_input))
                return false;
            ++m_input;
            break;
        case kNothing:
        case kBack:
            break;
        case kEnd:
            return true; // scan stays: the caller sees the end
        case kBranch: {
            if (next == kNoNode || m_units[next] != kBranch) {
                scan = operandOf(scan); // no choice
                return true;
            }
            if (knownToFail(scan, m_input))
                return false;
            const size_t alternative = viableAlternative(scan);
            if (alternative == kNoNode)
                return false;
            const size_t later = viableAlternative(nextOf(m_units, alternative));
            if (later != kNoNode)
                m_choices.push_back({ offset(m_input), static_cast<std::uint32_t>(later),
                    static_cast<std::uint32_t>(scan), static_cast<std::uint32_t>(m_trail.size()) });
            scan = operandOf(alternative);
            return true;
        }
        case kStar:
        case kPlus: {
            // Greedy: take as many as match, then give them back one by
            // one; when an exact string follows, only where its first
            // character comes next.
            if (knownToFail(scan, m_input))
                return false;
            const size_t most = repeat(operandOf(scan));
            if (!m_error.empty())
                return false;
            const size_t count = fittingCount(scan, m_input, most);
            if (count == kNoCount)
                return false;
            m_choices.push_back({ offset(m_input), static_cast<std::uint32_t>(count == 0 ? kNoCount : count - 1),
                static_cast<std::uint32_t>(scan), static_cast<std::uint32_t>(m_trail.size()) });
            m_input += count;
            scan = next;
            return true;
        }
        default:
            if (kind > kOpen && kind < kOpen + kMaxGroups) {
                setCapture(static_cast<std::uint32_t>(kind - kOpen));
                break;
            }
            if (kind > kClose && kind < kClose + kMaxGroups) {
                setCapture(static_cast<std::uint32_t>(kMaxGroups + kind - kClose));
                break;
            }
            m_error = "regexp corruption";
            return false;
        }
        scan = next;
        return true;
    }

    const std::vector<qulong>& m_units;
    const qchar* m_text;
    const qchar* m_bol;
    const qchar* m_textEnd; // the text's ending 0
    Match& m_match;
    std::string& m_error;
    const qchar* m_input = nullptr;
    const qchar* m_start[kMaxGroups] = {};
    const qchar* m_end[kMaxGroups] = {};
    std::uint32_t m_setSlots = 0; // the captures set since they were cleared
    std::vector<Choice>& m_choices;
    std::vector<Capture>& m_trail;
    std::vector<long> m_memoIds;
    std::vector<bool> m_memo;
    size_t m_positions = 0;
    bool m_memoTried = false;
    long m_steps = 0;
    bool m_bounded = false;
};

bool containsCharacter(const qulong* set, qchar c)
{
    for (; *set; ++set)
        if (*set == c)
            return true;
    return false;
}

// The place of a text's ending 0: the C library's wide-string length,
// which reads many characters at a time (a wide character is our 32 bits).
static_assert(sizeof(wchar_t) == sizeof(qchar));
const qchar* textEnd(const qchar* text)
{
    return text + std::wcslen(reinterpret_cast<const wchar_t*>(text));
}

// The first place in [from, end) holding character c; end when none.
const qchar* findCharacter(const qchar* from, const qchar* end, qchar c)
{
    if (from >= end)
        return end;
    const wchar_t* found = std::wmemchr(
        reinterpret_cast<const wchar_t*>(from), static_cast<wchar_t>(c), static_cast<size_t>(end - from));
    return found ? reinterpret_cast<const qchar*>(found) : end;
}

constexpr size_t kMostScanCharacters = 4;

// The first place in [from, end) holding one of count characters (at most
// kMostScanCharacters), four places at a time; end when none.
const qchar* findAnyOf(const qchar* from, const qchar* end, const qulong* chars, size_t count)
{
    __m128i wanted[kMostScanCharacters];
    for (size_t k = 0; k < count; ++k)
        wanted[k] = _mm_set1_epi32(static_cast<int>(chars[k]));
    for (; end - from >= 4; from += 4) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        __m128i hit = _mm_cmpeq_epi32(block, wanted[0]);
        for (size_t k = 1; k < count; ++k)
            hit = _mm_or_si128(hit, _mm_cmpeq_epi32(block, wanted[k]));
        if (const int mask = _mm_movemask_ps(_mm_castsi128_ps(hit)); mask != 0)
            return from + __builtin_ctz(static_cast<unsigned>(mask));
    }
    for (; from < end; ++from)
        for (size_t k = 0; k < count; ++k)
            if (*from == chars[k])
                return from;
    return end;
}

// Whether [text, end) contains the run of length characters.
bool containsRun(const qchar* text, const qchar* end, const qulong* run, size_t length)
{
    if (length == 0)
        return true;
    for (;;) {
        text = findCharacter(text, end, static_cast<qchar>(run[0]));
        if (static_cast<size_t>(end - text) < length)
            return false;
        size_t n = 1;
        while (n < length && text[n] == run[n])
            ++n;
        if (n == length)
            return true;
        ++text;
    }
}

} // namespace

std::unique_ptr<Program> regcomp(const qchar* pattern, std::string& error)
{
    error.clear();
    if (!pattern) {
        error = "NULL argument to regcomp";
        return nullptr;
    }
    Compiler compiler(pattern, error);
    return compiler.compile();
}

ExecResult regexec(const Program* program, const qchar* text, const qchar* from, Match& match, std::string& error)
{
    if (!program || !text || !from) {
        error = "NULL argument to regexec";
        return ExecResult::NoMatch;
    }
    if (program->units.empty() || program->units[0] != kCheckNumber) {
        error = "corrupted regexp";
        return ExecResult::NoMatch;
    }
    const qchar* end = textEnd(from);
    if (program->must && !containsRun(from, end, &program->units[program->must], program->mustLength))
        return ExecResult::NoMatch;
    // The matcher keeps positions in 32 bits.
    if (end - text >= 0xFFFFFFF0)
        return ExecResult::Bounded;
    // ^ matches where this search starts.
    Matcher matcher(*program, text, from, end, match, error);
    auto result = [&](bool found) {
        if (matcher.bounded())
            return ExecResult::Bounded;
        return found ? ExecResult::Match : ExecResult::NoMatch;
    };
    if (program->anchored)
        return result(matcher.attempt(from));
    const qchar* scan = from;
    const auto& chars = program->startChars;
    // A start set of a few characters is scanned for as they are.
    size_t startSetSize = 0;
    if (program->startSet && !program->startSetNegated)
        while (startSetSize <= kMostScanCharacters && program->units[program->startSet + startSetSize] != 0)
            ++startSetSize;
    for (;;) {
        if (program->first != 0) {
            scan = findCharacter(scan, end, program->first);
            if (scan == end)
                return result(false);
        } else if (startSetSize > 0 && startSetSize <= kMostScanCharacters) {
            scan = findAnyOf(scan, end, &program->units[program->startSet], startSetSize);
            if (scan == end)
                return result(false);
        } else if (program->startSet) {
            const qulong* set = &program->units[program->startSet];
            while (*scan && containsCharacter(set, *scan) == program->startSetNegated)
                ++scan;
            if (*scan == 0)
                return result(false);
        } else if (!chars.empty()) {
            if (chars.size() <= kMostScanCharacters) {
                scan = findAnyOf(scan, end, chars.data(), chars.size());
            } else {
                while (scan < end && !std::binary_search(chars.begin(), chars.end(), static_cast<qulong>(*scan)))
                    ++scan;
            }
            if (scan == end)
                return result(false);
        }
        if (matcher.attempt(scan))
            return result(true);
        if (matcher.bounded() || !error.empty())
            return result(false);
        if (*scan == 0)
            return result(false);
        ++scan;
    }
}

} // namespace vxregex

// ---------------------------------------------------------------------------
// patternMatch (code 203): pattern, text, ignore case, whole word, the
// variable that receives the match's length.

namespace {

// The characters that end a word, and codes 5, 34 and 39 besides.
bool isWordSeparator(qchar c)
{
    static const char32_t kSeparators[] = U" .,;:!?)]}([{+-*/|&><=\u00AB\u00BB\u201E\u2026";
    for (const char32_t* s = kSeparators; *s; ++s)
        if (*s == c)
            return true;
    return c == 5 || c == 34 || c == 39;
}

} // namespace

qlong callPatternMatch(FunctionCall& call)
{
    fldval& first = call.result();
    if (first.type != fftCharacter)
        return kCalcErrorPattern;
    Text pattern = inSet(valueText(first), kCsetText);
    if (pattern.chars.empty())
        return kCalcErrorPattern;
    Text text = inSet(argText(call, 2), kCsetText);
    const bool ignoreCase = call.has(3) && argLong(call.arg(3)) != 0;
    const bool wholeWord = call.has(4) && argLong(call.arg(4)) != 0;
    if (ignoreCase) {
        csetChangeCase(
            kCsetText, reinterpret_cast<qchar*>(pattern.chars.data()), static_cast<qlong>(pattern.chars.size()), qtrue);
        csetChangeCase(
            kCsetText, reinterpret_cast<qchar*>(text.chars.data()), static_cast<qlong>(text.chars.size()), qtrue);
    }
    std::string message;
    const auto program = vxregex::regcomp(reinterpret_cast<const qchar*>(pattern.chars.c_str()), message);
    // The error texts are dropped: the caller sees the failed result.
    if (!program)
        return kCalcErrorPattern;
    const auto* chars = reinterpret_cast<const qchar*>(text.chars.c_str());
    const long length = static_cast<long>(text.chars.size());
    long position = 0;
    long matchLength = 0;
    for (long start = 0; start < length || (start == 0 && length == 0);) {
        vxregex::Match match {};
        const vxregex::ExecResult result = vxregex::regexec(program.get(), chars, chars + start, match, message);
        // A search past the matcher's step budget counts as no match: the
        // pattern itself was usable.
        if (result != vxregex::ExecResult::Match)
            break;
        const long at = match.start[0];
        const long end = match.end[0];
        const bool before = at == 0 || isWordSeparator(chars[at - 1]);
        const bool after = end >= length || isWordSeparator(chars[end]);
        if (!wholeWord || (before && after)) {
            position = at + 1;
            matchLength = end - at;
            break;
        }
        if (length == 0)
            break;
        start = at + 1 > start ? at + 1 : start + 1;
    }
    if (call.has(5) && call.extra(5).hasReference) {
        fldval value;
        value.setLong(matchLength);
        call.extra(5).reference.assign(value);
    }
    first.setLong(position);
    return 0;
}
