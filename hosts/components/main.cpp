// vxcomphost: loads a component library through the runtime's loader,
// makes one field of it, applies stored properties and primary data, and
// prints the field's state table; optionally writes a PNG snapshot.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "component_host.h"
#include "tulbmain/qkey.h"

using namespace componenthost;

namespace {

void usage()
{
    std::printf(
        "usage: vxcomphost [options]\n"
        "  --library NAME        component library (default wobrel)\n"
        "  --object NAME         object name, for example \"Push Button\" (required)\n"
        "  --size WxH            field size (default 120x24)\n"
        "  --property ID=VALUE   stored property (a number or a text); repeatable\n"
        "  --primary TEXT        primary data as text\n"
        "  --column NAME=KIND[,SUBTYPE[,LENGTH]]\n"
        "                        a variable of the form (KIND number, integer or\n"
        "                        character) whose column info a field bound to it\n"
        "                        by its data name (-443) gets; repeatable\n"
        "  --type TEXT           types the characters as keys\n"
        "  --focus               gives the field the focus\n"
        "  --disabled            disables the field\n"
        "  --snapshot FILE.png   writes a PNG of the field in its top window\n"
        "  --help                this text\n"
        "Prints the data-change state, the primary data, the properties and the\n"
        "events raised, then the caret, captures, scroll bars, clipboard and beeps.\n");
}

struct Column {
    std::string name;
    ffttype type = fftCharacter;
    qbyte subtype = 0;
    qlong length = 0;
};

bool parseColumn(const std::string& look, Column& column)
{
    const size_t equals = look.find('=');
    if (equals == std::string::npos || equals == 0)
        return false;
    column.name = look.substr(0, equals);
    std::string kind = look.substr(equals + 1);
    int subtype = 0;
    long length = 0;
    const size_t comma = kind.find(',');
    if (comma != std::string::npos) {
        if (std::sscanf(kind.c_str() + comma + 1, "%d,%ld", &subtype, &length) < 1 || subtype < 0 || subtype > 255
            || length < 0)
            return false;
        kind.resize(comma);
    }
    if (kind == "number")
        column.type = fftNumber;
    else if (kind == "integer")
        column.type = fftInteger;
    else if (kind == "character")
        column.type = fftCharacter;
    else
        return false;
    column.subtype = static_cast<qbyte>(subtype);
    column.length = static_cast<qlong>(length);
    return true;
}

PropertyValue parseValue(const std::string& text)
{
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 0);
    if (!text.empty() && end && *end == 0)
        return static_cast<qlong>(number);
    return widen(text);
}

} // namespace

int main(int argc, char** argv)
{
    std::string library = "wobrel";
    std::string object;
    std::string primary;
    std::string snapshot;
    std::string typed;
    std::vector<Column> columns;
    bool hasPrimary = false;
    bool focus = false;
    bool disabled = false;
    int width = 120;
    int height = 24;
    std::vector<std::pair<qshort, PropertyValue>> stored;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help") {
            usage();
            return 0;
        } else if (arg == "--library" && hasValue) {
            library = argv[++i];
        } else if (arg == "--object" && hasValue) {
            object = argv[++i];
        } else if (arg == "--size" && hasValue) {
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) {
                std::fprintf(stderr, "vxcomphost: bad size %s\n", argv[i]);
                return 2;
            }
        } else if (arg == "--property" && hasValue) {
            const std::string look = argv[++i];
            const size_t equals = look.find('=');
            if (equals == std::string::npos) {
                std::fprintf(stderr, "vxcomphost: bad property %s\n", look.c_str());
                return 2;
            }
            stored.emplace_back(static_cast<qshort>(std::atoi(look.substr(0, equals).c_str())),
                parseValue(look.substr(equals + 1)));
        } else if (arg == "--primary" && hasValue) {
            primary = argv[++i];
            hasPrimary = true;
        } else if (arg == "--column" && hasValue) {
            Column column;
            if (!parseColumn(argv[++i], column)) {
                std::fprintf(stderr, "vxcomphost: bad column %s\n", argv[i]);
                return 2;
            }
            columns.push_back(column);
        } else if (arg == "--type" && hasValue) {
            typed = argv[++i];
        } else if (arg == "--snapshot" && hasValue) {
            snapshot = argv[++i];
        } else if (arg == "--focus") {
            focus = true;
        } else if (arg == "--disabled") {
            disabled = true;
        } else {
            std::fprintf(stderr, "vxcomphost: unknown option %s\n", arg.c_str());
            usage();
            return 2;
        }
    }
    if (object.empty()) {
        usage();
        return 2;
    }

    HostSession session(width + 20, height + 20);
    if (!session.ready()) {
        std::fprintf(stderr, "vxcomphost: no instance or window\n");
        return 1;
    }
    HostedField field(session, library, object, 1);
    for (auto& [id, value] : stored)
        field.storeProperty(id, value);
    for (const Column& column : columns)
        field.bindColumn(column.name, column.type, column.subtype, column.length);
    if (!field.create(10, 10, width, height)) {
        std::fprintf(stderr, "vxcomphost: %s has no object \"%s\"\n", library.c_str(), object.c_str());
        return 1;
    }
    // A field bound to a variable gets its value (empty without --primary)
    // with the column info.
    if (hasPrimary || !columns.empty())
        field.setPrimaryText(widen(primary));
    if (disabled)
        field.setEnabledState(false);
    if (focus)
        field.setFocus(true);
    for (const char c : typed)
        field.pressKey(qkey(static_cast<qulong>(static_cast<unsigned char>(c)), 0, 0, 0));
    session.pump();

    std::string value;
    const qlong state = field.fetchDataChange(value);
    std::printf("data change\t%ld\t%s\n", static_cast<long>(state), value.c_str());
    for (const auto& [id, property] : field.hostProperties())
        std::printf("property\t%d\t%s\n", id, describe(property).c_str());
    for (const RaisedEvent& event : field.events())
        std::printf("event\t%ld\t%s\n", static_cast<long>(event.id), event.name.c_str());
    for (const std::string& row : field.stateTables())
        std::printf("%s\n", row.c_str());
    if (!snapshot.empty()) {
        std::error_code ignored;
        const std::filesystem::path parent = std::filesystem::path(snapshot).parent_path();
        if (!parent.empty())
            std::filesystem::create_directories(parent, ignored);
    }
    if (!snapshot.empty() && !field.snapshot(snapshot)) {
        std::fprintf(stderr, "vxcomphost: cannot write %s\n", snapshot.c_str());
        return 1;
    }
    return 0;
}
