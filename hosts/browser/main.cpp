// vxbrowser: the browser stand-in as a program. It loads a plug-in library,
// creates one instance per embed element of a page (or one instance with
// the parameters of the command line), runs the message loop and can write
// a snapshot of the page window.

#include "browser.h"
#include "page_parameters.h"

#include "vx/window_host.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

using namespace vx::browser;

constexpr int kUsageError = 2;
constexpr int kRunError = 1;

constexpr const char kUsage[] = "usage: vxbrowser [--page file.html | --param name=value ...] [--page-url URL]\n"
                                "                 [--width N] [--height N] [--run-ms N] [--snapshot out.png] plugin.so\n";

struct CommandLine {
    std::string pageFile;
    std::vector<PageParameter> parameters;
    std::string pageUrl;
    int width = 640;
    int height = 480;
    bool timed = false;
    uint32_t runMilliseconds = 0;
    std::string snapshot;
    std::string plugin;
};

bool readNumber(std::string_view text, uint32_t& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool parseCommandLine(int argc, char** argv, CommandLine& line, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const bool hasValue = i + 1 < argc;
        auto value = [&]() -> std::string_view { return argv[++i]; };
        if (argument == "--page" && hasValue) {
            line.pageFile = value();
        } else if (argument == "--param" && hasValue) {
            auto parameter = parseParameterArgument(value());
            if (!parameter) {
                error = "--param needs name=value";
                return false;
            }
            line.parameters.push_back(std::move(*parameter));
        } else if (argument == "--page-url" && hasValue) {
            line.pageUrl = value();
        } else if ((argument == "--width" || argument == "--height" || argument == "--run-ms") && hasValue) {
            uint32_t number = 0;
            if (!readNumber(value(), number) || number > 0x7FFFFFFF || (argument != "--run-ms" && number == 0)) {
                error = std::string(argument) + " needs a positive number";
                return false;
            }
            if (argument == "--width")
                line.width = static_cast<int>(number);
            else if (argument == "--height")
                line.height = static_cast<int>(number);
            else {
                line.timed = true;
                line.runMilliseconds = number;
            }
        } else if (argument == "--snapshot" && hasValue) {
            line.snapshot = value();
        } else if (!argument.empty() && argument[0] == '-') {
            error = "unknown option or missing value: " + std::string(argument);
            return false;
        } else if (line.plugin.empty()) {
            line.plugin = argument;
        } else {
            error = "more than one plug-in given";
            return false;
        }
    }
    if (line.plugin.empty()) {
        error = "no plug-in given";
        return false;
    }
    if (!line.pageFile.empty() && !line.parameters.empty()) {
        error = "--page and --param exclude each other";
        return false;
    }
    return true;
}

int dimension(const EmbedElement& element, const char* name, int fallback)
{
    const auto text = element.attribute(name);
    uint32_t number = 0;
    if (!text || !readNumber(*text, number) || number == 0 || number > 0xFFFF)
        return fallback;
    return static_cast<int>(number);
}

// The instances a page asks for: its embed elements for our MIME types.
bool describePage(const CommandLine& line, std::vector<PageDescription>& pages, std::string& error)
{
    if (line.pageFile.empty()) {
        PageDescription page;
        page.parameters = line.parameters;
        page.width = line.width;
        page.height = line.height;
        pages.push_back(std::move(page));
        return true;
    }
    std::ifstream file(line.pageFile, std::ios::binary);
    if (!file) {
        error = "cannot read the page " + line.pageFile;
        return false;
    }
    std::stringstream content;
    content << file.rdbuf();
    for (const EmbedElement& element : parseEmbedElements(content.str())) {
        PageDescription page;
        if (const auto type = element.attribute("type")) {
            if (!equalsIgnoringCase(*type, "application/vimox-plugin")
                && !equalsIgnoringCase(*type, "application/Vimox-JRW-plugin"))
                continue;
            page.mimeType = *type;
        }
        page.parameters = element.attributes;
        page.width = dimension(element, "width", line.width);
        page.height = dimension(element, "height", line.height);
        pages.push_back(std::move(page));
    }
    if (pages.empty()) {
        error = "the page has no embed element for the plug-in";
        return false;
    }
    return true;
}

int run(const CommandLine& line)
{
    std::vector<PageDescription> pages;
    std::string error;
    if (!describePage(line, pages, error)) {
        std::cerr << "vxbrowser: " << error << '\n';
        return kRunError;
    }
    BrowserOptions options;
    if (!line.pageUrl.empty()) {
        options.pageUrl = line.pageUrl;
    } else if (!line.pageFile.empty()) {
        std::error_code ignored;
        options.pageUrl = "file://" + std::filesystem::absolute(line.pageFile, ignored).string();
    }
    auto browser = Browser::open(line.plugin, options, error);
    if (!browser) {
        std::cerr << "vxbrowser: " << error << '\n';
        return kRunError;
    }
    for (PageDescription& page : pages) {
        if (!browser->createInstance(std::move(page), error)) {
            std::cerr << "vxbrowser: " << error << '\n';
            return kRunError;
        }
    }
    if (line.timed)
        browser->runFor(line.runMilliseconds);
    else
        browser->runUntilQuit();
    int status = 0;
    if (!line.snapshot.empty()) {
        const std::u16string path = utf8ToUtf16(line.snapshot);
        if (!vxWindowSnapshotPNG(browser->instances().front()->window(), path.c_str())) {
            std::cerr << "vxbrowser: cannot write the snapshot " << line.snapshot << '\n';
            status = kRunError;
        }
    }
    browser.reset();
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        CommandLine line;
        std::string error;
        if (!parseCommandLine(argc, argv, line, error)) {
            std::cerr << "vxbrowser: " << error << '\n' << kUsage;
            return kUsageError;
        }
        return run(line);
    } catch (const std::exception& exception) {
        std::cerr << "vxbrowser: " << exception.what() << '\n';
        return kRunError;
    }
}
