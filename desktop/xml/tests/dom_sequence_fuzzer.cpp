// Plays random sequences of DOM methods on the objects of quenrow.so inside
// the runtime stand-in: nodes made by two documents, a document fragment,
// appended, inserted, replaced, removed, cloned, imported, normalised and
// given attributes, in any order and across the documents. After each step
// the trees must hold: no node is its own ancestor, and a node with a
// parent is exactly one of that parent's children. A call that never
// returns is found by the fuzzer's time-out.
//
// Each input byte is an operation code followed by the bytes it takes as
// operands (object choices and flags); a step that runs out of bytes ends
// the input.

#include "quenrow_ids.h"
#include "vxdesktop/desktop_host.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using vxdesktop::Argument;
using vxdesktop::DesktopHost;

using quenrow::kCDATASection;
using quenrow::kComment;
using quenrow::kDocument;
using quenrow::kElement;
using quenrow::kText;

// Most objects the sequence holds at once, and most steps of one input:
// the checks after each step walk every held node.
constexpr size_t kMostObjects = 14;
constexpr size_t kMostSteps = 48;
// Nodes never nest deeper than all the nodes there are; a longer chain of
// parents is a cycle.
constexpr int kMostAncestors = 400;
constexpr int kMostChildren = 400;

DesktopHost* g_host = nullptr;

void setUp()
{
    if (g_host)
        return;
    // Keep the XML library mapped so that leak reports can name it.
    dlopen("libxerces-c-3.2.so", RTLD_NOW | RTLD_NODELETE);
    g_host = new DesktopHost;
    const char* folder = std::getenv("VX_BIN_DIR");
    if (!g_host->load(std::string(folder ? folder : ".") + "/quenrow.so"))
        std::abort();
    g_host->send(ECM_CONNECT);
    g_host->setEventLimit(16);
}

// The bytes of one input, read in turn; false once they run out.
class Input {
public:
    Input(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    bool next(uint8_t& byte)
    {
        if (m_at >= m_size)
            return false;
        byte = m_data[m_at++];
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

class Sequence {
public:
    Sequence()
    {
        for (qlong& document : m_documents) {
            document = g_host->createObject(kDocument);
            // A document without a type: nothing validates it.
            g_host->setProperty(document, 4000, Argument::ofInteger(0));
            const qlong root = call(document, 4100, { Argument::ofText("root") });
            call(document, 3903, { Argument::ofObject(root) }, false);
            m_objects.push_back(root);
        }
        m_fragment = call(m_documents[0], 4101, {});
        m_objects.push_back(m_fragment);
    }
    ~Sequence()
    {
        for (qlong key : m_objects)
            g_host->destroyObject(key);
        for (qlong document : m_documents)
            g_host->destroyObject(document);
    }
    Sequence(const Sequence&) = delete;
    Sequence& operator=(const Sequence&) = delete;

    bool step(Input& input)
    {
        uint8_t code = 0;
        if (!input.next(code))
            return false;
        switch (code % 12) {
        case 0:
        case 1: { // a new element, text, comment or CDATA section
            uint8_t which = 0;
            uint8_t kind = 0;
            if (!input.next(which) || !input.next(kind))
                return false;
            static const qlong kMakers[] = { 4100, 4102, 4103, 4104 };
            const qlong document = m_documents[which & 1];
            const std::string text = kind & 4 ? "b" : "a";
            keep(call(document, kMakers[kind % 4], { Argument::ofText(text) }));
            return true;
        }
        case 2: { // append
            qlong parent = 0, child = 0;
            if (!pick(input, parent) || !pick(input, child))
                return false;
            call(parent, 3903, { Argument::ofObject(child) }, false);
            return true;
        }
        case 3:
        case 4: { // insert before, replace
            qlong parent = 0, child = 0, other = 0;
            if (!pick(input, parent) || !pick(input, child) || !pick(input, other))
                return false;
            call(parent, code % 12 == 3 ? 3900 : 3901, { Argument::ofObject(child), Argument::ofObject(other) }, false);
            return true;
        }
        case 5: { // remove
            qlong parent = 0, child = 0;
            if (!pick(input, parent) || !pick(input, child))
                return false;
            call(parent, 3902, { Argument::ofObject(child) }, false);
            return true;
        }
        case 6: { // clone, shallow or deep
            qlong node = 0;
            uint8_t deep = 0;
            if (!pick(input, node) || !input.next(deep))
                return false;
            keep(call(node, 3911, { Argument::ofInteger(deep & 1) }));
            return true;
        }
        case 7: { // import into a document
            qlong node = 0;
            uint8_t which = 0;
            if (!pick(input, node) || !input.next(which))
                return false;
            keep(call(m_documents[which & 1], 4128, { Argument::ofObject(node), Argument::ofInteger(which >> 1 & 1) }));
            return true;
        }
        case 8: { // normalise
            qlong node = 0;
            if (!pick(input, node))
                return false;
            call(node, 4906, {}, false);
            return true;
        }
        case 9: { // set or remove an attribute
            qlong node = 0;
            uint8_t which = 0;
            if (!pick(input, node) || !input.next(which))
                return false;
            const std::string name = which & 2 ? "y" : "x";
            if (which & 1)
                call(node, 4902, { Argument::ofText(name) }, false);
            else
                call(node, 4901, { Argument::ofText(name), Argument::ofText("v") }, false);
            return true;
        }
        case 10: { // a neighbour: parent, first or last child, sibling
            qlong node = 0;
            uint8_t which = 0;
            if (!pick(input, node) || !input.next(which))
                return false;
            keep(call(node, 3905 + which % 5, {}));
            return true;
        }
        default: { // let an object go
            uint8_t which = 0;
            if (!input.next(which))
                return false;
            if (m_objects.empty())
                return true;
            const size_t at = which % m_objects.size();
            if (m_objects[at] == m_fragment)
                return true;
            g_host->destroyObject(m_objects[at]);
            m_objects.erase(m_objects.begin() + static_cast<std::ptrdiff_t>(at));
            return true;
        }
        }
    }

    // The trees' invariants, for every node held; a broken one aborts, so
    // that the fuzzer keeps the input.
    void check()
    {
        for (qlong node : m_objects) {
            if (nodeType(node) == 0)
                continue;
            // No cycle above the node.
            qlong at = call(node, 3905, {});
            int depth = 0;
            while (at != 0) {
                if (++depth > kMostAncestors)
                    std::abort();
                const qlong up = call(at, 3905, {});
                g_host->destroyObject(at);
                at = up;
            }
            // Exactly one of its parent's children.
            const qlong parent = call(node, 3905, {});
            if (parent == 0)
                continue;
            int found = 0;
            int count = 0;
            for (qlong child = call(parent, 3906, {}); child != 0;) {
                if (++count > kMostChildren)
                    std::abort();
                if (sameNode(node, child))
                    ++found;
                const qlong next = call(child, 3909, {});
                g_host->destroyObject(child);
                child = next;
            }
            g_host->destroyObject(parent);
            if (found != 1)
                std::abort();
        }
    }

private:
    // Calls a method; the key of the object it answers (0 for none). With
    // keepResult false an object answered is let go at once.
    qlong call(qlong key, qlong method, const std::vector<Argument>& arguments, bool keepResult = true)
    {
        const vxdesktop::Reply reply = g_host->callMethod(key, method, arguments);
        const qlong result = reply.hasResult && reply.result.type == 38 ? reply.result.number : 0;
        if (!keepResult && result != 0) {
            g_host->destroyObject(result);
            return 0;
        }
        return result;
    }

    void keep(qlong key)
    {
        if (key == 0)
            return;
        if (m_objects.size() >= kMostObjects) {
            g_host->destroyObject(key);
            return;
        }
        m_objects.push_back(key);
    }

    // An object held, or one of the documents.
    bool pick(Input& input, qlong& key)
    {
        uint8_t which = 0;
        if (!input.next(which))
            return false;
        const size_t choices = m_objects.size() + 2;
        const size_t at = which % choices;
        key = at < 2 ? m_documents[at] : m_objects[at - 2];
        return true;
    }

    // The class of a node that can be a child (0 for any other object).
    static qlong nodeType(qlong key)
    {
        const qlong type = std::atol(g_host->getProperty(key, 3800).result.text.c_str());
        switch (type) {
        case kElement:
        case kText:
        case kComment:
        case kCDATASection:
            return type;
        default:
            return 0;
        }
    }

    // Whether two objects hold one node: a mark made through the first is
    // seen through the second, then taken away again.
    bool sameNode(qlong first, qlong second)
    {
        const qlong type = nodeType(first);
        if (type == 0 || type != nodeType(second))
            return false;
        const std::string mark = "mark" + std::to_string(++m_marks);
        if (type == kElement) {
            call(first, 4901, { Argument::ofText("mark"), Argument::ofText(mark) }, false);
            const bool same = g_host->callMethod(second, 4900, { Argument::ofText("mark") }).result.text == mark;
            call(first, 4902, { Argument::ofText("mark") }, false);
            return same;
        }
        const std::string old = g_host->getProperty(first, 5600).result.text;
        g_host->setProperty(first, 5600, Argument::ofText(mark));
        const bool same = g_host->getProperty(second, 5600).result.text == mark;
        g_host->setProperty(first, 5600, Argument::ofText(old));
        return same;
    }

    qlong m_documents[2] = {};
    qlong m_fragment = 0;
    std::vector<qlong> m_objects;
    uint64_t m_marks = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setUp();
    Input input(data, size);
    Sequence sequence;
    sequence.check();
    for (size_t step = 0; step < kMostSteps && sequence.step(input); ++step)
        sequence.check();
    return 0;
}
