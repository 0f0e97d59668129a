// $loadfile of a generated 50 MB document through quenrow in the runtime
// stand-in, beside a plain DOM parse of the same file with the library;
// the items of an element's $childnodes taken one after another, for
// 1,000, 4,000 and 16,000 children, with the growth from one to the next;
// and $loadfile of a document whose internal subset gives its root element
// 25,000, 50,000 and 100,000 attributes with defaults, more than an element
// may have, refused (without and with validation).

#include "vxbench/growth_bench.h"
#include "vxdesktop/desktop_host.h"

#include <benchmark/benchmark.h>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

// The document is written once for each run of the program, under a name
// of its own: two runs at once (two builds compared, two people timing)
// must not rewrite the file another one is loading. It is removed as the
// program ends.
class Document {
public:
    Document()
        : m_path(std::filesystem::temp_directory_path().string() + "/quenrow_bench_50mb." + std::to_string(getpid())
            + ".xml")
    {
        std::ofstream out(m_path, std::ios::binary);
        out << "<?xml version=\"1.0\"?>\n<catalogue>\n";
        size_t written = 0;
        for (int i = 0; written < size_t { 50 } * 1024 * 1024; ++i) {
            const std::string row = "  <item id=\"" + std::to_string(i) + "\" kind=\"sample\"><name>Item number "
                + std::to_string(i) + "</name><price>12.50</price><note>plain text &amp; an entity</note></item>\n";
            out << row;
            written += row.size();
        }
        out << "</catalogue>\n";
    }
    ~Document()
    {
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

const std::string& documentPath()
{
    static const Document document;
    return document.path();
}

void quenrowLoadFile(benchmark::State& state)
{
    const std::string& path = documentPath();
    vxdesktop::DesktopHost host;
    const char* folder = std::getenv("VX_BIN_DIR");
    if (!host.load(std::string(folder ? folder : ".") + "/quenrow.so")) {
        state.SkipWithError("quenrow.so not found");
        return;
    }
    host.send(ECM_CONNECT);
    const qlong doc = host.createObject(3000);
    host.setProperty(doc, 4000, vxdesktop::Argument::ofInteger(0));
    for (auto _ : state) {
        const vxdesktop::Reply r
            = host.callMethod(doc, 4109, { vxdesktop::Argument::ofText(path), vxdesktop::Argument::ofText("") });
        if (r.result.text != "1")
            state.SkipWithError("load failed");
    }
    host.send(ECM_OBJDESTRUCT, 1, doc, 0, {}, 3000);
}

void plainParse(benchmark::State& state)
{
    const std::string& path = documentPath();
    xercesc::XMLPlatformUtils::Initialize();
    for (auto _ : state) {
        xercesc::XercesDOMParser parser;
        parser.setDoNamespaces(true);
        parser.parse(path.c_str());
        benchmark::DoNotOptimize(parser.getDocument());
    }
    xercesc::XMLPlatformUtils::Terminate();
}

void quenrowChildItemsGrowth(benchmark::State& state)
{
    vxdesktop::DesktopHost host;
    const char* folder = std::getenv("VX_BIN_DIR");
    if (!host.load(std::string(folder ? folder : ".") + "/quenrow.so")) {
        state.SkipWithError("quenrow.so not found");
        return;
    }
    host.send(ECM_CONNECT);
    const std::string path = std::filesystem::temp_directory_path().string() + "/quenrow_bench_children."
        + std::to_string(getpid()) + ".xml";
    bool whole = true;
    vxbench::measureGrowth(state, { 1000, 4000, 16000 }, [&](int64_t children, vxbench::GrowthTimer& timer) {
        {
            std::ofstream out(path, std::ios::binary);
            out << "<list>";
            for (int64_t i = 0; i < children; ++i)
                out << "<item n=\"" << i << "\"/>";
            out << "</list>";
        }
        const qlong doc = host.createObject(3000);
        host.setProperty(doc, 4000, vxdesktop::Argument::ofInteger(0));
        host.callMethod(doc, 4109, { vxdesktop::Argument::ofText(path), vxdesktop::Argument::ofText("") });
        const qlong root = host.callMethod(doc, 4114, {}).result.number;
        const qlong list = host.callMethod(root, 3912, { vxdesktop::Argument::ofText("") }).result.number;
        // The host's record of what happened grows with every call: it
        // starts empty for each size.
        host.clearEvents();
        timer.start();
        for (int64_t i = 0; i < children; ++i) {
            const qlong item = host.callMethod(list, 6500, { vxdesktop::Argument::ofInteger(i) }).result.number;
            whole = whole && item != 0;
            host.send(ECM_OBJDESTRUCT, 1, item, 0, {}, 3004);
        }
        timer.stop();
        host.send(ECM_OBJDESTRUCT, 1, list, 0, {}, 3012);
        host.send(ECM_OBJDESTRUCT, 1, root, 0, {}, 3004);
        host.send(ECM_OBJDESTRUCT, 1, doc, 0, {}, 3000);
    });
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    if (!whole)
        state.SkipWithError("an item was missing");
}

// A document whose DTD gives the root element this many attributes with a
// default value, in one declaration: every one of them would be on the
// root, more than an element may have, so it is refused; the time of that
// refusal.
void refuseDefaultedAttributes(benchmark::State& state, bool validates)
{
    vxdesktop::DesktopHost host;
    const char* folder = std::getenv("VX_BIN_DIR");
    if (!host.load(std::string(folder ? folder : ".") + "/quenrow.so")) {
        state.SkipWithError("quenrow.so not found");
        return;
    }
    host.send(ECM_CONNECT);
    const std::string path = std::filesystem::temp_directory_path().string() + "/quenrow_bench_defaults."
        + std::to_string(getpid()) + ".xml";
    bool refused = true;
    vxbench::measureGrowth(state, { 25000, 50000, 100000 }, [&](int64_t attributes, vxbench::GrowthTimer& timer) {
        {
            std::ofstream out(path, std::ios::binary);
            out << "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ELEMENT r EMPTY>\n<!ATTLIST r";
            for (int64_t i = 0; i < attributes; ++i)
                out << " a" << i << " CDATA \"d\"";
            out << ">\n]>\n<r/>\n";
        }
        const qlong doc = host.createObject(3000);
        host.setProperty(doc, 4000, vxdesktop::Argument::ofInteger(validates ? 1 : 0));
        timer.start();
        const vxdesktop::Reply r
            = host.callMethod(doc, 4109, { vxdesktop::Argument::ofText(path), vxdesktop::Argument::ofText("") });
        timer.stop();
        refused = refused && r.result.text == "0";
        host.send(ECM_OBJDESTRUCT, 1, doc, 0, {}, 3000);
    });
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    if (!refused)
        state.SkipWithError("a document was loaded");
}

void quenrowDefaultedAttributesGrowth(benchmark::State& state)
{
    refuseDefaultedAttributes(state, false);
}

void quenrowDefaultedAttributesValidatingGrowth(benchmark::State& state)
{
    refuseDefaultedAttributes(state, true);
}

} // namespace

BENCHMARK(quenrowChildItemsGrowth)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(quenrowDefaultedAttributesGrowth)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(quenrowDefaultedAttributesValidatingGrowth)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(quenrowLoadFile)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(plainParse)->Iterations(1)->Unit(benchmark::kMillisecond);
