// The list column bindings of the list functions: while totalOverLines
// evaluates its expression for a line, a variable bound to a column of the
// list reads that column of the line, and the hash variable f the line.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "calc_harness.h"
#include "calc_run.h"
#include "notation/list_rows.h"
#include "tulbmain/crb.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "values/method_frame.h"

namespace {

std::vector<qchar> chars(const std::string& text)
{
    return std::vector<qchar>(text.begin(), text.end());
}

// Three lines (10, 1), (20, 2), (30, 3); column 1 bound to local v1,
// column 2 to v2, column 3 (100 on every line) to nothing.
void setBoundList(fldval& value)
{
    auto* list = new lsttype(listOrdinary);
    for (int i = 0; i < 3; ++i)
        list->addCol(fftInteger, 0, 0, nullptr);
    for (qlong line = 1; line <= 3; ++line) {
        list->addRow();
        fldval cell;
        cell.setLong(static_cast<qlong>(line * 10));
        list->putColVal(line, 1, cell);
        cell.setLong(line);
        list->putColVal(line, 2, cell);
        cell.setLong(100);
        list->putColVal(line, 3, cell);
    }
    bindColumn(*list, 1, chars("v1"), false);
    bindColumn(*list, 2, chars("v2"), false);
    value.reset();
    value.setList(list, qtrue, qfalse);
}

struct TotalCase {
    const char* calculation;
    const char* total;
};

TEST(CalcLineBindings, TotalOverLinesReadsBoundColumnsOfEachLine)
{
    const TotalCase cases[] = {
        // The bound variable reads the column of the line being totalled.
        { "totalOverLines(L9, L1)", "60" },
        { "totalOverLines(L9, L1 * 2 + L2)", "126" },
        { "totalOverLines(L9, L1 * L2)", "140" },
        // A variable bound to no column reads itself on every line.
        { "totalOverLines(L9, L4)", "21" },
        // Outside the expression the variable is itself again.
        { "L1 + totalOverLines(L9, L1) + L1", "70" },
        // The current line of the list.
        { "totalOverLines(L9, #f)", "6" },
        { "totalOverLines(L9, #f * L1)", "140" },
        // Nested totals over the same list: the inner one binds its own
        // lines, the outer expression's lines come back after it.
        { "totalOverLines(L9, totalOverLines(L9, L1))", "180" },
        { "totalOverLines(L9, totalOverLines(L9, L2) * L2)", "36" },
        // A text operand of the line's value.
        { "totalOverLines(L9, concatenate(L1, '0'))", "600" },
    };
    for (const TotalCase& c : cases) {
        const std::string method = std::string("Calculate L3 as ") + c.calculation + "\nQuit method L3\n";
        MethodRun run(method, "IINIIIIIL");
        fldval value;
        value.setLong(5);
        run.setLocal(1, value);
        value.setLong(6);
        run.setLocal(2, value);
        value.setLong(7);
        run.setLocal(4, value);
        setBoundList(value);
        run.setLocal(9, value);
        run.run();
        EXPECT_EQ(run.resultText(), c.total) << c.calculation;
        EXPECT_TRUE(run.errors().empty()) << c.calculation;
        // The variables keep their own values.
        EXPECT_EQ(run.localText(1), "5") << c.calculation;
        EXPECT_EQ(run.localText(2), "6") << c.calculation;
    }
}

} // namespace
