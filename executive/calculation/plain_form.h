#pragma once

// The plain-number form of a calculation. Most calculations in loops only
// add, subtract, multiply and divide local variables and number literals
// (a literal is converted once, when the form is made, by the evaluator's
// own conversion, so it is the integer or number the evaluator reads): such a
// stream is read once into a list of steps (kept per stream, keyed by its
// bytes) and run on a small stack of plain numbers, without the operand
// slots and the value library. Every step follows what the evaluator does
// with the same operands; whatever the form does not know (an operand that
// is no integer or number in its cell, a divisor of 0, too little room on
// the stack) sends the calculation to the evaluator, which reads it again
// from its start: the steps have no effect on anything outside themselves.
//
// Binary codes: 1 +, 2 -, 3 *, 4 /.
//
// A cell of a list held by a local variable, named by a notation path of
// the locals' group, a line and a column by number
// (~[60].[491].[41].(n).[41].(line).[41].(column), the line a local or a
// whole number), is an operand too when the cell holds an integer or a
// number: it is read where it lies in the list (ListCursor), as the path's
// value would be.

#include <cstdint>
#include <limits>
#include <vector>

#include "common/qtypes.h"
#include "tulbmain/fldval.h"
#include "tulbmain/list_cursor.h"
#include "tulbmain/numbers.h"
#include "values/command_record.h"

// Products and quotients are held within plus and minus this.
constexpr double kPlainLimit = 1e100;

enum class PlainStep : qbyte { Local, Constant, Binary, Negate, ListCell };

// A number on the plain stack: an integer, or a number with the subtype
// (its places) that the value library would give it. An integer keeps its
// value as a double too, and subtype 0, so that products, quotients and
// places need no test of the kind.
// Left without initial values: the stack is set up by each push. The
// subtype is held wider than its byte so that writing it cannot alias other
// memory (a byte store may, and would make the compiler read everything
// again after each step).
struct PlainNumber {
    double number;
    qlong integerValue;
    bool integer;
    qshort subtype;

    double value() const { return number; }
    qshort places() const { return static_cast<qshort>(subtype & kSubtypePlacesMask); }
    void setInteger(qlong x)
    {
        integer = true;
        integerValue = x;
        number = static_cast<double>(x);
        subtype = 0;
    }
    // As fldval::setNum stores the places.
    void setNumber(double x, qshort placesGiven)
    {
        integer = false;
        number = x;
        subtype = placesGiven == kSubtypeDefault ? static_cast<qshort>(kFloatingPlaces)
                                                 : static_cast<qshort>(placesGiven & kSubtypePlacesMask);
    }
    // The unary minus.
    void negate()
    {
        if (!integer)
            setNumber(-number, places());
        else if (integerValue == std::numeric_limits<qlong>::min())
            setNumber(2147483648.0, 0); // the negation does not fit an integer
        else
            setInteger(-integerValue);
    }
};

// The integer a number holds when it is a whole number within the integers'
// range (-0 gives 0): how a product or quotient stored into an integer local
// lands there.
inline bool wholeIntegerOf(double number, qlong& integer)
{
    if (!(number >= -2147483647.0 && number <= 2147483647.0))
        return false;
    const auto truncated = static_cast<qlong>(number);
    if (static_cast<double>(truncated) != number)
        return false;
    integer = truncated;
    return true;
}

struct PlainOp {
    PlainStep step = PlainStep::Constant;
    qshort code = 0; // Binary: 1 to 4
    qlong value = 0; // Local: the column; ListCell: the list local's column
    PlainNumber constant {}; // Constant: the literal's value
    // ListCell: the line (a local's column when lineIsLocal, else the
    // line's number) and the list's column.
    qlong line = 0;
    bool lineIsLocal = false;
    qshort listColumn = 0;
};

struct PlainForm {
    const qbyte* key = nullptr;
    qlong start = -1;
    std::vector<qbyte> bytes; // the stream's bytes when the form was made
    bool usable = false;
    std::vector<PlainOp> ops;
    qlong stop = 0;
    qshort peakDepth = 0; // the most slots the evaluator would stack
    // A literal with more than digits (a point, an exponent) reads through
    // the number separators: the form holds while they are the same.
    bool followsSeparators = false;
    qchar point = 0;
    qchar separator = 0;
    // How many runs of the form are under way. A local read by a run may
    // start an evaluation of its own (an initial value), whose stream can
    // fall on the same entry of the table: a running form is never
    // replaced, the other stream goes through the evaluator instead.
    mutable int running = 0;
};

// The path of a list cell that a plain form reads (above) at
// bytes[0..length), starting with "~"; consumed receives its length. False
// for any other path.
bool plainListCellPath(const qbyte* bytes, qlong length, qlong& consumed, PlainOp& op);

// The list a local's cell holds, or null.
lsttype* plainListOf(const fldval* cell);

// Reads integer and number cells of one list as plain numbers through a
// cursor, which moves only when the line changes. The first cell of each
// kind (integer, number, empty) in a column is read through the list's own
// value of it, whose type and subtype the later ones of that kind take when
// the cursor read the same value. Valid while the list does not change.
class PlainListReader {
public:
    explicit PlainListReader(lsttype& list);
    PlainListReader(const PlainListReader&) = delete;
    PlainListReader& operator=(const PlainListReader&) = delete;

    lsttype& list() const { return m_list; }
    // False when the line or column is not in the list, the list is a row,
    // or the cell holds anything but an integer or a number. Inline: loops
    // read a cell in each round, most of them from the row's record.
    bool read(qlong line, qshort column, PlainNumber& number)
    {
        if (line < 1 || line > m_rows || column < 1 || column > m_columns)
            return false;
        Shapes& shapes = m_shapes[static_cast<size_t>(column)];
        if (shapes.inPlace && readInPlace(line, column, shapes, number))
            return true;
        return readThroughCursor(line, column, shapes, number);
    }

private:
    struct Shape {
        bool known = false;
        bool integer = false;
        qshort subtype = 0;
    };
    struct Shapes {
        Shape integer;
        Shape number;
        Shape empty;
        bool inPlace = false; // the column's cells may be read from the records
    };

    // The cell of column in the line's record, read where it lies: true
    // when it is an integer, a number or empty and the column's shape of
    // that kind is known; false sends the read through the cursor.
    bool readInPlace(qlong line, qshort column, Shapes& shapes, PlainNumber& number);
    // The cell through the cursor (and the list's own value of it, whose
    // shape it learns).
    bool readThroughCursor(qlong line, qshort column, Shapes& shapes, PlainNumber& number);
    // The value of a cell of a kind whose shape is known.
    static void fromShape(const Shape& shape, CellRead kind, qlong integer, double value, PlainNumber& number);

    lsttype& m_list;
    ListCursor m_cursor;
    qlong m_rows = 0;
    qshort m_columns = 0;
    std::vector<Shapes> m_shapes; // per column
};

// Whether a form made under the number separators point and separator
// still reads its literals as the evaluator would now.
bool calcPlainSeparatorsHold(qchar point, qchar separator);

// The plain form of stream[start..), made on first use and kept while the
// stream's bytes stay the same; null when the stream has none.
const PlainForm* calcPlainFormOf(ByteSpan stream, qlong start);

// The steps of arithmetic() on plain numbers; false where the evaluator
// must decide (a divisor of 0).
inline bool plainArithmetic(qshort code, PlainNumber& left, const PlainNumber& right)
{
    double x = 0;
    switch (code) {
    case 1:
    case 2: {
        if (left.integer && right.integer) {
            const int64_t a = left.integerValue;
            const int64_t b = right.integerValue;
            const int64_t sum = code == 1 ? a + b : a - b;
            if (sum >= std::numeric_limits<qlong>::min() && sum <= std::numeric_limits<qlong>::max()) {
                left.setInteger(static_cast<qlong>(sum));
                return true;
            }
        }
        const qshort placesA = left.places();
        const qshort placesB = right.places();
        left.setNumber(
            code == 1 ? left.number + right.number : left.number - right.number, placesA > placesB ? placesA : placesB);
        return true;
    }
    case 3:
        x = left.number * right.number;
        break;
    default:
        if (right.number == 0)
            return false;
        x = left.number / right.number;
        break;
    }
    if (!(x <= kPlainLimit))
        x = kPlainLimit;
    if (!(x >= -kPlainLimit))
        x = -kPlainLimit;
    left.setNumber(x, kSubtypeDefault); // setNum's floating places
    return true;
}

// An integer or number cell as a plain number; an empty one counts as 0
// (with its places). False for anything else.
inline bool plainValueOf(const fldval& value, PlainNumber& number)
{
    const bool inCell = value.kind == kStoreInCell;
    if (!inCell && value.kind != kStoreEmpty)
        return false;
    if (value.type == fftInteger) {
        number.setInteger(inCell ? value.data.integer : 0);
        return true;
    }
    if (value.type != fftNumber)
        return false;
    number.integer = false;
    number.integerValue = 0;
    number.number = inCell ? value.data.number : 0.0;
    number.subtype = value.subtype;
    return true;
}
