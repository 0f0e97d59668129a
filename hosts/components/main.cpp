// vxcomphost: loads a component library through the runtime's loader,
// makes one field of it, applies stored properties and primary data, and
// prints the field's state table; optionally writes a PNG snapshot.
//
// The program's other files: command_line (the options and the help),
// input_files and rows_file (the files the options name), library_probe
// (what the library offers), dialog_answers (the boxes and dialogs a field
// opens) and field_report (what is printed of the field).

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "common/replacing_file.h"
#include "common/standard_output.h"
#include "component_host.h"
#include "dialog_answers.h"
#include "field_report.h"
#include "input_files.h"
#include "library_probe.h"
#include "rows_file.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "tulbmain/qkey.h"
#include "vx/modal_ui.h"
#include "vx/scripted_ui.h"
#include "vx/unfinished_files.h"
#include "vxhost/host_messages.h"

using namespace componenthost;
using namespace comphost;

namespace {

// Finds the object the options name among the library's, and prints the
// listings they ask for. The exit status when the run ends here (a listing
// done, an object that is not there), else none, with `definition` the
// object's.
std::optional<int> findObject(
    const Options& options, const std::vector<LibraryObject>& objects, const LibraryObject*& definition)
{
    definition = nullptr;
    for (const LibraryObject& candidate : objects)
        if (candidate.name == options.object)
            definition = &candidate;
    if (options.listObjects) {
        for (const LibraryObject& candidate : objects)
            std::printf("object\t%ld\t%s\n", static_cast<long>(candidate.id), escaped(candidate.name).c_str());
        if (objects.empty()) {
            std::fprintf(stderr, "vxcomphost: %s lists no objects: it offers no field to make\n",
                vxhost::printableName(options.library).c_str());
            return vxhost::kExitRunFailure;
        }
    }
    if (!options.object.empty() && !definition) {
        std::fprintf(stderr, "vxcomphost: %s has no object \"%s\"; its objects: %s\n",
            vxhost::printableName(options.library).c_str(), vxhost::printable(options.object).c_str(),
            objectNames(objects).c_str());
        return vxhost::kExitRunFailure;
    }
    if (options.listProperties && definition) {
        for (const auto& [id, name] : definition->properties)
            std::printf("property\t%ld\t%s\n", static_cast<long>(id), escaped(name).c_str());
        for (const auto& [id, name] : definition->methods)
            std::printf("method\t%ld\t%s\n", static_cast<long>(id), escaped(name).c_str());
        for (const auto& [id, name] : definition->events)
            std::printf("event\t%ld\t%s\n", static_cast<long>(id), escaped(name).c_str());
    }
    if (options.listObjects || options.listProperties)
        return vxhost::kExitSuccess;
    return std::nullopt;
}

// Methods are called by the ids the object lists; one it lacks is refused
// before the field is made, rather than sent to no effect. False, having
// said which, when a call names one.
bool callsAreListed(const Options& options, const LibraryObject& definition)
{
    for (const auto& call : options.calls) {
        const qlong id = call.first;
        const bool known = std::any_of(definition.methods.begin(), definition.methods.end(),
            [id](const std::pair<qlong, std::string>& method) { return method.first == id; });
        if (known)
            continue;
        std::string listed;
        for (const auto& [methodId, name] : definition.methods)
            listed += (listed.empty() ? "" : ", ") + std::to_string(methodId) + " " + vxhost::printable(name);
        std::fprintf(stderr, "vxcomphost: \"%s\" has no method %ld; %s\n", vxhost::printable(options.object).c_str(),
            static_cast<long>(id), listed.empty() ? "it has no methods" : ("its methods: " + listed).c_str());
        return false;
    }
    return true;
}

// Gives the made field what the options ask: primary data, the enabled
// state, the focus and typed keys.
void feedField(HostedField& field, const Options& options, const Rows& rows, const std::string& primaryBytes)
{
    // A field bound to a variable gets its value (empty without --primary)
    // with the column info.
    if (!options.rowsFile.empty()) {
        EXTqlist list = makeList(rows);
        EXTfldval value;
        value.setList(&list, qtrue);
        field.setPrimaryValue(value);
    } else if (!options.primaryFile.empty()) {
        field.setPrimaryBytes(primaryBytes, options.primaryPng);
    } else if (options.hasPrimary || !options.columns.empty()) {
        field.setPrimaryText(widen(options.primary));
    }
    if (options.disabled)
        field.setEnabledState(false);
    if (options.focus)
        field.setFocus(true);
    // The text is UTF-8: each character is one key, as a person types it.
    for (const char32_t c : widen(options.typed))
        field.pressKey(qkey(static_cast<qulong>(c), 0, 0, 0));
}

// Makes the field, gives it what the options ask and prints what it did;
// answers the exit status.
int runField(HostSession& session, const Options& options, const Rows& rows, const std::string& primaryBytes,
    BoxAnswers& boxAnswers)
{
    // The dialogs the field opens take these answers in order; the log of
    // what was shown starts empty.
    vxScriptClearAnswers(0);
    vxScriptedUiLogClear();
    for (const DialogAnswer& answer : options.answers)
        vxScriptAnswer(
            answer.kind, answer.button, answer.text.empty() ? nullptr : reinterpret_cast<LPCWSTR>(answer.text.c_str()));
    vxModalSetHost(answerBox, &boxAnswers);
    HostedField field(session, options.library, options.object, 1);
    for (const auto& [id, value] : options.stored)
        field.storeProperty(id, value);
    for (const Column& column : options.columns)
        field.bindColumn(column.name, column.type, column.subtype, column.length);
    if (!field.create(10, 10, options.width, options.height)) {
        std::fprintf(
            stderr, "vxcomphost: the field of \"%s\" could not be made\n", vxhost::printable(options.object).c_str());
        return vxhost::kExitRunFailure;
    }
    feedField(field, options, rows, primaryBytes);
    session.pump();
    int status = vxhost::kExitSuccess;
    if (!printState(field, options))
        status = vxhost::kExitRunFailure;
    if (!reportDialogs(options.answers))
        status = vxhost::kExitRunFailure;
    vxScriptClearAnswers(0);
    if (!options.snapshot.empty()) {
        // Written where it is asked to go: a folder that is not there is
        // reported, not made.
        errno = 0;
        if (!field.snapshot(options.snapshot)) {
            std::fprintf(stderr, "vxcomphost: cannot write the snapshot %s: %s\n",
                vxhost::printableName(options.snapshot).c_str(), vxhost::errnoWords(errno ? errno : EIO).c_str());
            status = vxhost::kExitRunFailure;
        }
    }
    field.destroyField();
    vxModalSetHost(nullptr, nullptr);
    return status;
}

int run(int argc, char** argv)
{
    // A signal that ends the run while the snapshot is written leaves no
    // unfinished picture beside it.
    vxfile::removeUnfinishedFilesOnEndingSignals(vxRemoveUnfinishedFiles);
    Options options;
    if (const std::string why = readCommandLine(argc, argv, options); !why.empty())
        return badCommandLine(why);
    if (options.help) {
        usage(stdout);
        return vxhost::kExitSuccess;
    }
    if (const std::string why = checkOptions(options); !why.empty())
        return badCommandLine(why);
    Rows rows;
    std::string primaryBytes;
    if (!readInputs(options, rows, primaryBytes))
        return vxhost::kExitRunFailure;
    HostSession session(options.width + 20, options.height + 20);
    if (!session.ready()) {
        std::fprintf(stderr, "vxcomphost: no instance or window\n");
        return vxhost::kExitRunFailure;
    }
    LibraryProbe probe;
    std::string error;
    if (!probe.open(options.library, error)) {
        std::fprintf(stderr, "vxcomphost: %s\n", error.c_str());
        return vxhost::kExitRunFailure;
    }
    const std::vector<LibraryObject> objects = probe.objects();
    const LibraryObject* definition = nullptr;
    if (const std::optional<int> ended = findObject(options, objects, definition))
        return *ended;
    if (!callsAreListed(options, *definition))
        return vxhost::kExitRunFailure;
    // The boxes' answers stay with the program to its end: a box may open
    // while the field and the session go.
    BoxAnswers boxAnswers;
    boxAnswers.yes = options.answerYes;
    return runField(session, options, rows, primaryBytes, boxAnswers);
}

} // namespace

int main(int argc, char** argv)
{
    vxfile::holdClosedStandardOutput();
    return vxhost::finishOutput("vxcomphost", run(argc, argv));
}
