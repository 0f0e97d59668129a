#pragma once

// vxcomphost's command line: the options, read in order and checked
// together, the help text and the refusal of a wrong command line.

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "component_host.h"
#include "dialog_answers.h"
#include "tulbmain/extcomp.h"

namespace comphost {

using componenthost::BinaryValue;
using componenthost::PropertyValue;

struct Column {
    std::string name;
    ffttype type = fftCharacter;
    qbyte subtype = 0;
    qlong length = 0;
};

// What the command line asks for.
struct Options {
    std::string library = "wobrel";
    std::string object;
    std::string primary;
    bool hasPrimary = false;
    std::string snapshot;
    std::string typed;
    std::string rowsFile;
    std::string primaryFile;
    bool primaryPng = false;
    std::vector<qlong> reads;
    std::vector<std::pair<qlong, std::vector<PropertyValue>>> calls;
    std::vector<Column> columns;
    bool focus = false;
    bool disabled = false;
    bool listObjects = false;
    bool listProperties = false;
    bool help = false;
    // --answer yes: message boxes are answered Yes (or OK), else No.
    bool answerYes = false;
    int width = 120;
    int height = 24;
    std::vector<std::pair<qshort, PropertyValue>> stored;
    // The stored properties read from files: the index in `stored`, the file.
    std::vector<std::pair<size_t, std::string>> propertyFiles;
    std::vector<DialogAnswer> answers;
};

void usage(FILE* out);

// Reads the options in order up to --help; answers why the command line is
// wrong, empty when it is taken.
std::string readCommandLine(int argc, char** argv, Options& options);

// What the options ask together; empty when they fit.
std::string checkOptions(const Options& options);

// Prints why the command line is wrong and the line that points at --help;
// answers the exit status of a wrong command line.
int badCommandLine(const std::string& why);

} // namespace comphost
