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

namespace {

const std::string& documentPath()
{
    static const std::string path = [] {
        std::string file = std::filesystem::temp_directory_path().string() + "/quenrow_bench_50mb.xml";
        std::ofstream out(file, std::ios::binary);
        out << "<?xml version=\"1.0\"?>\n<catalogue>\n";
        size_t written = 0;
        for (int i = 0; written < size_t { 50 } * 1024 * 1024; ++i) {
            const std::string row = "  <item id=\"" + std::to_string(i) + "\" kind=\"sample\"><name>Item number "
                + std::to_string(i) + "</name><price>12.50</price><note>plain text &amp; an entity</note></item>\n";
            out << row;
            written += row.size();
        }
        out << "</catalogue>\n";
        return file;
    }();
    return path;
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
