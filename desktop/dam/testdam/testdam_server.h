#pragma once

// testdam's "server": a script file that says what each operation of the
// module answers. The session reads it at logon (the host name is its
// path). Lines, one command each ('#' starts a comment):
//
//   version <text>                  $version of the logged-on session
//   placeholder <text>              the bind placeholder (default "?")
//   transactions on|off             whether the server allows transactions
//   autobegin on|off                whether it begins transactions by itself
//   commitmode <0-2>, rollbackmode <0-2>
//   bindatprepare on|off            on: variables of phase 1 are set at
//                                   $prepare (off: at each execution)
//   typemap <row> <bind kind> <buffer kind> <element size>
//                                   a row of the session's type map,
//                                   changed at logon
//   fail <operation> [times]        the operation fails (every time, or the
//                                   next `times` calls); operations: logon,
//                                   logoff, placeholder, transactionmode,
//                                   commit, rollback, begin, prepare,
//                                   execute, fetch, clear, drop,
//                                   closeresults, tables, columns, indexes,
//                                   rpcprocedures, rpcparameters, rpc,
//                                   describeparameters, bindparameters,
//                                   rebindparameters,
//                                   putdata (each part of a large bind
//                                   value sent after the execution)
//   native <code> <text>            a native error of the failure or query
//                                   above (one line each, in order)
//   query <SQL text>                what executing exactly this text gives,
//     column <name> <type> [length [subtype]]  types: character, integer,
//                                   number, boolean, date, binary, and
//                                   structure: a type of the server's own
//                                   whose values it writes as structures of
//                                   `length` bytes (the cell's bytes, zeros
//                                   after them) into a buffer of the
//                                   module's own kind, whatever its size
//     row <cell>|<cell>|...         cells as text; NULL is a null value,
//                                   *<n>:<text> the text n times
//     rows <n>                      n rows made from the row number
//     affected <n>                  rows affected
//     fail                          executing the text fails
//   end
//
// A text without a query succeeds with no result columns. The catalog
// methods and remote procedure calls run the queries "$tables",
// "$columns <table>", "$indexes <table>", "$rpcprocedures",
// "$rpcparameters <procedure>" and "$rpc <procedure>".

#include "desktop/desktop_records.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

struct TestdamNativeError {
    qlong code = 0;
    std::string text;
};

struct TestdamColumn {
    std::string name;
    qlong type = 21;
    qshort subtype = 0;
    qlong length = 0;
};

using TestdamCell = std::optional<std::string>;

struct TestdamQuery {
    std::string text;
    std::vector<TestdamColumn> columns;
    std::vector<std::vector<TestdamCell>> rows;
    qlong affected = 0;
    bool fails = false;
    std::vector<TestdamNativeError> errors;
};

class TestdamServer {
public:
    // Reads a script; false with the line and the problem.
    bool load(const std::string& path, std::string& problem);

    // The query of an SQL text, or null.
    const TestdamQuery* query(const std::string& text) const;
    // Whether the operation fails this time (a limited failure counts
    // down); its native errors go to `errors`.
    bool fails(const std::string& operation, std::vector<TestdamNativeError>& errors);

    std::string version = "testdam server 1.0";
    std::string placeholder = "?";
    bool transactions = true;
    bool autoBegins = false;
    bool bindsAtPrepare = false;
    qlong commitMode = 2;
    qlong rollbackMode = 2;
    struct TypeMapRow {
        qlong row = 0;
        qlong bindKind = 0;
        qlong bufferKind = 0;
        qlong elementSize = 0;
    };
    std::vector<TypeMapRow> typeMapRows;

private:
    struct Failure {
        qlong remaining = -1; // -1: every time
        std::vector<TestdamNativeError> errors;
    };
    std::map<std::string, Failure> m_failures;
    std::vector<TestdamQuery> m_queries;
};
