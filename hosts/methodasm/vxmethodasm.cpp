// vxmethodasm: assembles method text into a client method's command bytes.
//
//   vxmethodasm [--hex] <method text file> [<output file>]
//
// Without an output file the bytes go to standard output; --hex writes them
// as hexadecimal pairs. Exit status 0 on success, 1 for an assembly or file
// error, 2 for a wrong command line.

#include <iostream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "common/replacing_file.h"
#include "common/standard_output.h"
#include "method_assembler.h"
#include "vxhost/host_messages.h"

namespace {

constexpr const char kUsage[]
    = "usage: vxmethodasm [--hex] METHOD.txt [OUTPUT]\n"
      "       vxmethodasm --help\n"
      "\n"
      "Assembles a client method written as text into the command bytes the method\n"
      "executive runs. The bytes go to OUTPUT, or to standard output.\n"
      "\n"
      "  --hex     writes the bytes as hexadecimal pairs and a line end\n"
      "  --help    this text\n"
      "\n"
      "Method text, one command a line (# starts a comment line):\n"
      "  Calculate VAR as CALC          Set reference VAR to CALC\n"
      "  If CALC / Else if CALC / Else / End if   (also If flag, If not flag)\n"
      "  Repeat / Until CALC            While CALC / End while\n"
      "  For VAR from CALC to CALC [step CALC] / End for\n"
      "  Switch CALC / Case CALC[, CALC] / Default / End switch\n"
      "  Break to end of loop / Break to end of switch / Jump to start of loop\n"
      "  Quit method [CALC]             Set return value CALC\n"
      "  OK message CALC [title CALC] [options N[, N]]  (Yes/No, No/Yes message)\n"
      "  On CODE[, CODE] / On default   Quit event handler [options N[, N]]\n"
      "  Do method NAME|NUMBER [kind K] [with CALC, ...] [returns VAR]\n"
      "  Do method of item CALC [returns VAR]     Do inherited [returns VAR]\n"
      "  Beep / Breakpoint / Trace on / Trace off / Send to trace log CALC\n"
      "  Command NUMBER [HEX]           any command by number with its record\n"
      "  Level N                        the method's level for the lines after it\n"
      "                                 (not a multiple of 256: L, I, E in item form)\n"
      "  Byte 0 HEX                     the method's first byte, which is not read\n"
      "Variables: L<n> local, I<n> instance, E<n> event parameter, #<c> hash\n"
      "variable, V<scope>.<column> any other. Calculations: numbers, 'text',\n"
      "+ - * / ( ) > < <> = >= <= & |, functions by name or @CODE (textPosition('a', 'cat')),\n"
      "$constant, {entry}, ~notation path.\n"
      "\n"
      "Every If, Repeat, While, For and Switch needs its end, and an Else, Case or\n"
      "end its opening; a calculation needs an operator between two values.\n"
      "An error names the file and line and says why (\"sum.txt:1: missing ')'\").\n"
      "The method text is a regular file of at most 16 MB.\n"
      "Exit status: 0 assembled, 1 a file that cannot be read or written or a line\n"
      "that does not assemble, 2 a wrong command line.\n"
      "\n"
      "Example:\n"
      "  printf 'Calculate L1 as 2 * (3 + 4)\\n' > sum.txt && vxmethodasm --hex sum.txt\n";

int run(int argc, char** argv)
{
    // A signal that ends the run while the output is written leaves no
    // unfinished file beside it.
    vxfile::removeUnfinishedFilesOnEndingSignals();
    bool hex = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::cout << kUsage;
            return vxhost::kExitSuccess;
        }
        if (argument == "--hex") {
            hex = true;
        } else if (argument.size() > 1 && argument[0] == '-') {
            std::cerr << "vxmethodasm: unknown option " << vxhost::printable(argument) << "\n"
                      << vxhost::helpHint("vxmethodasm");
            return vxhost::kExitBadCommandLine;
        } else if (argument.empty()) {
            // An empty name names no file: refused, not read or written as
            // one that cannot be found.
            std::cerr << "vxmethodasm: " << (files.empty() ? "the method text" : "the output")
                      << " needs a file name, got \"\"\n"
                      << vxhost::helpHint("vxmethodasm");
            return vxhost::kExitBadCommandLine;
        } else {
            files.push_back(argument);
        }
    }
    if (files.empty() || files.size() > 2) {
        std::cerr << "vxmethodasm: " << (files.empty() ? "no method text file given" : "too many arguments") << "\n"
                  << vxhost::helpHint("vxmethodasm");
        return vxhost::kExitBadCommandLine;
    }
    // An output that is the method text itself (the same name, another
    // path or a link to it) would be overwritten by the bytes.
    if (files.size() == 2) {
        struct stat input { };
        struct stat output { };
        if (::stat(files[0].c_str(), &input) == 0 && ::stat(files[1].c_str(), &output) == 0
            && input.st_dev == output.st_dev && input.st_ino == output.st_ino) {
            std::cerr << "vxmethodasm: the output " << vxhost::printable(files[1]) << " is the method text "
                      << vxhost::printable(files[0]) << ": give another output file\n"
                      << vxhost::helpHint("vxmethodasm");
            return vxhost::kExitBadCommandLine;
        }
    }
    std::string text;
    std::string error;
    if (!vxhost::readWholeFile(files[0], text, error, vxhost::kScriptFile)) {
        std::cerr << "vxmethodasm: " << error << "\n";
        return vxhost::kExitRunFailure;
    }
    const methodasm::Assembly assembly = methodasm::assembleMethod(text, true);
    if (!assembly.error.empty()) {
        // The assembler quotes the method text as it stands: made printable
        // whole, backslashes too.
        std::cerr << vxhost::scriptError(files[0], assembly.errorLine, vxhost::printable(assembly.error)) << "\n";
        return vxhost::kExitRunFailure;
    }
    std::string output;
    if (hex) {
        static const char digits[] = "0123456789ABCDEF";
        for (uint8_t byte : assembly.bytes) {
            output.push_back(digits[byte >> 4]);
            output.push_back(digits[byte & 15]);
        }
        output.push_back('\n');
    } else {
        output.assign(assembly.bytes.begin(), assembly.bytes.end());
    }
    if (files.size() == 2) {
        // Written whole under a fresh name and renamed over the output, so
        // a full disk leaves the old file as it was and a link planted at
        // the output's name is replaced, never written through; a device or
        // a FIFO named as the output is written as it is.
        const int failed = vxfile::replaceWith(files[1], output, 0666, false, vxfile::NotRegular::WriteInPlace);
        if (failed != 0) {
            std::cerr << "vxmethodasm: cannot write " << vxhost::printable(files[1]) << ": "
                      << vxhost::errnoWords(failed) << "\n";
            return vxhost::kExitRunFailure;
        }
    } else {
        std::cout << output;
    }
    return vxhost::kExitSuccess;
}

} // namespace

int main(int argc, char** argv)
{
    vxfile::holdClosedStandardOutput();
    return vxhost::finishOutput("vxmethodasm", run(argc, argv));
}
