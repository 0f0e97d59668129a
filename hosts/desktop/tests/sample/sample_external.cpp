// A desktop external built with the SDK, for the runtime stand-in's tests:
// it answers the table messages from its resources, keeps one object per
// host object in the registry, draws into its window and exercises the SDK
// through a set of methods.

#include "desktop/list_cursor.h"
#include "desktop/sdk.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

// Method 5001 places this id in eci->mCompId to ask for a new object. The tables below spell 2000
// out again, so changing it here means changing kObjects and the answer to ECM_GETCOMPID as well.
constexpr qlong kGadget = 2000;
// The ids that property() compares with firstId(). Each one is also the first field of its row in
// kProperties, which is how a property announced there reaches its branch.
constexpr qlong kPropertyText = 4000;
constexpr qlong kPropertyColour = 4001;
constexpr qlong kClickEvent = 7000;

// One object per registry key. ECM_OBJCONSTRUCT creates it and hands the pointer to the SDK
// registry; ECM_OBJDESTRUCT takes it back out and deletes it. gadgetsByWindow holds a second
// pointer that owns nothing.
struct Gadget {
    str255 text;
    qlong colour = 0x0000FF;
    // Raised by the mouse message in sampleProc and read back by method 5014, which answers -1
    // instead when no object has the key.
    qlong clicks = 0;
};

// A flat array read in groups of four numbers, one group per object. Its twelve numbers make three
// groups, which is the count given to ECOreturnObjects, so a new object needs four more numbers
// and a higher count there.
const qlong kObjects[] = {
    2000,
    2000,
    0,
    10,
    2001,
    2001,
    0,
    10,
    2002,
    2002,
    0,
    11,
};

// sampleProc passes the row count, 2, as a plain number, so a row added here stays unannounced
// until that number is raised too.
const ECOproperty kProperties[] = {
    { kPropertyText, 4000, kFftCharacter, 0, 0, 0, 0 },
    { kPropertyColour, 4001, kFftInteger, 0, 0, 0, 0 },
};

const ECOmethodParam kDoubleParams[] = { { 5100, kFftInteger, 0, 0 } };
// The methods announced for ECM_GETMETHODNAME, three rows to match the count passed there.
// methodCall answers many more ids than these, so the table is not a list of what can be called.
// Only 5002 announces a parameter, through kDoubleParams.
const ECOmethodEvent kMethods[] = {
    { 5000, 5000, kFftInteger, 0, nullptr, 0, 0 },
    { 5002, 5002, kFftInteger, 1, kDoubleParams, 0, 0 },
    { 5014, 5014, kFftInteger, 0, nullptr, 0, 0 },
};

// Objects by their window, for the window messages.
std::map<void*, Gadget*>& gadgetsByWindow()
{
    // Built on first use and shared by all window messages. An entry is added when an object with
    // a window is constructed and must be erased before the object is deleted, or a later paint
    // would use a dangling pointer.
    static std::map<void*, Gadget*> gadgets;
    return gadgets;
}

Gadget* gadgetOfWindow(void* window)
{
    // Uses find rather than indexing, which would insert a null entry for every unknown window.
    // Callers take a null result as a sign to leave the message to the default procedure.
    auto it = gadgetsByWindow().find(window);
    return it == gadgetsByWindow().end() ? nullptr : it->second;
}

qlong firstId(EXTCompInfo* eci)
{
    // The id of the method or property being addressed travels in the first parameter record.
    // Without a record the answer is 0, which matches no case in methodCall and no property.
    return eci->mParamFirst ? eci->mParamFirst->mId : 0;
}

// Wraps the host's value of the parameter with that number, counted from 1. The wrapper is
// allocated here and belongs to the caller, who must delete it; null means the call did not pass
// that parameter.
EXTfldval* parameter(EXTCompInfo* eci, qlong number)
{
    tag_EXTParamInfo* p = ECOfindParamNum(eci, number);
    return p ? new EXTfldval(static_cast<fldval*>(p->mValue)) : nullptr;
}

void returnLong(EXTCompInfo* eci, qlong n)
{
    EXTfldval result;
    result.setLong(n);
    ECOaddParam(eci, &result);
}

void returnText(EXTCompInfo* eci, strxxx& text)
{
    EXTfldval result;
    result.setChar(text, 255);
    ECOaddParam(eci, &result);
}

// Writes two lower-case digits per byte, high half first, so the bytes 0A FF become 0aff. A length
// of 0 gives an empty text.
std::string hexOf(const qbyte* bytes, qlong length)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (qlong i = 0; i < length; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::string shownDate(const datestamp& date)
{
    char text[64];
    // Fields are printed without leading zeros and the four presence flags follow the slash. With
    // every flag 1, 9 March 2024 at 14:05:07.50 reads d2024-3-9 14:5:7.50/1111.
    std::snprintf(text, sizeof text, "d%d-%d-%d %d:%d:%d.%d/%d%d%d%d", date.year, date.month, date.day, date.hour,
        date.minute, date.second, date.hundredths, date.hasDate, date.hasTime, date.hasSeconds, date.hasHundredths);
    return text;
}

// A value as $cells shows it: a letter for its kind, then its value.
std::string shownValue(EXTfldval& value)
{
    // Null is tested before the type is looked at, so a null shows the same way whatever type it
    // carries.
    if (value.isNull())
        return "null";
    ffttype type = 0;
    qshort subtype = 0;
    value.getType(type, &subtype);
    switch (type) {
    case kFftInteger:
    case kFftSequence:
    case 35: // a constant
        return "i" + std::to_string(value.getLong());
    case kFftNumber: {
        double n = 0;
        qshort places = 0;
        value.getNum(n, places);
        char text[40];
        // Seventeen significant digits are enough to tell any two doubles apart, so 0.1 shows as
        // n0.10000000000000001. listCells uses the same format on its cursor path, which keeps the
        // output of both paths comparable.
        std::snprintf(text, sizeof text, "n%.17g", n);
        return text;
    }
    case kFftBoolean:
        return "b" + std::to_string(value.getBool());
    case 23: { // a date
        datestamp date {};
        value.getDate(date, subtype);
        return shownDate(date);
    }
    case kFftCharacter: {
        const qlong length = value.getCharLen();
        // The buffer is sized from the reported length, with a negative length treated as 0, and
        // getChar is called only when there is something to read.
        std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
        qlong got = 0;
        if (length > 0)
            value.getChar(length, text.data(), got);
        // A count that is negative or larger than the buffer is not believed: the text then
        // becomes empty rather than exposing filler bytes or growing.
        text.resize(static_cast<size_t>(got > 0 && got <= length ? got : 0));
        return "t" + text;
    }
    case 27: // a picture
    case kFftBinary: {
        const qlong length = value.getBinLen();
        std::string bytes(static_cast<size_t>(length > 0 ? length : 0), '\0');
        qlong got = 0;
        if (length > 0)
            value.getBinary(length, reinterpret_cast<qbyte*>(bytes.data()), got);
        // The same check as for characters, so only bytes that were really delivered reach hexOf.
        bytes.resize(static_cast<size_t>(got > 0 && got <= length ? got : 0));
        return "x" + hexOf(reinterpret_cast<const qbyte*>(bytes.data()), static_cast<qlong>(bytes.size()));
    }
    case kFftList:
    case 31: { // a row
        // getList hands back a wrapper that has to be deleted here. Only the row count is shown,
        // as l3 for three rows, and l-1 when the value yields no list.
        EXTqlist* list = value.getList(0);
        const qlong rows = list ? list->rowCnt() : -1;
        delete list;
        return "l" + std::to_string(rows);
    }
    default:
        return "?" + std::to_string(type);
    }
}

// $cells(lList, bCursor): every cell of the list, row by row, then what
// reading the row past the end gives; read through the list cursor when
// bCursor is true, else cell by cell through values.
std::string listCells(EXTqlist& list, bool throughCursor)
{
    // Columns are parted by a bar and each row ends with a line break. A single row holding the
    // integers 1 and 2 gives i1|i2, a line break, then end. Both paths build this same form so
    // that their results can be compared.
    std::string out;
    const qlong rows = list.rowCnt();
    const qshort columns = list.colCnt();
    if (!throughCursor) {
        for (qlong row = 1; row <= rows; ++row) {
            for (qshort column = 1; column <= columns; ++column) {
                // The wrapper starts without a value and getColValRef points it at the cell. A new
                // one per cell means nothing of the previous cell can show through when a read
                // fails.
                EXTfldval cell(nullptr, false);
                out += list.getColValRef(row, column, cell, 0) ? shownValue(cell) : "none";
                out += column < columns ? "|" : "\n";
            }
        }
        EXTfldval past(nullptr, false);
        // Row and column numbers start at 1, so rows + 1 is the first row that should not exist. A
        // list without rows yields just this last word.
        out += list.getColValRef(rows + 1, 1, past, 0) ? "past row" : "end";
        return out;
    }
    EXTlistCursor cursor(list);
    for (qlong row = 1; row <= rows; ++row) {
        // The cursor has to stand on a row before its columns can be read. If it cannot get there,
        // the rows gathered so far are returned with the failure named after them.
        if (!cursor.seek(row))
            return out + "seek failed";
        for (qshort column = 1; column <= columns; ++column) {
            qlong length = 0;
            const qbyte* bytes = nullptr;
            // read() tells what kind of cell this is, and that kind decides which accessor of the
            // cursor may be used for the column.
            switch (cursor.read(column)) {
            case CellRead::Empty: {
                // An empty value of the column's type.
                ffttype type = 0;
                qshort subtype = 0;
                // The cursor reports only that the cell is empty, so an empty value of the
                // column's own type is built and shown. An empty integer thus prints in the
                // integer form, as it would through a value.
                list.getColType(column, type, subtype);
                EXTfldval empty;
                empty.setEmpty(type, subtype);
                out += shownValue(empty);
                break;
            }
            case CellRead::Null:
                out += "null";
                break;
            case CellRead::Integer:
                out += "i" + std::to_string(cursor.integer(column));
                break;
            case CellRead::Number: {
                char text[40];
                std::snprintf(text, sizeof text, "n%.17g", cursor.number(column));
                out += text;
                break;
            }
            case CellRead::Boolean:
                // Booleans come out of the cursor through its integer accessor; only the letter in
                // front differs.
                out += "b" + std::to_string(cursor.integer(column));
                break;
            case CellRead::Date:
                out += shownDate(cursor.date(column));
                break;
            case CellRead::Text:
                // Bytes below 0x80 are the same in either encoding; any
                // other text is read through the list.
                bytes = cursor.bytes(column, length);
                // A length of 0 passes this test and gives a bare t. A single byte of 0x80 or
                // above sends the whole cell to the branch below, not just that character.
                if (std::all_of(bytes, bytes + length, [](qbyte b) { return b < 0x80; })) {
                    out += "t" + std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
                    break;
                }
                [[fallthrough]];
            case CellRead::Other: {
                EXTfldval cell(nullptr, false);
                out += cursor.cell(column, cell) ? shownValue(cell) : "none";
                break;
            }
            case CellRead::Binary:
                bytes = cursor.bytes(column, length);
                out += "x" + hexOf(bytes, length);
                break;
            }
            out += column < columns ? "|" : "\n";
        }
    }
    // The closing probe matches the one on the other path, so a cursor that runs past the last row
    // shows up as a difference in the text.
    out += cursor.seek(rows + 1) ? "past row" : "end";
    return out;
}

// Runs the method named by firstId() and returns 1, or 0 for an unknown id. The first two
// parameters are wrapped before the switch and deleted after it, so a case must leave with break;
// a return inside the switch would leak both.
qlong methodCall(void* window, EXTCompInfo* eci, qlong key)
{
    EXTfldval* first = parameter(eci, 1);
    EXTfldval* second = parameter(eci, 2);
    qlong answer = 1;
    switch (firstId(eci)) {
    case 5000: // $paramcount
        returnLong(eci, ECOgetParamCount(eci));
        break;
    case 5001: { // $newobject: the object exists as soon as the key returns
        const qlong saved = eci->mCompId;
        // The instance call reads its class from the shared call record, so mCompId is changed
        // just for that call and restored before the result is added.
        eci->mCompId = kGadget;
        const qlong newKey = ECOgetInstance(nullptr, eci, 0);
        eci->mCompId = saved;
        // A key alone is not enough: the object must already be in the registry under it, which
        // means the construct message ran during the call above. Otherwise the answer is -1.
        returnLong(eci, newKey && ECOfindObject(eci->mInstanceKey, newKey) ? newKey : -1);
        break;
    }
    case 5002: // $double(&iNumber)
        if (first) {
            // Works on the caller's own value, so 21 becomes 42 in place. The change then has to
            // be flagged for parameter 1; no separate result is added.
            first->setLong(first->getLong() * 2);
            ECOsetParameterChanged(eci, 1);
        }
        break;
    case 5003: // $fontindex(vFont)
        returnLong(eci, first ? ECOgetFontIndex(window, *first) : 0);
        break;
    case 5004: { // $separators
        str15 text;
        for (int i = 0; i < 4; ++i)
            text.concat(ECOglobals().separators[i]);
        returnText(eci, text);
        break;
    }
    case 5005: { // $upper(cText)
        str255 text;
        if (first)
            first->getChar(text, 0);
        text.convcase(1);
        returnText(eci, text);
        break;
    }
    case 5006: { // $trace(cLine)
        str255 line;
        if (first)
            first->getChar(line, 0);
        ECOaddTraceLine(&line);
        break;
    }
    case 5007: { // $error(iCode, cText)
        str255 text;
        if (second)
            second->getChar(text, 0);
        ECOsetError(first ? first->getLong() : 0, &text);
        break;
    }
    case 5008: { // $loadstring(iId) into a str15
        str15 text;
        RESloadString(ECOglobals().moduleInstance, first ? first->getLong() : 0, text);
        returnText(eci, text);
        break;
    }
    case 5009: { // $javacall(cMethod): a call through the Java table
        str255 name;
        if (first)
            first->getChar(name, 0);
        EXTfldval result;
        qlong error = 0;
        const qlong code = JcallJavaMethod4(JgetHostSession(), 1, name, nullptr, &result, &error, 0);
        returnLong(eci, code);
        break;
    }
    case 5010: // $isdesign
        returnLong(eci, ECOisDesign(window) ? 1 : 0);
        break;
    case 5011: { // $nolist: a wrapper without a list never calls the host
        // Asks for the row count and for a new row on a wrapper that holds no list. The two
        // answers go back joined by a comma, in that order.
        EXTqlist none;
        str15 text;
        stri(none.rowCnt(), text);
        text.concat(',');
        str15 inserted;
        stri(none.insertRow(), inserted);
        text.concat(inserted);
        returnText(eci, text);
        break;
    }
    case 5012: { // $cellref(iForUpdate[, iColumnType[, bReload]]): writes 9 through a cell reference
        EXTqlist list(kListTypeOrdinary);
        str15 name("n");
        // The column type may be chosen by the caller and is integer when the second parameter is
        // missing.
        const qlong columnType = second ? second->getLong() : kFftInteger;
        list.addCol(static_cast<ffttype>(columnType), 0, 0, &name);
        const qlong row = list.insertRow();
        const qlong otherRow = list.insertRow();
        {
            // Writes 5 first. The surrounding block ends this reference before the next one to the
            // same cell is taken, so the two never overlap.
            EXTfldval cell(nullptr, false);
            if (list.getColValRef(row, 1, cell, 1))
                cell.setLong(5);
        }
        {
            EXTfldval cell(nullptr, false);
            // The caller's first parameter becomes the last argument of getColValRef here. For an
            // integer column, a final answer of 9 means this write reached the list, while 5 means
            // the earlier value is still there.
            if (list.getColValRef(row, 1, cell, first ? static_cast<qbyte>(first->getLong()) : 0))
                cell.setLong(9);
        }
        // A third parameter is used only by this method, so it is fetched and deleted here and not
        // with the two shared ones.
        EXTfldval* reload = parameter(eci, 3);
        if (reload && reload->getLong()) {
            // Another row read first: the row is read back from the list.
            EXTfldval other;
            list.getColVal(otherRow, 1, kFftInteger, 0, other);
        }
        delete reload;
        EXTfldval read;
        list.getColVal(row, 1, kFftInteger, 0, read);
        returnLong(eci, read.getLong());
        break;
    }
    case 5013: { // $evalref(cCalculation): evaluated by reference
        str255 text;
        if (first)
            first->getChar(text, 0);
        EXTfldval calculation;
        calculation.setCalculation(0, 1, text.cstring(), text.length(), 0, 0);
        EXTfldval result(nullptr, false);
        str255 evaluated;
        // The text is filled only when the evaluation succeeds; a failed one therefore answers an
        // empty text, just like a calculation whose result is empty.
        if (calculation.evalCalculation(result, eci->mCalcContext, nullptr, 1))
            result.getChar(evaluated, 0);
        returnText(eci, evaluated);
        break;
    }
    case 5014: { // $clicks
        auto* gadget = static_cast<Gadget*>(ECOfindObject(eci->mInstanceKey, key));
        returnLong(eci, gadget ? gadget->clicks : -1);
        break;
    }
    case 5016: { // $filetest(cName): create, write, truncate and delete in the host folder
        str255 path;
        void* file = FILEnew();
        FILEgetHostFolder(file, &path);
        str255 name;
        if (first)
            first->getChar(name, 0);
        // The name is joined straight onto the folder text, and nothing is put between them here.
        path.concat(name);
        str80 report;
        const qbyte bytes[] = { 'a', 'b', 'c' };
        // The write is tried only after the file was created, and both must return 0. The report
        // then opens with the file size, or with -1 if either step failed.
        const bool made = FILEcreate(file, &path, 1) == 0 && FILEwrite(file, bytes, 0, 3) == 0;
        str15 number;
        stri(made ? FILEgetSize(file) : -1, number);
        report.concat(number);
        report.concat(',');
        qbyte back[3] = {};
        // Reads two bytes starting at offset 1 of abc, so the first byte back must be b. This
        // tells a read that honours its offset from one that starts at the beginning.
        stri(FILEread(file, back, 1, 2) == 0 && back[0] == 'b' ? 1 : 0, number);
        report.concat(number);
        report.concat(',');
        FILEtruncate(file);
        stri(FILEgetSize(file), number);
        report.concat(number);
        report.concat(',');
        // The file is closed before the checks by path and the deletion. The file object itself is
        // released only at the end. The last two figures of the report are the existence checks
        // before and after FILEdelete.
        FILEclose(file);
        stri(FILEexists(&path, 0), number);
        report.concat(number);
        FILEdelete(&path);
        report.concat(',');
        stri(FILEexists(&path, 0), number);
        report.concat(number);
        FILEdispose(file);
        returnText(eci, report);
        break;
    }
    case 5017: { // $flatten: a list through a byte image and back
        EXTqlist list(kListTypeOrdinary);
        str15 name("c");
        list.addCol(kFftInteger, 0, 0, &name);
        for (qlong i = 1; i <= 2; ++i) {
            EXTfldval cell(nullptr, false);
            // The row is inserted inside the argument, so each pass writes to its own new row: 10
            // into row 1 and 20 into row 2.
            if (list.getColValRef(list.insertRow(), 1, cell, 1))
                cell.setLong(i * 10);
        }
        void* image = FLATnew();
        FLATfromList(image, 1, list.getLstPtr());
        const qlong size = FLATgetSize(image);
        // Stays -1 unless the image has a size and the rebuilt list has two rows. Row 2 then gives
        // 20, which shows that both order and content survived.
        qlong answer10 = -1;
        {
            // The list built from the image lives as long as the image.
            EXTqlist copy(static_cast<lsttype*>(FLATtoList(image, 1, 1)));
            EXTfldval cell;
            copy.getColVal(2, 1, kFftInteger, 0, cell);
            if (size > 0 && copy.rowCnt() == 2)
                answer10 = cell.getLong();
        }
        // Comes after the inner block has destroyed the wrapper, because the list it refers to
        // lives inside the image.
        FLATdispose(image);
        returnLong(eci, answer10);
        break;
    }
    case 5018: { // $bool(iFlag): host booleans cross as 2 (true) and 1 (false)
        EXTfldval value;
        // A missing parameter counts as false and is stored as 1. The number read back from the
        // value is what the caller gets.
        value.setBool(first && first->getLong() ? 2 : 1);
        str15 text;
        value.getChar(text, 0);
        stri(value.getBool(), text);
        returnLong(eci, value.getBool());
        break;
    }
    case 5019: { // $sort: rows (b,2) (a,9) (b,1) by column 1 up, column 2 down
        EXTqlist list(kListTypeOrdinary);
        str15 letter("l"), digit("d");
        list.addCol(kFftCharacter, 0, 10, &letter);
        list.addCol(kFftInteger, 0, 0, &digit);
        const char* letters = "bab";
        const qlong digits[] = { 2, 9, 1 };
        for (int i = 0; i < 3; ++i) {
            const qlong row = list.insertRow();
            EXTfldval cell(nullptr, false);
            // One wrapper serves both columns: each getColValRef points it at another cell, so a
            // column must be written before the next reference is taken.
            if (list.getColValRef(row, 1, cell, 1)) {
                str15 text(static_cast<qbyte>(letters[i]));
                cell.setChar(text, 255);
            }
            if (list.getColValRef(row, 2, cell, 1))
                cell.setLong(digits[i]);
        }
        const qbyte sortKeys[] = { 2, 0, 1, 0, 0, 0, 2, 0, 1, 0 };
        str80 report;
        // In the order named above, the three rows read a9b2b1 once sorted. If the sort is
        // refused, the report stays empty.
        if (list.sort(sortKeys)) {
            for (qlong row = 1; row <= list.rowCnt(); ++row) {
                EXTfldval a, b;
                list.getColVal(row, 1, kFftCharacter, 0, a);
                list.getColVal(row, 2, kFftCharacter, 0, b);
                str15 text;
                a.getChar(text, 0);
                report.concat(text);
                b.getChar(text, 0);
                report.concat(text);
            }
        }
        returnText(eci, report);
        break;
    }
    case 5020: { // $insertcol: a column inserted before column 1 of (a, b)
        EXTqlist list(kListTypeOrdinary);
        str15 a("a"), b("b"), z("z");
        list.addCol(kFftInteger, 0, 0, &a);
        list.addCol(kFftInteger, 0, 0, &b);
        const qlong row = list.insertRow();
        EXTfldval cell(nullptr, false);
        if (list.getColValRef(row, 1, cell, 1))
            cell.setLong(1);
        if (list.getColValRef(row, 2, cell, 1))
            cell.setLong(2);
        str80 report;
        // The report starts with what insertCol returned, then gives name and value for each
        // column from left to right. The old cells must still read a1 and b2 behind the new column
        // z, which proves that values moved with their columns.
        stri(list.insertCol(1, kFftInteger, 0, 0, 0, &z), report);
        for (qshort column = 1; column <= list.colCnt(); ++column) {
            str15 name;
            list.getCol(column, name);
            report.concat(name);
            EXTfldval value;
            list.getColVal(row, column, kFftInteger, 0, value);
            str15 number;
            stri(value.getLong(), number);
            report.concat(number);
        }
        returnText(eci, report);
        break;
    }
    case 5021: { // $handle(vValue): the value's characters (4 bytes each) read through its memory record, "|",
                 // then the value read again after its first character was made upper case through the record
        str255 text;
        if (first) {
            qHandleInfo* record = first->getHandle(0);
            // At least one whole character must be present, since the first four bytes are both
            // read and written back below.
            if (record && record->data && record->len >= 4) {
                qbyte narrow[255] = {};
                qlong count = 0;
                // Stops at the last complete group of four bytes or at 255 characters, the size of
                // narrow. A record of 12 bytes gives three characters.
                for (qlong at = 0; at + 4 <= record->len && count < 255; at += 4) {
                    uint32_t character = 0;
                    std::memcpy(&character, record->data + at, 4);
                    narrow[count++] = static_cast<qbyte>(character < 256 ? character : '?');
                }
                uint32_t upper = static_cast<uint32_t>(std::toupper(narrow[0]));
                // Overwrites the first character in the value's own memory without touching its
                // length. Reading the value again afterwards shows whether the record really is
                // that memory: abc must come back as abc|Abc.
                std::memcpy(record->data, &upper, 4);
                str255 now;
                first->getChar(now);
                std::string joined(reinterpret_cast<const char*>(narrow), static_cast<size_t>(count));
                // The characters of this string type are numbered from 1, hence the address of
                // now[1] for its start.
                joined += "|" + std::string(reinterpret_cast<const char*>(&now[1]), now.length());
                text.assign(str255(reinterpret_cast<const qbyte*>(joined.data()), static_cast<qlong>(joined.size())));
            }
        }
        returnText(eci, text);
        break;
    }
    case 5022: { // $nextobject(oObject): an object value of the parameter's key + 1
        const qlong objectKey = first ? first->getObjInst() : 0;
        EXTfldval result;
        result.setObjInst(objectKey + 1, 0);
        ECOaddParam(eci, &result);
        break;
    }
    case 5023: { // $binary(xBytes): the bytes reversed
        qbyte bytes[64] = {};
        qlong length = 0;
        if (first)
            first->getBinary(sizeof bytes, bytes, length);
        // The reported length may be that of the whole value even when only 64 bytes fitted, so it
        // is cut to the buffer before it serves as an index. The bytes 01 02 03 are returned as 03
        // 02 01.
        length = length > static_cast<qlong>(sizeof bytes) ? static_cast<qlong>(sizeof bytes) : length;
        qbyte reversed[64] = {};
        for (qlong i = 0; i < length; ++i)
            reversed[i] = bytes[length - 1 - i];
        EXTfldval result;
        result.setBinary(static_cast<ffttype>(kFftBinary), reversed, length, 0);
        ECOaddParam(eci, &result);
        break;
    }
    case 5024: { // $list(lList): the texts of column 1 and the sum of column 2
        str80 report;
        qlong sum = 0;
        if (first) {
            EXTqlist* list = first->getList(0);
            // The null check sits in the loop condition, so a value without a list leaves the sum
            // at 0. Rows (x,2) and (y,3) give xy=5.
            for (qlong row = 1; list && row <= list->rowCnt(); ++row) {
                EXTfldval text, number;
                list->getColVal(row, 1, static_cast<ffttype>(kFftCharacter), 0, text);
                list->getColVal(row, 2, static_cast<ffttype>(kFftInteger), 0, number);
                str80 cell;
                text.getChar(cell, 0);
                report.concat(cell);
                sum += number.getLong();
            }
            delete list;
        }
        str15 total;
        stri(sum, total);
        report.concat('=');
        report.concat(total);
        returnText(eci, report);
        break;
    }
    case 5025: { // $binarycell(xBytes): the bytes' length read back from a list row once the list stored it
        qbyte bytes[64] = {};
        qlong length = 0;
        if (first)
            first->getBinary(sizeof bytes, bytes, length);
        // Cut to the buffer for the same reason as in method 5023, here before the bytes are
        // handed to setBinary.
        length = length > static_cast<qlong>(sizeof bytes) ? static_cast<qlong>(sizeof bytes) : length;
        EXTqlist list(kListTypeOrdinary);
        str15 v("V"), t("T");
        list.addCol(static_cast<ffttype>(20), 0, 255, &v);
        list.addCol(static_cast<ffttype>(20), 0, 255, &t);
        const qlong row = list.insertRow();
        EXTfldval value;
        value.setBinary(static_cast<ffttype>(kFftBinary), bytes, length, 0);
        list.putColVal(row, 1, value);
        list.insertRow(); // stores the first row
        // Remains -1 when no reference to the cell can be had, which keeps that case apart from a
        // stored value of length 0.
        qlong read = -1;
        EXTfldval cell(nullptr, false);
        if (list.getColValRef(row, 1, cell, 0))
            read = cell.getBinLen();
        str15 number;
        stri(read, number);
        returnText(eci, number);
        break;
    }
    case 5026: { // $cells(lList, bCursor): see listCells
        std::string text;
        if (first) {
            EXTqlist* list = first->getList(0);
            if (list)
                text = listCells(*list, second && second->isTrue());
            delete list;
        }
        EXTfldval result;
        // Passed as pointer and length rather than through returnText, because the cells of a list
        // can easily exceed the 255 characters of a str255.
        result.setChar(text.data(), static_cast<qlong>(text.size()));
        ECOaddParam(eci, &result);
        break;
    }
    case 5015: // $defproc(iMessage): the SDK's default answer
        returnLong(eci, WNDdefWindowProc(window, static_cast<qulong>(first ? first->getLong() : 0), 0, 0, eci));
        break;
    default:
        // Tells the host that the method is not known here. The wrappers are still deleted below.
        answer = 0;
        break;
    }
    delete first;
    delete second;
    return answer;
}

// Serves both directions. The key selects the object, the id comes from the first parameter
// record, and a new value arrives as parameter 1. Without an object under the key neither
// direction does anything.
qlong property(qulong message, EXTCompInfo* eci, qlong key)
{
    auto* gadget = static_cast<Gadget*>(ECOfindObject(eci->mInstanceKey, key));
    if (!gadget)
        return 0;
    const qlong id = firstId(eci);
    if (message == ECM_SETPROPERTY) {
        EXTfldval* value = parameter(eci, 1);
        if (!value)
            return 0;
        if (id == kPropertyText)
            value->getChar(gadget->text, 0);
        else if (id == kPropertyColour)
            gadget->colour = value->getLong();
        delete value;
        return 1;
    }
    if (id == kPropertyText)
        returnText(eci, gadget->text);
    else if (id == kPropertyColour)
        returnLong(eci, gadget->colour);
    else
        return 0;
    return 1;
}

void paint(void* window, Gadget& gadget)
{
    WNDpaintStruct ps {};
    // Drawing goes to the context that this call fills in and must be closed by WNDendPaint on the
    // same structure, otherwise the area stays marked for repainting.
    WNDbeginPaint(window, &ps);
    qrect client {};
    WNDgetClientRect(window, &client);
    void* brush = GDIcreateBrush(0);
    GDIfillRect(ps.context, &client, brush);
    GDIdeleteObject(brush);
    void* pen = GDIcreatePen(3, static_cast<qulong>(gadget.colour), 0);
    void* previousPen = GDIselectObject(ps.context, pen);
    GDIlineTo(ps.context, client.right, client.bottom);
    // The old pen goes back before the new one is deleted, since a pen still selected into a
    // context must not be deleted. The text is drawn last so that it lies over the line.
    GDIselectObject(ps.context, previousPen);
    GDIdeleteObject(pen);
    GDIsetTextColor(ps.context, 0);
    GDIdrawText(ps.context, 4, 4, gadget.text.cstring(), gadget.text.length(), 0);
    WNDendPaint(window, &ps);
}

} // namespace

namespace {

qlong sampleProc(void* window, qulong message, uintptr_t wParam, intptr_t lParam, EXTCompInfo* eci)
{
    // Comes first for every message, because the code below relies on the SDK's globals and calls,
    // starting with the module handle on the next line.
    ECOsetupCallbacks(window, eci, nullptr);
    void* module = ECOglobals().moduleInstance;
    switch (message) {
    case ECM_GETCOMPLIBINFO:
        return ECOreturnCompInfo(module, eci, 1000, 3);
    case ECM_GETCOMPID:
        // Turns a position counted from 0 into an object id: 0, 1 and 2 give 2000, 2001 and 2002,
        // the ids listed in kObjects.
        return ECOreturnCompID(module, eci, static_cast<qshort>(2000 + wParam), 1);
    case ECM_GETOBJECT:
        return ECOreturnObjects(module, eci, kObjects, 3);
    case ECM_GETPROPNAME:
        return ECOreturnProperties(module, eci, kProperties, 2);
    case ECM_GETMETHODNAME:
        return ECOreturnMethodEvents(module, eci, kMethods, 3);
    case ECM_GETCONSTNAME:
        return ECOreturnConstants(module, eci, 100, 105);
    case ECM_GETCOMPICON:
        return ECOreturnIcon(module, eci, static_cast<qshort>(wParam));
    case ECM_OBJCONSTRUCT: {
        auto* gadget = new (std::nothrow) Gadget;
        // A failed allocation or a refused registration answers 0 and leaves nothing behind. The
        // window map is filled only afterwards, so it never holds an object that the registry
        // turned down.
        if (!gadget || !ECOinsertObject(eci->mInstanceKey, lParam, gadget)) {
            delete gadget;
            return 0;
        }
        if (window)
            gadgetsByWindow()[window] = gadget;
        return 1;
    }
    case ECM_OBJDESTRUCT:
        // Only wParam 1 destroys the object; any other keeps it.
        if (wParam != 1)
            return 1;
        if (window)
            gadgetsByWindow().erase(window);
        // The registry gives the pointer back as it forgets the key, and deleting a null result is
        // harmless.
        delete static_cast<Gadget*>(ECOremoveObject(eci->mInstanceKey, lParam));
        return 1;
    case ECM_SETPROPERTY:
    case ECM_GETPROPERTY:
        return property(message, eci, lParam);
    case ECM_METHODCALL:
        return methodCall(window, eci, lParam);
    case 0x000F: // WM_PAINT
        // A window without an object falls out of the switch to the default procedure, which then
        // has to deal with the paint request.
        if (Gadget* gadget = gadgetOfWindow(window)) {
            paint(window, *gadget);
            return 0;
        }
        break;
    case 0x0401: // a record of the host: lParam points to a 32-bit number to set to 77
        if (lParam != 0) {
            *reinterpret_cast<qlong*>(lParam) = 77;
            return 1;
        }
        return 0;
    case 0x0201: // WM_LBUTTONDOWN
        if (Gadget* gadget = gadgetOfWindow(window)) {
            // Counted before the event is sent, so a handler that asks for the clicks already sees
            // this one.
            ++gadget->clicks;
            WNDinvalidateRect(window, nullptr);
            ECOsendCompEvent(window, eci, kClickEvent, 1);
            return 0;
        }
        break;
    default:
        break;
    }
    // Reached by unknown messages and by window messages for which no object was found. Cases that
    // answer a message return directly and never come here.
    return WNDdefWindowProc(window, message, wParam, lParam, eci);
}

} // namespace

VX_DESKTOP_ENTRY(SampleProc, sampleProc)
