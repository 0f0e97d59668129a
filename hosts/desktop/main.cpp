// vxdesktop: runs a script (a file, or standard input) against the desktop
// runtime stand-in, or lists what a library offers. See vxdesktop/script.h
// for the commands.

#include "common/replacing_file.h"
#include "common/standard_output.h"
#include "vx/unfinished_files.h"
#include "vxdesktop/script.h"
#include "vxhost/host_messages.h"

#include <cstdio>
#include <iostream>
#include <sstream>

#include <unistd.h>

namespace {

// Printed whole by --help on standard output; a wrong command line gets only its reason and a
// hint. The commands described here are the ones in the kCommands table of script.cpp, and nothing
// ties the two together, so a command added, renamed or given other arguments there has to be
// changed here by hand. The doubled backslashes in the example reach the reader as \n, for printf
// to turn into line ends.
constexpr const char kUsage[]
    = "usage: vxdesktop [--folder DIR] [SCRIPT|-]\n"
      "       vxdesktop --list-objects LIBRARY\n"
      "       vxdesktop --list-methods LIBRARY\n"
      "       vxdesktop --help\n"
      "\n"
      "Loads desktop externals and drives them from a script, one command a line\n"
      "(standard input when no file or \"-\" is given; # starts a comment).\n"
      "\n"
      "  --folder DIR           the host folder of the file table\n"
      "  --list-objects LIB     lists the library's objects: ids and names\n"
      "  --list-methods LIB     lists the library's functions and each object's\n"
      "                         methods and properties with their ids\n"
      "\n"
      "Commands (numbers decimal or 0x-hex; \"text\" in double quotes is a text, a\n"
      "bare number an integer, object:OBJ that object as an object value; OBJ is a\n"
      "key from create, \"last\" for the object created last (by create, or answered\n"
      "by a call), a name given by \"name\", or 0 for the library's own functions):\n"
      "  load PATH                      loads an external (a bare name is looked for\n"
      "                                 beside the runtime's libraries: the\n"
      "                                 program's folder in a build, lib/ of an\n"
      "                                 installed tree; never the current folder)\n"
      "  objects | methods              as --list-objects / --list-methods\n"
      "  create CLASS [WIDTH HEIGHT]    a new object (on a window when sized)\n"
      "  set OBJ PROPERTY VALUE         get OBJ PROPERTY\n"
      "  call OBJ METHOD [VALUE...]     calls a method; prints answer, result,\n"
      "                                 changed arguments\n"
      "  name WORD                      names the object created last: WORD then\n"
      "                                 stands for it as OBJ\n"
      "  variable NAME KIND [VALUE]     a host variable for bind references \"@[NAME]\";\n"
      "                                 KIND text, integer, number, date\n"
      "                                 (\"2024-02-29 13:05:09\"), boolean, null [TYPE]\n"
      "  calculation TEXT = ANSWER      the answer of a calculation (sys(1) answers\n"
      "                                 4.3.1.0 unless set)\n"
      "  separator NUMBER TEXT          the answer of a separator query\n"
      "  send MESSAGE [WPARAM [LPARAM [VALUE...]]]  a component message: 0x10000\n"
      "                                 library info, 0x20000 window object id,\n"
      "                                 0x40000 property names, 0x60000 constants,\n"
      "                                 0x70000 method names, 0x90000 connect,\n"
      "                                 0xA0000 disconnect, 0x350000 objects\n"
      "  message OBJ MESSAGE [WPARAM [LPARAM]]  a window message (0x0201 left down)\n"
      "  move OBJ X Y WIDTH HEIGHT      moves and sizes the object's window\n"
      "  click OBJ X Y                  a left click in the object's window\n"
      "  snapshot OBJ FILE.png          writes the object's window\n"
      "  destroy OBJ | events | unload | design on|off | folder PATH\n"
      "  resident                       prints \"resident KiB\", the program's resident memory\n"
      "  java BRIDGE PACKAGE-PATH [OPTION...]  starts the Java bridge (zimbrel.so)\n"
      "                                 with its machine: the installed Java's, or\n"
      "                                 the libjvm.so VIMOXJVM names\n"
      "  library ID | libraries         the library field of the records; walks the\n"
      "                                 libraries of an external\n"
      "\n"
      "A script file is a regular file of at most 16 MB. Errors name the script and\n"
      "line (\"run.txt:3: no object 7: ...\") and quote at most 60 bytes of it. A\n"
      "number past what it stands for fails its line with the range (ids, widths,\n"
      "coordinates -2147483648 to 2147483647). Exit status: 0 every line ran,\n"
      "1 a line failed, a file could not be read or the output not written, 2 a\n"
      "wrong command line.\n"
      "\n"
      "Example:\n"
      "  vxdesktop --list-methods quenrow.so\n"
      "  printf 'load quenrow.so\\ncreate 3000\\nname doc\\nget doc 4000\\n' | vxdesktop\n";

// Hands the status back instead of exiting, so a caller writes "return badCommandLine(...)" and
// main still finishes the output.
int badCommandLine(const std::string& why)
{
    std::cerr << "vxdesktop: " << why << "\n" << vxhost::helpHint("vxdesktop");
    return vxhost::kExitBadCommandLine;
}

// Works in a fixed order: read the whole command line, check the folder, and only then make the
// host and list or run with it. A mistake on the command line therefore ends the run before a
// library is loaded or a script line has run.
int run(int argc, char** argv)
{
    // Each line goes out as it is printed, also into a file: a run ended by
    // a signal keeps the output of every line that ran before it.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Nor does it leave a snapshot's unfinished picture beside its name.
    vxfile::removeUnfinishedFilesOnEndingSignals(vxRemoveUnfinishedFiles);
    std::string scriptPath;
    std::string folder;
    std::string listLibrary;
    bool listMethods = false;
    bool haveScript = false;
    // The first argument that decides ends the loop: "--help --bogus" prints the usage and
    // succeeds, "--bogus --help" is refused.
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Guards the reads of argv[i + 1] below.
        const bool hasValue = i + 1 < argc;
        if (argument == "--help" || argument == "-h") {
            std::cout << kUsage;
            return vxhost::kExitSuccess;
        }
        if (argument == "--folder" || argument == "--list-objects" || argument == "--list-methods") {
            if (!hasValue)
                return badCommandLine(argument + " needs a value");
            // An empty name names nothing: refused, not taken as the option
            // left out.
            if (argv[i + 1][0] == '\0')
                return badCommandLine(
                    argument + (argument == "--folder" ? " needs a folder name" : " needs a library") + ", got \"\"");
            if (argument == "--folder") {
                // Stepping i past the value keeps the loop from taking it as the script. The value
                // is not looked at as an option, so "--folder --help" names a folder "--help"; of
                // several --folder the last one counts.
                folder = argv[++i];
            } else {
                // An empty library name was refused above, so a name that is not empty means a
                // listing was already asked for. The same option given twice is refused too.
                if (!listLibrary.empty())
                    return badCommandLine("give one of --list-objects and --list-methods");
                listLibrary = argv[++i];
                // The argument is a copy of the option's own text, so it still names the option
                // after i has moved on to the value.
                listMethods = argument == "--list-methods";
            }
        } else if (argument.size() > 1 && argument[0] == '-') {
            // A lone "-" is one character long and does not come here: it goes on as the script
            // name that stands for standard input.
            return badCommandLine("unknown option " + vxhost::printable(argument));
        } else if (!haveScript) {
            if (argument.empty())
                return badCommandLine("the script needs a file name, got \"\"");
            scriptPath = argument;
            haveScript = true;
        } else {
            return badCommandLine("unexpected argument " + vxhost::printableName(argument));
        }
    }
    // Checked after the loop because the script and the listing option may come in either order.
    if (!listLibrary.empty() && haveScript)
        return badCommandLine("a listing takes no script");
    if (!folder.empty()) {
        // Used the other way round: the reason that refuses a folder as a file is the answer
        // wanted here, and no reason at all means a readable file. The comparison is with the
        // exact words, so rewording that message in vxhost would make every --folder fail.
        const std::string reason = vxhost::unreadableFileReason(folder);
        if (reason != "is a folder, not a file") {
            std::cerr << "vxdesktop: --folder " << vxhost::printable(folder) << ": "
                      << (reason.empty() ? std::string("is a file, not a folder") : reason) << "\n";
            return vxhost::kExitRunFailure;
        }
    }
    vxdesktop::DesktopHost host;
    // A script reads the events only when it asks ("events"); one that
    // loads and frees externals for hours must not keep every font and
    // separator query they made.
    host.setEventLimit(1024);
    if (!folder.empty())
        host.setHostFolder(folder);
    // Only zero or not matters in the end. The count itself is never the exit status, which keeps
    // eight bits: 256 failed lines would otherwise read as success.
    int failures = 0;
    if (!listLibrary.empty()) {
        std::string error;
        if (!host.load(listLibrary, &error)) {
            std::cerr << "vxdesktop: " << vxhost::printableMessage(error, SIZE_MAX) << "\n";
            return vxhost::kExitRunFailure;
        }
        if (listMethods) {
            vxdesktop::printMethods(host, std::cout);
        } else {
            vxdesktop::printObjects(host, std::cout);
            // A listing with nothing in it is no answer: the library makes
            // no objects (it may offer functions).
            if (vxdesktop::listObjects(host).empty()) {
                std::cerr << "vxdesktop: " << vxhost::printable(listLibrary)
                          << " lists no objects (--list-methods shows the functions it offers)\n";
                // Sets the count rather than returning, so the library is still unloaded below.
                failures = 1;
            }
        }
    } else if (!haveScript || scriptPath == "-") {
        // Pass std::cin itself: runScript compares the stream's address with it to know that a
        // snapshot must not write over the file redirected to standard input.
        failures = vxdesktop::runScript(std::cin, std::cout, std::cerr, host);
    } else {
        // The script is read whole before its first line runs, so a file changed during the run
        // does not change the lines still to come.
        std::string content;
        std::string error;
        if (!vxhost::readWholeFile(scriptPath, content, error, vxhost::kScriptFile)) {
            std::cerr << "vxdesktop: " << error << "\n";
            return vxhost::kExitRunFailure;
        }
        std::istringstream file(content);
        // The path goes along for the error messages ("run.txt:3: ...") and for the check that no
        // snapshot replaces the script.
        failures = vxdesktop::runScript(file, std::cout, std::cerr, host, scriptPath);
    }
    const int status = failures == 0 ? vxhost::kExitSuccess : vxhost::kExitRunFailure;
    // A running machine cannot be torn down: its threads end with the
    // process.
    if (host.javaSession() > 0) {
        // The process ends here without returning to main, so the output is finished here, and
        // what that answers becomes the exit status.
        const int written = vxhost::finishOutput("vxdesktop", status);
        // _exit writes out no stdio buffers, so they are flushed first.
        std::fflush(nullptr);
        // Skips destructors and atexit handlers as well as the unload below; anything that must
        // happen at the end of a Java run belongs before this line.
        _exit(written);
    }
    host.unload();
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to come before run opens any file: an open takes the lowest free descriptor, so with
    // standard output closed a library or script could become descriptor 1 and be mixed up with
    // the printed lines.
    vxfile::holdClosedStandardOutput();
    // The run is over before its output is finished, so a failed write can still change the exit
    // status.
    return vxhost::finishOutput("vxdesktop", run(argc, argv));
}
