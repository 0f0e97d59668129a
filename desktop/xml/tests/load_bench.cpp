// $loadfile of a generated 50 MB document through quenrow in the runtime
// stand-in, beside a plain DOM parse of the same file with the library.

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

} // namespace

BENCHMARK(quenrowLoadFile)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(plainParse)->Iterations(1)->Unit(benchmark::kMillisecond);
