// vxappserver: starts the application server peer on loopback, prints its
// ports and serves until SIGINT or SIGTERM.
//
//   vxappserver [--http-port N] [--loopback-port N] [--script FILE | --demo]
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
#include "common/standard_output.h"
#include "tulbmain/tulb_instance.h"
#include "tulbmain/tulb_protocol.h"
#include "vxhost/host_messages.h"

#include <pthread.h>

#include <algorithm>
#include <cctype>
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

// Reads two hex digits per byte, in either case: "4F" gives 4 * 16 + 15 = 79. An odd number of
// characters or any other character gives nullopt. An empty text is not a failure but gives an
// empty vector, which is how a frame line without a payload passes; a caller that needs at least
// one byte has to test for the empty text itself, as the raw command does.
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
            // Negative, so that it cannot be mistaken for a digit value from 0 to 15; the loop
            // refuses the whole text on it.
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

// Queues the script's answers. False with "FILE:LINE: reason" in `error`.
bool loadScript(const std::string& path, appserver::AppServer& server, std::string& error)
{
    // The fault words a script may use. The usage text and the error message of the fault command
    // repeat these words, so a new entry has to be added in all three places.
    static const std::map<std::string, appserver::FaultMode> faults = {
        { "html", appserver::FaultMode::HtmlErrorPage },
        { "short", appserver::FaultMode::TooShort },
        { "length", appserver::FaultMode::InconsistentLength },
        { "magic", appserver::FaultMode::WrongMagic },
        { "version", appserver::FaultMode::WrongVersion },
        { "oversize", appserver::FaultMode::Oversize },
        { "close", appserver::FaultMode::CloseWithoutAnswer },
    };
    // The file is read whole before the first line is parsed, so a read error ends the load with
    // nothing queued and with the reader's own message in error.
    std::string content;
    if (!vxhost::readWholeFile(path, content, error, vxhost::kScriptFile))
        return false;
    std::istringstream file(content);
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        // Counted before blank and comment lines are skipped, so the number in a message is the
        // line's number in the file, from 1.
        ++number;
        std::istringstream words(line);
        std::string verb;
        // Only a '#' that begins the first word makes a comment. Further on it is an argument:
        // "frame 2 # note" is refused because "note" is a word too many.
        if (!(words >> verb) || verb[0] == '#')
            continue;
        std::string argument;
        std::string more;
        std::string extra;
        // Words that are missing stay empty, and the commands below test for that. The words after
        // the type or the frame are read only so that surplus ones can be refused.
        words >> argument >> more >> extra;
        // Returns false so that a command can set the error and leave in one statement. Answers
        // queued by earlier lines stay in the server; run() exits on a false result without
        // starting it.
        auto fail = [&](const std::string& reason) {
            error = vxhost::scriptError(path, number, reason);
            return false;
        };
        if (verb == "frame") {
            // The order matters: with only digits, and five of them at most, std::stoul cannot
            // throw, and the value is at most 99999 before it is compared. 65535 passes, 65536 is
            // refused, and "00002" is type 2.
            if (argument.empty() || argument.find_first_not_of("0123456789") != std::string::npos || argument.size() > 5
                || std::stoul(argument) > 0xFFFF)
                return fail("frame needs a message type from 0 to 65535, got \""
                    + vxhost::printable(argument, vxhost::kQuotedBytes) + "\"");
            if (!extra.empty())
                return fail("frame takes a type and one hex payload, got more");
            auto payload = hexBytes(more);
            if (!payload)
                return fail("the payload is not hex digits in pairs: \"" + vxhost::printable(more, vxhost::kQuotedBytes)
                    + "\"");
            if (!server.queue(appserver::ScriptedResponse::framed(uint16_t(std::stoul(argument)), *payload)))
                return fail("the frame cannot be queued");
        } else if (verb == "raw") {
            auto frame = hexBytes(argument);
            // The empty argument is tested separately, because hexBytes takes it as a valid text
            // of no bytes.
            if (argument.empty() || !frame)
                return fail(
                    "raw needs hex digits in pairs, got \"" + vxhost::printable(argument, vxhost::kQuotedBytes) + "\"");
            if (!more.empty())
                return fail("raw takes one hex frame, got more");
            server.queue(appserver::ScriptedResponse::raw(*frame));
        } else if (verb == "fault") {
            // Tested before the lookup further down, since at() throws for a word that is not in
            // the map.
            if (faults.count(argument) == 0)
                return fail("fault needs html, short, length, magic, version, oversize or close, got \""
                    + vxhost::printable(argument, vxhost::kQuotedBytes) + "\"");
            server.queue(appserver::ScriptedResponse::faulty(faults.at(argument)));
        } else {
            return fail(
                "unknown command \"" + vxhost::printable(verb, vxhost::kQuotedBytes) + "\" (frame, raw or fault)");
        }
    }
    return true;
}

// A port number from 0 to 65535 (0: a free port).
bool readPort(const std::string& text, uint16_t& port)
{
    // The length limit keeps std::stoul within its range, so a long run of digits is refused here
    // instead of throwing.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long value = std::stoul(text);
    if (value > 65535)
        return false;
    // Written only on success; after a refusal the caller's port keeps its old value.
    port = uint16_t(value);
    return true;
}

// A row as [cell, ...]: numbers, "texts", <binary N>, nested lists. Any
// client may send the texts: they are quoted printable and bounded.
std::string describeRow(const appserver::ListRow& row)
{
    // Calls itself for nested lists, so the output nests as the data does. A row of the integer 1,
    // an empty cell and a list of two one-integer rows reads [1, , ([2] [3])].
    std::string out = "[";
    for (size_t i = 0; i < row.size(); ++i) {
        const appserver::ListCell& cell = row[i];
        // The separator depends on the position alone, so a cell that prints nothing still shows
        // as a gap and the later cells keep their place.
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
            out += '"' + vxhost::printable(cell.text) + '"';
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
            // Empty, Boolean, Row and Other cells add no text.
            break;
        }
    }
    return out + "]";
}

// The class the demo application serves.
constexpr char kDemoClass[] = "wDemo";

bool equalNames(const std::string& one, const std::string& other)
{
    // The sizes are compared first because std::equal reads as many characters from the second
    // name as the first one has. The casts are needed because std::tolower is undefined for
    // negative char values, which bytes above 127 can be.
    return one.size() == other.size() && std::equal(one.begin(), one.end(), other.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

// The class a connect request asks for: the value of its host parameter
// VimoxClass (a row 3, name and value).
std::optional<std::string> requestedClass(const appserver::LoggedRequest& request)
{
    if (!request.list)
        return std::nullopt;
    // The first matching row wins. The size is tested before any cell is indexed, and a row whose
    // value is not a text is passed over, so the search goes on with the next one.
    for (const appserver::ListRow& row : request.list->rows)
        if (row.size() >= 3 && row[0].kind == appserver::ListCell::Kind::Integer && row[0].integer == cTULBrowParameter
            && row[1].kind == appserver::ListCell::Kind::Character && equalNames(row[1].text, "VimoxClass")
            && row[2].kind == appserver::ListCell::Kind::Character)
            return row[2].text;
    return std::nullopt;
}

// The limits and words given here are enforced elsewhere: the ports in readPort, the script
// commands in loadScript, the option rules in run(). A change there needs one here.
constexpr const char kUsage[] = "usage: vxappserver [--http-port N] [--loopback-port N] [--script FILE | --demo]\n"
                                "       vxappserver --help\n"
                                "\n"
                                "Serves the web client protocol on 127.0.0.1 over HTTP and over the raw\n"
                                "loopback protocol, prints \"http PORT\" and \"loopback PORT\" and runs until\n"
                                "SIGINT or SIGTERM.\n"
                                "\n"
                                "  --http-port N       the HTTP port, 1 to 65535 (0 or none: a free port)\n"
                                "  --loopback-port N   the raw loopback port, the same way\n"
                                "  --demo              serves the demo form application (five forms behind a tab\n"
                                "                      bar: entry fields and buttons, a data grid and lists,\n"
                                "                      masked entry and a tree, pictures and a movie, a report;\n"
                                "                      client methods) as the class wDemo and prints each\n"
                                "                      request's rows; a connect for another class is\n"
                                "                      answered with an error. It is a Unicode server (its\n"
                                "                      texts are UTF-8): its pages add the page parameter\n"
                                "                      VodirEdirideRedude=1\n"
                                "  --script FILE       queues the answers, one a line, used in order (# starts a\n"
                                "                      comment):\n"
                                "                        frame TYPE [HEX-PAYLOAD]   a frame of that message type\n"
                                "                        raw HEX-FRAME              bytes as they stand\n"
                                "                        fault html|short|length|magic|version|oversize|close\n"
                                "                      A script is a regular file of at most 16 MB.\n"
                                "                      Without a script a request of type T gets type T+1.\n"
                                "\n"
                                "The browser stand-in reaches it with the page parameters\n"
                                "WebServerUrl=127.0.0.1:HTTP-PORT and WebServerScript=/vimox/run (see vxbrowser\n"
                                "--help). Errors name the script and line. Exit status: 0 stopped by a signal,\n"
                                "1 a script or port that cannot be used or port lines that cannot be written\n"
                                "(the server stops), 2 a wrong command line.\n"
                                "\n"
                                "Example (the demo application; its first line names the HTTP port):\n"
                                "  mkfifo ports; vxappserver --demo > ports & server=$!\n"
                                "  exec 3< ports; read -r kind port <&3\n"
                                "  echo \"the demo is served on 127.0.0.1:$port\"; kill $server\n";

// Works in a fixed order: options, script, signal mask, responder, start, port lines, then waiting
// for a signal. Each failure returns its own exit status at once, and the paths that have started
// the server stop it before returning.
int run(int argc, char** argv)
{
    uint16_t httpPort = 0;
    uint16_t loopbackPort = 0;
    std::string script;
    bool demo = false;
    auto badCommandLine = [](const std::string& why) {
        std::cerr << "vxappserver: " << why << "\n" << vxhost::helpHint("vxappserver");
        return vxhost::kExitBadCommandLine;
    };
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        // Takes effect where it stands: wrong options after it are not looked at, while one before
        // it has already ended the run.
        if (option == "--help" || option == "-h") {
            std::cout << kUsage;
            return vxhost::kExitSuccess;
        }
        if (option == "--demo") {
            demo = true;
            continue;
        }
        // Unknown words are refused before the test for a value, so a mistyped last option is
        // reported as unknown and not as lacking a value.
        if (option != "--http-port" && option != "--loopback-port" && option != "--script")
            return badCommandLine((option.size() > 1 && option[0] == '-' ? "unknown option " : "unexpected argument ")
                + vxhost::printableName(option));
        if (i + 1 >= argc)
            return badCommandLine(option + " needs a value");
        // The next argument is taken as it stands, even if it looks like an option: "--script
        // --demo" names a file called "--demo". When an option is repeated, the last value counts.
        std::string value = argv[++i];
        if (option == "--script") {
            // An empty name names no file: refused, not taken as no script.
            if (value.empty())
                return badCommandLine("--script needs a file name, got \"\"");
            script = value;
        } else if (!readPort(value, option == "--http-port" ? httpPort : loopbackPort)) {
            return badCommandLine(
                option.append(" needs a port from 0 to 65535, got \"").append(vxhost::printable(value)).append("\""));
        }
    }
    // Tested after the loop, so the order of the two options makes no difference.
    if (demo && !script.empty())
        return badCommandLine("--demo and --script exclude each other");

    // The script is read before the signals are blocked: SIGINT and
    // SIGTERM end the program while it reads, as they do any program.
    appserver::AppServer server;
    std::string error;
    if (!script.empty() && !loadScript(script, server, error)) {
        std::cerr << "vxappserver: " << vxhost::printableMessage(error, SIZE_MAX) << "\n";
        return vxhost::kExitRunFailure;
    }
    // The server threads inherit the blocked signals; main waits for them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Has to come before server.start(). A thread starts with its creator's mask, and a signal
    // left unblocked in one of them would end the process there instead of reaching sigwait. A
    // signal that arrives during the start stays pending and stops the server as soon as main
    // waits.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // The demo responder holds a reference to this object, so it has to outlive the serving. It is
    // destroyed before the server, which was declared earlier; hence the server is stopped before
    // run() returns.
    appserver::DemoApplication application;
    if (demo) {
        server.setTextEncoding(appserver::DemoApplication::kTextEncoding);
        server.setDefaultResponder([&application](const appserver::LoggedRequest& request) {
            std::string line = "request type " + std::to_string(request.frame.messageType) + ":";
            if (request.list)
                for (const appserver::ListRow& row : request.list->rows)
                    line += " " + describeRow(row);
            std::printf("%s\n", line.c_str());
            // Standard output is usually buffered in blocks when it goes to a pipe or file;
            // without the flush a reader would see a request's line long after the request.
            std::fflush(stdout);
            // The demo serves one class; a connect for another is answered
            // with the server's error, which the client shows, as a server
            // answers a class it does not have.
            if (request.frame.messageType == cTULBmessConnect) {
                const std::optional<std::string> wanted = requestedClass(request);
                // A connect that names no class is refused like one that names another. Case is
                // ignored, so "WDEMO" is served.
                if (!wanted || !equalNames(*wanted, kDemoClass)) {
                    const std::string text = "The class " + vxhost::quoted(wanted.value_or(""))
                        + " is not served here: this server serves " + kDemoClass;
                    std::cerr << "vxappserver: " << text << "\n";
                    // The payload is the bare bytes of the text, not a flattened list.
                    return appserver::ScriptedResponse::framed(
                        cTULBmessError, std::vector<uint8_t>(text.begin(), text.end()));
                }
            }
            return application.respond(request);
        });
    } else {
        server.setDefaultResponder([](const appserver::LoggedRequest& request) {
            uint16_t type = request.frame.messageType;
            // Types 1 and 9 are answered by 2 and 10 with one row of seven integers. Other types
            // get an empty payload, which stands for an empty list: type 5 is answered by an empty
            // frame of type 6.
            if (type == 1 || type == 9)
                return appserver::ScriptedResponse::rows(uint16_t(type + 1),
                    { { appserver::ListCell::of(1), appserver::ListCell::of(1), appserver::ListCell::of(1),
                        appserver::ListCell::of(0), appserver::ListCell::of(0), appserver::ListCell::of(0),
                        appserver::ListCell::of(0) } });
            return appserver::ScriptedResponse::framed(uint16_t(type + 1), {});
        });
    }
    if (!server.start(httpPort, loopbackPort)) {
        std::cerr << "vxappserver: " << vxhost::printable(server.lastError(), SIZE_MAX) << "\n";
        return vxhost::kExitRunFailure;
    }
    // The ports are asked of the server, not taken from the options, because an option of 0 leaves
    // the choice of a free port to the start.
    std::printf("http %u\nloopback %u\n", unsigned(server.httpPort()), unsigned(server.loopbackPort()));
    // A server whose ports were printed nowhere cannot be reached by
    // anyone: it stops instead of serving.
    if (const int failure = vxfile::finishStandardOutput(); failure != 0) {
        std::cerr << "vxappserver: cannot write the ports to standard output: " << vxhost::errnoWords(failure)
                  << "; the server stops\n";
        // Said once: the check at the end has nothing more to say.
        std::clearerr(stdout);
        server.stop();
        return vxhost::kExitRunFailure;
    }
    int received = 0;
    // Both signals lead to the same orderly stop, so the number received is not looked at.
    sigwait(&signals, &received);
    server.stop();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Comes before run() opens anything: POSIX gives a new descriptor the lowest free number, so
    // with standard output closed the script or a socket could otherwise get number 1 and receive
    // the printed lines.
    vxfile::holdClosedStandardOutput();
    // The status of run() passes through the final output check, whose result is the exit status
    // of the program.
    return vxhost::finishOutput("vxappserver", run(argc, argv));
}
