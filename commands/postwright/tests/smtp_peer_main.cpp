// vxsmtppeer: the tests' SMTP peer as a program, for the demo and the
// README's mail example. It listens on a free loopback port, prints the port
// on a line of its own, and delivers every message it accepts into a Maildir
// (written under tmp/, then renamed into new/, so a reader never sees half a
// message). It runs until SIGINT or SIGTERM.
//
//   vxsmtppeer --maildir DIR

#include "smtp_peer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>

#include "common/printable.h"
#include "common/standard_output.h"

namespace {

// Writes one message into the Maildir under a name no other delivery of
// this process or another uses: time, process id and a count.
bool deliverInto(const std::string& maildir, const testsmtp::Received& message)
{
    static std::atomic<unsigned> count { 0 };
    const std::string name = std::to_string(::time(nullptr)) + "." + std::to_string(::getpid()) + "_"
        + std::to_string(count.fetch_add(1)) + ".vxsmtppeer";
    const std::string temporary = maildir + "/tmp/" + name;
    std::FILE* file = std::fopen(temporary.c_str(), "wbx");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(message.data.data(), 1, message.data.size(), file) == message.data.size();
    if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), (maildir + "/new/" + name).c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

constexpr const char kHelp[] = "usage: vxsmtppeer --maildir DIR\n"
                               "       vxsmtppeer --help\n"
                               "\n"
                               "A small SMTP server for trying mail on one machine (the tests' peer): it\n"
                               "listens on a free loopback port, prints the port on a line of its own, and\n"
                               "delivers every message it accepts into the Maildir DIR (written under\n"
                               "DIR/tmp/, then moved into DIR/new/). It takes EHLO, HELO, MAIL, RCPT, DATA,\n"
                               "RSET, NOOP and QUIT in any case, asks no log-on and sends nothing on. It\n"
                               "runs until SIGINT or SIGTERM (Ctrl-C, kill).\n"
                               "\n"
                               "  --maildir DIR   the Maildir to deliver into: a folder with tmp/ and new/\n"
                               "                  folders that the program can write\n"
                               "\n"
                               "Exit status: 0 ended by a signal, 1 the Maildir cannot be used or the port\n"
                               "cannot be opened or its line written, 2 a wrong command line.\n"
                               "\n"
                               "Example (the peer's first line names its port):\n"
                               "  mkdir -p box/tmp box/new box/cur\n"
                               "  mkfifo port; vxsmtppeer --maildir box > port & peer=$!\n"
                               "  exec 3< port; read -r smtp <&3\n"
                               "  echo \"mail to 127.0.0.1:$smtp lands in box/new\"; kill $peer\n";

int usage(const char* problem)
{
    std::fprintf(stderr, "vxsmtppeer: %s\nTry 'vxsmtppeer --help' for the options and examples.\n", problem);
    return 2;
}

int run(int argc, char** argv)
{
    std::string maildir;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--maildir") == 0) {
            if (i + 1 >= argc)
                return usage("--maildir needs a value");
            maildir = argv[++i];
            if (maildir.empty())
                return usage("--maildir needs a folder name, got \"\"");
        } else if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        } else {
            return usage((std::string("unknown argument ") + vxtext::printableName(argv[i])).c_str());
        }
    }
    if (maildir.empty())
        return usage("--maildir is missing");
    // The folder as the messages show it: on one line, nothing of it
    // driving the terminal.
    const std::string shown = vxtext::printable(maildir);
    for (const char* part : { "/tmp", "/new" }) {
        struct stat info { };
        if (::stat((maildir + part).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            std::fprintf(stderr, "vxsmtppeer: %s is no Maildir: it has no %s folder\n", shown.c_str(), part + 1);
            return 1;
        }
        // A Maildir the peer cannot write would take mail and refuse every
        // message later; it is refused now, before the port is printed.
        if (::access((maildir + part).c_str(), W_OK | X_OK) != 0) {
            const int error = errno;
            std::fprintf(stderr, "vxsmtppeer: cannot write into %s%s: %s (%d)\n", shown.c_str(), part,
                std::strerror(error), error);
            return 1;
        }
    }
    // A file made in tmp/ and moved into new/, as a delivery is, shows that
    // deliveries can be kept (the folders' modes do not tell for every user
    // or file system). Its name starts with a dot, which readers skip.
    {
        const std::string name = "/.vxsmtppeer-probe-" + std::to_string(::getpid());
        const std::string probe = maildir + "/tmp" + name;
        const int descriptor = ::open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (descriptor < 0) {
            const int error = errno;
            std::fprintf(
                stderr, "vxsmtppeer: cannot write into %s/tmp: %s (%d)\n", shown.c_str(), std::strerror(error), error);
            return 1;
        }
        ::close(descriptor);
        const std::string moved = maildir + "/new" + name;
        if (std::rename(probe.c_str(), moved.c_str()) != 0) {
            const int error = errno;
            ::unlink(probe.c_str());
            std::fprintf(stderr, "vxsmtppeer: cannot move a message into %s/new: %s (%d)\n", shown.c_str(),
                std::strerror(error), error);
            return 1;
        }
        ::unlink(moved.c_str());
    }
    // The signals that end the peer are taken by sigwait below, on this
    // thread; the peer's own thread, started after, inherits the mask.
    sigset_t endings;
    sigemptyset(&endings);
    sigaddset(&endings, SIGINT);
    sigaddset(&endings, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &endings, nullptr);
    testsmtp::Options options;
    options.deliver = [&maildir](const testsmtp::Received& message) { return deliverInto(maildir, message); };
    try {
        testsmtp::SmtpPeer peer(options);
        std::printf("%d\n", peer.port());
        // A peer whose port was printed nowhere cannot be reached: it stops
        // instead of serving.
        if (const int failure = vxfile::finishStandardOutput(); failure != 0) {
            std::fprintf(stderr, "vxsmtppeer: cannot write the port to standard output: %s (%d); the peer stops\n",
                std::strerror(failure), failure);
            // Said once: the check at the end has nothing more to say.
            std::clearerr(stdout);
            return 1;
        }
        int signal = 0;
        sigwait(&endings, &signal);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vxsmtppeer: %s\n", error.what());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    vxfile::holdClosedStandardOutput();
    const int status = run(argc, argv);
    if (const int failure = vxfile::finishStandardOutput(); failure != 0) {
        std::fprintf(stderr, "vxsmtppeer: cannot write to standard output: %s (%d)\n", std::strerror(failure), failure);
        return status == 0 ? 1 : status;
    }
    return status;
}
