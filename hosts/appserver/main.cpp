// vxappserver: starts the application server peer on loopback, prints its
// ports and serves until SIGINT or SIGTERM.
//
//   vxappserver [--http-port N] [--loopback-port N] [--script FILE]
//
// Without a script every request of type t gets type t + 1; a connect or
// reconnect answer carries the session row (1, 1, 1, 0, 0, 0, 0), others an
// empty list. A script queues responses, one per line, used in order:
//   frame TYPE [HEX-PAYLOAD]
//   raw HEX-FRAME
//   fault html|short|length|magic|version|oversize|close
// Lines that begin with '#' are comments.

#include "appserver/app_server.h"
#include "appserver/form_application.h"

#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::optional<std::vector<uint8_t>> hexBytes(const std::string& text)
{
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::vector<uint8_t> out;
    for (size_t i = 0; i < text.size(); i += 2) {
        auto digit = [](char c) -> int {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return -1;
        };
        int high = digit(text[i]);
        int low = digit(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out.push_back(uint8_t(high * 16 + low));
    }
    return out;
}

bool loadScript(const std::string& path, appserver::AppServer& server)
{
    static const std::map<std::string, appserver::FaultMode> faults = {
        {"html", appserver::FaultMode::HtmlErrorPage},
        {"short", appserver::FaultMode::TooShort},
        {"length", appserver::FaultMode::InconsistentLength},
        {"magic", appserver::FaultMode::WrongMagic},
        {"version", appserver::FaultMode::WrongVersion},
        {"oversize", appserver::FaultMode::Oversize},
        {"close", appserver::FaultMode::CloseWithoutAnswer},
    };
    std::ifstream file(path);
    if (!file) {
        std::cerr << "vxappserver: cannot read " << path << "\n";
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        std::istringstream words(line);
        std::string verb;
        if (!(words >> verb) || verb[0] == '#')
            continue;
        std::string argument;
        std::string more;
        words >> argument >> more;
        if (verb == "frame" && !argument.empty() && argument.find_first_not_of("0123456789") == std::string::npos &&
            argument.size() < 6) {
            auto payload = hexBytes(more);
            if (payload && server.queue(appserver::ScriptedResponse::framed(uint16_t(std::stoi(argument)), *payload)))
                continue;
        } else if (verb == "raw") {
            auto frame = hexBytes(argument);
            if (frame) {
                server.queue(appserver::ScriptedResponse::raw(*frame));
                continue;
            }
        } else if (verb == "fault" && faults.count(argument) != 0) {
            server.queue(appserver::ScriptedResponse::faulty(faults.at(argument)));
            continue;
        }
        std::cerr << "vxappserver: " << path << ":" << number << ": cannot read \"" << line << "\"\n";
        return false;
    }
    return true;
}

// A row as [cell, ...]: numbers, "texts", <binary N>, nested lists.
std::string describeRow(const appserver::ListRow& row)
{
    std::string out = "[";
    for (size_t i = 0; i < row.size(); ++i) {
        const appserver::ListCell& cell = row[i];
        if (i)
            out += ", ";
        switch (cell.kind) {
        case appserver::ListCell::Kind::Integer:
            out += std::to_string(cell.integer);
            break;
        case appserver::ListCell::Kind::Number:
            out += std::to_string(cell.number);
            break;
        case appserver::ListCell::Kind::Character:
            out += '"' + cell.text + '"';
            break;
        case appserver::ListCell::Kind::Binary:
            out += "<binary " + std::to_string(cell.bytes.size()) + ">";
            break;
        case appserver::ListCell::Kind::List: {
            out += "(";
            for (size_t r = 0; r < cell.rows.size(); ++r)
                out += (r ? " " : "") + describeRow(cell.rows[r]);
            out += ")";
            break;
        }
        default:
            break;
        }
    }
    return out + "]";
}

constexpr const char kUsage[] =
    "usage: vxappserver [--http-port N] [--loopback-port N] [--script FILE] [--demo]\n"
    "       vxappserver --help\n"
    "\n"
    "Serves the web client protocol on 127.0.0.1 over HTTP and over the raw\n"
    "loopback protocol (port 0 or none: a free port), prints \"http PORT\" and\n"
    "\"loopback PORT\" and runs until SIGINT or SIGTERM. A script queues the\n"
    "answers, one a line: frame TYPE [HEX-PAYLOAD] | raw HEX-FRAME |\n"
    "fault html|short|length|magic|version|oversize|close. --demo serves the\n"
    "demo form application (an entry field, a check box, a push button) and\n"
    "prints each request's rows.\n";

} // namespace

int main(int argc, char** argv)
{
    uint16_t httpPort = 0;
    uint16_t loopbackPort = 0;
    std::string script;
    bool demo = false;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (option == "--demo") {
            demo = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::cerr << kUsage;
            return 2;
        }
        std::string value = argv[++i];
        if (option == "--http-port")
            httpPort = uint16_t(std::strtoul(value.c_str(), nullptr, 10));
        else if (option == "--loopback-port")
            loopbackPort = uint16_t(std::strtoul(value.c_str(), nullptr, 10));
        else if (option == "--script")
            script = value;
        else {
            std::cerr << "vxappserver: unknown option " << option << "\n";
            return 2;
        }
    }

    // The server threads inherit the blocked signals; main waits for them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    appserver::AppServer server;
    if (!script.empty() && !loadScript(script, server))
        return 1;
    appserver::DemoApplication application;
    if (demo) {
        server.setDefaultResponder([&application](const appserver::LoggedRequest& request) {
            std::string line = "request type " + std::to_string(request.frame.messageType) + ":";
            if (request.list)
                for (const appserver::ListRow& row : request.list->rows)
                    line += " " + describeRow(row);
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
            return application.respond(request);
        });
    } else {
        server.setDefaultResponder([](const appserver::LoggedRequest& request) {
            uint16_t type = request.frame.messageType;
            if (type == 1 || type == 9)
                return appserver::ScriptedResponse::rows(uint16_t(type + 1), {{appserver::ListCell::of(1),
                                                                               appserver::ListCell::of(1),
                                                                               appserver::ListCell::of(1),
                                                                               appserver::ListCell::of(0),
                                                                               appserver::ListCell::of(0),
                                                                               appserver::ListCell::of(0),
                                                                               appserver::ListCell::of(0)}});
            return appserver::ScriptedResponse::framed(uint16_t(type + 1), {});
        });
    }
    if (!server.start(httpPort, loopbackPort)) {
        std::cerr << "vxappserver: " << server.lastError() << "\n";
        return 1;
    }
    std::printf("http %u\nloopback %u\n", unsigned(server.httpPort()), unsigned(server.loopbackPort()));
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    server.stop();
    return 0;
}
