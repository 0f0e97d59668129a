// Test support for the end-to-end tests of form fields: the application
// server peer serves one form (its connect opens it, every other request
// gets no rows), vxbrowser with the real plug-in plays a run script
// against it, and the run keeps the requests the peer decoded. Header only.

#pragma once

#include "appserver/app_server.h"
#include "appserver/form_application.h"
#include "browser_run.h"
#include "tulbmain/fldval.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace formrun {

namespace fs = std::filesystem;
using appserver::FormFieldLayout;
using appserver::FormLayout;
using appserver::ListCell;
using appserver::ListRow;
using namespace browserrun;

inline constexpr int32_t kEventClick = -5;
inline constexpr int32_t kBorderSunken = 2;

inline bool isInteger(const ListCell& cell, int32_t value)
{
    return cell.kind == ListCell::Kind::Integer && cell.integer == value;
}

// One run: the peer serves `form` (connect opens it, every other request
// gets no rows) and vxbrowser plays `script` against it.
struct FormRun {
    int status = -1;
    std::string err;
    fs::path folder;
    std::vector<appserver::LoggedRequest> requests;

    // The last value the client sent for variable `column` (its column
    // number among the form's variables) in a row 18.
    const ListCell* variable(int32_t column) const
    {
        const ListCell* found = nullptr;
        for (const auto& request : requests) {
            if (!request.list)
                continue;
            for (const auto& row : request.list->rows)
                if (row.size() >= 4 && isInteger(row[0], 18) && isInteger(row[2], column))
                    found = &row[3];
        }
        return found;
    }
};

// A Unicode server reads and writes its texts as UTF-8, and its page says
// so; any other server keeps 8-bit text.
inline FormRun runForm(const std::string& name, const FormLayout& form, const std::string& script,
    appserver::TextEncoding encoding = appserver::TextEncoding::EightBit)
{
    appserver::AppServer server;
    server.setTextEncoding(encoding);
    server.setDefaultResponder([&form, encoding](const appserver::LoggedRequest& request) {
        const uint16_t type = request.frame.messageType;
        if (type == 1 && request.list)
            return appserver::ScriptedResponse::rows(
                2, appserver::openFormRows(form, 5, 6, { "Liberation Sans" }), encoding);
        return appserver::ScriptedResponse::rows(static_cast<uint16_t>(type + 1), {}, encoding);
    });
    FormRun run;
    if (!server.start()) {
        run.err = server.lastError();
        return run;
    }
    run.folder = freshFolder(name);
    const fs::path scriptFile = run.folder / "script.txt";
    {
        std::ofstream file(scriptFile);
        file << script;
    }
    std::string out;
    std::vector<std::string> arguments
        = peerPageArguments(server.httpPort(), "wFields", scriptFile.string(), run.folder);
    if (encoding == appserver::TextEncoding::Unicode)
        arguments.insert(arguments.begin(), { "--param", "VodirEdirideRedude=1" });
    run.status = runBrowser(arguments, run.folder.parent_path() / (name + "_logs"), out, run.err);
    run.requests = server.requests();
    return run;
}

inline std::vector<std::pair<int32_t, ListCell>> entryLook()
{
    return { { -417, ListCell::of(1) }, { -416, ListCell::of(0x00FFFFFF) }, { -464, ListCell::of(0) },
        { -721, ListCell::of(0) } };
}

} // namespace formrun
