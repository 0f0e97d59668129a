#pragma once

// The catalog queries of remote procedures on the server's system tables
// _SYS_PROCEDURES and _SYS_PROCEDURE_PARAMS, and the pass type of a
// procedure parameter.

#include "desktop/desktop_records.h"

#include <string>

// Every procedure's name (one column, PROCEDURE_NAME).
const char* obRpcProceduresCommand();
// The parameters of one procedure in their order: COLUMN_NAME, PARAM_INDEX,
// COLUMN_TYPE, TYPE_NAME, REMARKS. The name goes in as an escaped character
// literal; false (nothing to send) for a name that cannot be one.
bool obRpcParametersCommand(const std::string& procedure, std::string& command);
// The host constant of a parameter's pass type from its COLUMN_TYPE text:
// 1 gives 1191, 3 gives 1193, anything else (also a text that is not a
// whole number) 0.
qlong obPassTypeConstant(const std::string& columnType);
