#include "command_line.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "vxhost/host_messages.h"

using namespace componenthost;

namespace comphost {

void usage(FILE* out)
{
    std::fprintf(out,
        "usage: vxcomphost --object NAME [options]\n"
        "       vxcomphost [--library NAME] --list-objects\n"
        "       vxcomphost [--library NAME] --object NAME --list-properties\n"
        "       vxcomphost --help\n"
        "\n"
        "Loads a component library through the runtime's loader (a bare name, looked\n"
        "for beside the runtime's libraries: the program's folder in a build, lib/ of\n"
        "an installed tree), makes one field of an object, applies stored properties\n"
        "and primary data, and prints the field's state: the data-change state, the\n"
        "properties the host holds and the events raised, then the caret, captures,\n"
        "scroll bars, clipboard and beeps, then the --get and --call answers.\n"
        "\n"
        "  --library NAME        component library: wobrel (default; Push Button, List,\n"
        "                        Heading List, ...), pallisk (Data Grid), lindorv\n"
        "                        (tree), travin, fennick, vessaly, rondix, ...\n"
        "  --list-objects        lists the library's objects (ids and names)\n"
        "  --list-properties     lists the object's properties, methods and events (ids,\n"
        "                        names)\n"
        "  --object NAME         object name, for example \"Push Button\" (required)\n"
        "  --size WxH            field size (default 120x24)\n"
        "  --property ID=VALUE   stored property (a number or a text); repeatable\n"
        "  --property-file ID=FILE\n"
        "                        stored property of binary data: the file's bytes as\n"
        "                        they are (a printing control's report data, 3002);\n"
        "                        repeatable, applied with --property in the order given\n"
        "  --primary TEXT        primary data as text\n"
        "  --primary-file FILE   primary data as the file's bytes, as they are (a JPEG\n"
        "                        for the fennick picture field)\n"
        "  --primary-png FILE    primary data as a picture made of a PNG file (for the\n"
        "                        picture fields that take the system's pictures:\n"
        "                        vessaly's fading picture, wobrel's Picture)\n"
        "  --get ID              after the rest, reads property ID through the field and\n"
        "                        prints \"get ID ANSWER\"; repeatable\n"
        "  --call ID[=ARG,...]   after the rest, calls method ID (as --list-properties\n"
        "                        lists it) with at most 255 arguments (numbers or\n"
        "                        texts) and prints \"call ID RESULT\" and the events it\n"
        "                        raised; repeatable; an id the object lacks is refused\n"
        "  --answer KIND=BUTTON[:TEXT]\n"
        "                        answers the next dialog of that kind the field opens:\n"
        "                        KIND open, save (a file), folder, job-setup (a printing\n"
        "                        control's job setup), printer (the printer's own\n"
        "                        settings); BUTTON OK or Cancel; TEXT the file or folder\n"
        "                        chosen, or the job setup's fields (printer=NAME;\n"
        "                        copies=N;pages=RANGE;first=TRAY;other=TRAY); repeatable,\n"
        "                        taken in order; each dialog shown is printed as\n"
        "                        \"dialog KIND CAPTION BUTTON TEXT\", with \"default\" after\n"
        "                        it when no answer was given for it (it took its own);\n"
        "                        an answer no dialog took fails the run\n"
        "  --rows FILE           primary data as a list (for lists, heading lists, data\n"
        "                        grids and trees) from a CSV file (first line the\n"
        "                        column names) or a JSON file (.json: an array of\n"
        "                        objects, or of arrays after a first array of names);\n"
        "                        a column whose cells are all whole numbers is an\n"
        "                        integer column, all numbers a number column (as many\n"
        "                        decimal places as its cells are written with), any\n"
        "                        other a character column\n"
        "  --column NAME=KIND[,SUBTYPE[,LENGTH]]\n"
        "                        a variable of the form (KIND number, integer or\n"
        "                        character) whose column info a field bound to it\n"
        "                        by its data name (-443) gets; repeatable\n"
        "  --type TEXT           types the characters as keys\n"
        "  --focus               gives the field the focus\n"
        "  --disabled            disables the field\n"
        "  --snapshot FILE.png   writes a PNG of the field in its top window\n"
        "  --answer yes|no       how the message boxes a field opens are answered (such\n"
        "                        as \"Open the file ... with its program?\"): yes\n"
        "                        presses Yes (or OK), no presses No (or Cancel);\n"
        "                        default no. Each box is printed as\n"
        "                        \"box DESCRIPTION ANSWER\"\n"
        "  --help                this text\n"
        "\n"
        "Events are printed as \"event ID NAME\" with each parameter after it as\n"
        "NAME=VALUE, tab-separated (tabs, line breaks and backslashes in a value as\n"
        "\\t, \\n and \\\\).\n"
        "\n"
        "Numbers (ids, values, a column's length) are kept in 32 bits: one past\n"
        "-2147483648 to 2147483647 is refused, as is an empty name.\n"
        "\n"
        "Texts are UTF-8. Files are regular files of at most 16 MB (--rows) or 64 MB\n"
        "(--primary-file, --primary-png, --property-file); the snapshot is never one\n"
        "of them.\n"
        "\n"
        "Exit status: 0 done, 1 the library, object, method id, file, snapshot, a\n"
        "dialog answer or standard output failed, 2 a wrong command line (also an\n"
        "answer the dialog cannot take: copies 1 to 999, trays 0 to 32767).\n"
        "\n"
        "Example:\n"
        "  printf 'Customer,Qty\\nAnn,3\\nBo,12\\n' > orders.csv\n"
        "  vxcomphost --library pallisk --object \"Data Grid\" --size 240x100 \\\n"
        "             --rows orders.csv --snapshot grid.png\n");
}

namespace {

// A name or a value of the command line as a message shows it: on one line,
// nothing in it driving the terminal, an empty one as "".
std::string shown(const std::string& text)
{
    return vxhost::printableName(text);
}

// The range of a number the runtime keeps in 32 bits (a property's or a
// cell's value, an id, a column's length).
constexpr long long kLowestKept = INT32_MIN;
constexpr long long kHighestKept = INT32_MAX;

// A whole number in decimal digits (a sign allowed). One too large for
// 64 bits reads as the largest of its sign, which is out of every range
// the options check.
bool readWhole(const std::string& text, long long& value);

// "FROM to TO".
std::string rangeWords(long long lowest, long long highest)
{
    return std::to_string(lowest) + " to " + std::to_string(highest);
}

// NAME=KIND[,SUBTYPE[,LENGTH]]; answers why it is wrong, empty when taken.
std::string parseColumn(const std::string& look, Column& column)
{
    static const char form[] = "needs NAME=KIND[,SUBTYPE[,LENGTH]]";
    const size_t equals = look.find('=');
    if (equals == std::string::npos || equals == 0)
        return form;
    column.name = look.substr(0, equals);
    std::vector<std::string> parts;
    std::stringstream list(look.substr(equals + 1));
    for (std::string part; std::getline(list, part, ',');)
        parts.push_back(part);
    if (parts.empty() || parts.size() > 3)
        return form;
    if (parts[0] == "number")
        column.type = fftNumber;
    else if (parts[0] == "integer")
        column.type = fftInteger;
    else if (parts[0] == "character")
        column.type = fftCharacter;
    else
        return std::string(form) + " with KIND number, integer or character";
    long long subtype = 0;
    long long length = 0;
    if (parts.size() > 1 && !readWhole(parts[1], subtype))
        return form;
    if (parts.size() > 2 && !readWhole(parts[2], length))
        return form;
    if (subtype < 0 || subtype > UINT8_MAX)
        return "a subtype is " + rangeWords(0, UINT8_MAX);
    if (length < 0 || length > kHighestKept)
        return "a length is " + rangeWords(0, kHighestKept);
    column.subtype = static_cast<qbyte>(subtype);
    column.length = static_cast<qlong>(length);
    return {};
}

// A value of a property or of a method's argument: a whole number (decimal,
// 0x hexadecimal or 0 octal, as C writes them) is a number, kept in 32 bits;
// anything else is a text. Answers why a number does not fit, empty when
// the value is taken.
std::string parseValue(const std::string& text, PropertyValue& value)
{
    char* end = nullptr;
    errno = 0;
    const long long number = std::strtoll(text.c_str(), &end, 0);
    if (text.empty() || !end || *end != 0) {
        value = widen(text);
        return {};
    }
    if (errno == ERANGE || number < kLowestKept || number > kHighestKept)
        return "a number is " + rangeWords(kLowestKept, kHighestKept);
    value = static_cast<qlong>(number);
    return {};
}

// The largest width or height of a field, in pixels.
constexpr long long kLargestSide = 4000;
// Stored properties are numbered in 16 bits.
constexpr long long kLowestPropertyId = INT16_MIN;
constexpr long long kHighestPropertyId = INT16_MAX;

// A whole number in decimal digits (a sign allowed). One too large for
// 64 bits reads as the largest of its sign, which is out of every range
// the options check.
bool readWhole(const std::string& text, long long& value)
{
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+' && first + 1 != last && first[1] != '-')
        ++first;
    const auto [end, error] = std::from_chars(first, last, value);
    if (end != last || first == last)
        return false;
    if (error == std::errc::result_out_of_range)
        value = text[0] == '-' ? LLONG_MIN : LLONG_MAX;
    else if (error != std::errc())
        return false;
    return true;
}

// "WIDTHxHEIGHT" of two whole numbers.
bool readSize(const std::string& text, long long& width, long long& height)
{
    const size_t cross = text.find('x');
    return cross != std::string::npos && readWhole(text.substr(0, cross), width)
        && readWhole(text.substr(cross + 1), height);
}

} // namespace

int badCommandLine(const std::string& why)
{
    std::fprintf(stderr, "vxcomphost: %s\n%s", why.c_str(), vxhost::helpHint("vxcomphost").c_str());
    return vxhost::kExitBadCommandLine;
}

namespace {

// A call numbers its arguments in one byte.
constexpr size_t kMostArguments = 255;

// The handlers of the options that take a value: each takes the option's
// name and its value, and answers why the value is wrong (empty when it
// was taken).
std::string takeSize(Options& options, const std::string& option, const std::string& given)
{
    long long wide = 0;
    long long high = 0;
    if (!readSize(given, wide, high))
        return option + " needs WIDTHxHEIGHT, got " + shown(given);
    if (wide < 1 || high < 1 || wide > kLargestSide || high > kLargestSide)
        return option + " " + shown(given) + ": the width and the height are 1 to " + std::to_string(kLargestSide)
            + " pixels each";
    options.width = static_cast<int>(wide);
    options.height = static_cast<int>(high);
    return {};
}

// --property ID=VALUE, and --property-file ID=FILE, whose bytes are read
// once the command line is checked.
std::string takeProperty(Options& options, const std::string& option, const std::string& look)
{
    const bool file = option == "--property-file";
    const size_t equals = look.find('=');
    long long id = 0;
    if (equals == std::string::npos || !readWhole(look.substr(0, equals), id) || (file && equals + 1 == look.size()))
        return option + (file ? " needs ID=FILE, got " : " needs ID=VALUE, got ") + shown(look);
    if (id < kLowestPropertyId || id > kHighestPropertyId)
        return option + " " + shown(look) + ": a property id is " + rangeWords(kLowestPropertyId, kHighestPropertyId);
    if (!file) {
        PropertyValue value;
        if (std::string why = parseValue(look.substr(equals + 1), value); !why.empty())
            return option + " " + shown(look) + ": " + why;
        options.stored.emplace_back(static_cast<qshort>(id), std::move(value));
        return {};
    }
    options.stored.emplace_back(static_cast<qshort>(id), BinaryValue {});
    options.propertyFiles.emplace_back(options.stored.size() - 1, look.substr(equals + 1));
    return {};
}

// yes or no answers the boxes a field opens; KIND=... queues the answer of
// the next dialog of that kind.
std::string takeAnswer(Options& options, const std::string& option, const std::string& given)
{
    if (given == "yes" || given == "no") {
        options.answerYes = given == "yes";
        return {};
    }
    DialogAnswer answer;
    if (!parseAnswer(given, answer))
        return option
            + " needs yes, no or KIND=OK|Cancel[:TEXT] with KIND open, save, folder, job-setup or printer, got "
            + shown(given);
    if (const std::string problem = answerTextProblem(answer); !problem.empty())
        return option + " " + shown(given) + ": " + problem;
    options.answers.push_back(std::move(answer));
    return {};
}

std::string takeColumn(Options& options, const std::string& option, const std::string& given)
{
    Column column;
    if (const std::string why = parseColumn(given, column); !why.empty())
        return option + " " + (why.rfind("needs", 0) == 0 ? why + ", got " + shown(given) : shown(given) + ": " + why);
    options.columns.push_back(column);
    return {};
}

// Properties are read by ids of 32 bits.
std::string takeGet(Options& options, const std::string& option, const std::string& given)
{
    long long id = 0;
    if (!readWhole(given, id))
        return option + " needs a property id, got " + shown(given);
    if (id < kLowestKept || id > kHighestKept)
        return option + " " + shown(given) + ": a property id is " + rangeWords(kLowestKept, kHighestKept);
    options.reads.push_back(static_cast<qlong>(id));
    return {};
}

// Methods by ids of 32 bits; the runtime sends method N as -N, so the
// lowest 32-bit number, which has no negative, is no method's id.
std::string takeCall(Options& options, const std::string& option, const std::string& look)
{
    const size_t equals = look.find('=');
    const std::string idText = look.substr(0, equals);
    long long id = 0;
    if (!readWhole(idText, id))
        return option + " needs ID[=ARG,...], got " + shown(look);
    if (id < -kHighestKept || id > kHighestKept)
        return option + " " + shown(idText) + ": a method id is " + rangeWords(-kHighestKept, kHighestKept);
    std::vector<PropertyValue> arguments;
    if (equals != std::string::npos) {
        std::stringstream list(look.substr(equals + 1));
        for (std::string item; std::getline(list, item, ',');) {
            PropertyValue value;
            if (const std::string why = parseValue(item, value); !why.empty())
                return std::string(option)
                    .append(" ")
                    .append(shown(look))
                    .append(": argument ")
                    .append(std::to_string(arguments.size() + 1))
                    .append(" ")
                    .append(shown(item))
                    .append(": ")
                    .append(why);
            arguments.push_back(std::move(value));
        }
    }
    if (arguments.size() > kMostArguments)
        return option + " " + shown(idText) + " has " + std::to_string(arguments.size())
            + " arguments; a method takes at most " + std::to_string(kMostArguments);
    options.calls.emplace_back(static_cast<qlong>(id), std::move(arguments));
    return {};
}

// The options that name a file or an object: an empty name names none,
// and is refused rather than taken as the option left out.
std::string takeName(Options& options, const std::string& option, const std::string& given)
{
    if (given.empty())
        return option + (option == "--object" || option == "--library" ? " needs a name" : " needs a file name")
            + ", got \"\"";
    if (option == "--library") {
        options.library = given;
    } else if (option == "--object") {
        options.object = given;
    } else if (option == "--rows") {
        options.rowsFile = given;
    } else if (option == "--snapshot") {
        options.snapshot = given;
    } else {
        options.primaryFile = given;
        options.primaryPng = option == "--primary-png";
    }
    return {};
}

// An option of the command line: its name, whether a value follows it, and
// what it does (with the value, when one follows).
struct OptionRule {
    const char* name;
    bool takesValue;
    std::string (*take)(Options&, const std::string& option, const std::string& value);
};

using Given = const std::string&;
constexpr OptionRule kOptionRules[] = {
    { "--help", false,
        [](Options& o, Given, Given) {
            o.help = true;
            return std::string();
        } },
    { "-h", false,
        [](Options& o, Given, Given) {
            o.help = true;
            return std::string();
        } },
    { "--library", true, takeName },
    { "--object", true, takeName },
    { "--size", true, takeSize },
    { "--property", true, takeProperty },
    { "--property-file", true, takeProperty },
    { "--answer", true, takeAnswer },
    { "--primary", true,
        [](Options& o, Given, Given v) {
            o.primary = v;
            o.hasPrimary = true;
            return std::string();
        } },
    { "--rows", true, takeName },
    { "--column", true, takeColumn },
    { "--type", true,
        [](Options& o, Given, Given v) {
            o.typed = v;
            return std::string();
        } },
    { "--snapshot", true, takeName },
    { "--primary-file", true, takeName },
    { "--primary-png", true, takeName },
    { "--get", true, takeGet },
    { "--call", true, takeCall },
    { "--focus", false,
        [](Options& o, Given, Given) {
            o.focus = true;
            return std::string();
        } },
    { "--disabled", false,
        [](Options& o, Given, Given) {
            o.disabled = true;
            return std::string();
        } },
    { "--list-objects", false,
        [](Options& o, Given, Given) {
            o.listObjects = true;
            return std::string();
        } },
    { "--list-properties", false,
        [](Options& o, Given, Given) {
            o.listProperties = true;
            return std::string();
        } },
};

} // namespace

std::string readCommandLine(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc && !options.help; ++i) {
        const std::string arg = argv[i];
        const OptionRule* rule = nullptr;
        for (const OptionRule& candidate : kOptionRules)
            if (arg == candidate.name)
                rule = &candidate;
        if (!rule)
            return (arg.size() > 1 && arg[0] == '-' ? "unknown option " : "unexpected argument ") + shown(arg);
        if (rule->takesValue && i + 1 >= argc)
            return arg + " needs a value";
        const std::string value = rule->takesValue ? argv[++i] : "";
        if (std::string why = rule->take(options, arg, value); !why.empty())
            return why;
    }
    return {};
}

// What the options ask together; empty when they fit.
std::string checkOptions(const Options& options)
{
    if (options.object.empty() && !options.listObjects)
        return "--object is required (--list-objects lists them)";
    if (int(options.hasPrimary) + int(!options.rowsFile.empty()) + int(!options.primaryFile.empty()) > 1)
        return "--primary, --primary-file, --primary-png and --rows exclude each other";
    // The snapshot never replaces one of the files it is made from (also
    // through another path or a link).
    std::vector<std::string> inputs { options.rowsFile, options.primaryFile };
    for (const auto& [index, file] : options.propertyFiles)
        inputs.push_back(file);
    for (const std::string& input : inputs)
        if (!options.snapshot.empty() && !input.empty() && vxhost::sameFile(options.snapshot, input))
            return "the snapshot " + shown(options.snapshot) + " is the input " + shown(input) + ": give another file";
    // The loader takes bare names only (letters, digits, '_'), found beside
    // the runtime's libraries.
    bool bare = !options.library.empty() && options.library.size() <= 80;
    for (const char c : options.library)
        bare = bare && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
    if (!bare)
        return "--library takes a bare name such as wobrel (the library is looked for beside the runtime's "
               "libraries: the program's folder in a build, lib/ of an installed tree), not a path or a file name: "
            + shown(options.library);
    return {};
}

} // namespace comphost
