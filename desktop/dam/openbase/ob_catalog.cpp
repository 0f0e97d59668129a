/*
 * Builds the catalog queries for remote procedures and maps a parameter's type text to a constant;
 * its functions share no state.
 */
#include "ob_catalog.h"

#include "ob_literal.h"

#include <cerrno>
#include <cstdlib>

const char* obRpcProceduresCommand()
{
    return "select PROCEDURE_NAME from _SYS_PROCEDURES";
}

bool obRpcParametersCommand(const std::string& procedure, std::string& command)
{
    std::string literal;
    if (!obQuoteText(procedure, literal))
        return false;
    command = "select COLUMN_NAME, PARAM_INDEX, COLUMN_TYPE, TYPE_NAME, REMARKS from _SYS_PROCEDURE_PARAMS where "
              "PROCEDURE_NAME = "
        + literal + " order by PARAM_INDEX";
    return true;
}

qlong obPassTypeConstant(const std::string& columnType)
{
    if (columnType.empty())
        return 0;
    // strtol leaves errno alone on success, so an old value must go first. "3" gives 1193; "3x"
    // stops at the x and gives 0.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(columnType.c_str(), &end, 10);
    if (errno != 0 || !end || *end != '\0')
        return 0;
    return value == 1 ? 1191 : value == 3 ? 1193 : 0;
}
