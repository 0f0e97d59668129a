// The value table (EXTCompInfo +36): every slot works on a core value cell.
// Text crosses as 8-bit strings of code page 1252.

#include "vxdesktop/desktop_host.h"

#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/strxxx.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

namespace vxdesktop {

namespace {

// Notes a call under the table's name and the slot's byte offset. Without a current host nothing
// is counted, and only some slots report themselves, so a missing count does not prove that a slot
// was never used.
void count(int offset)
{
    if (DesktopHost* host = DesktopHost::current())
        host->countCall("fld", offset);
}

std::u32string stringText(const EXTstringBytes* s)
{
    if (!s)
        return {};
    // The length byte decides how much is read, not a terminating zero, so a zero inside the text
    // is kept.
    return nativeToUnicode(s->mChars, s->mLength);
}

void putString(EXTstringBytes* out, const std::u32string& text)
{
    if (!out)
        return;
    const std::string bytes = unicodeToNative(text);
    // Cuts the text to the capacity the caller has set in mMax: 300 bytes into a string of 255
    // leave 255. The length byte is set to match and no terminator is written.
    const size_t n = std::min<size_t>(bytes.size(), out->mMax);
    std::memcpy(out->mChars, bytes.data(), n);
    out->mLength = static_cast<qbyte>(n);
}

std::u32string upper(std::u32string text)
{
    for (char32_t& c : text) {
        // Only ASCII letters are folded. An accented letter stays as it is, so comparisons that
        // ignore case still tell its two cases apart.
        if (c < 0x80)
            c = static_cast<char32_t>(std::toupper(static_cast<int>(c)));
    }
    return text;
}

qshort compareTexts(const std::u32string& a, const std::u32string& b)
{
    const int r = a.compare(b);
    // Reduces the comparison to -1, 0 or 1, ordered by character number and not by the rules of a
    // language.
    return static_cast<qshort>(r < 0 ? -1 : r > 0 ? 1 : 0);
}

// Host-held results of slot 180 and memory records of slot 160.
EXTstringBytes* heldString()
{
    // A single buffer shared by all callers: three bytes of header, then room for the text. A
    // second call overwrites the first result, so a caller must copy what it wants to keep.
    static qbyte storage[3 + 256];
    auto* s = reinterpret_cast<EXTstringBytes*>(storage);
    s->mMax = 255;
    s->mCset = 2;
    return s;
}

fldval* newValueSlot()
{
    count(0);
    // The host makes the value and keeps track of it, which lets freeValue recognise one that it
    // never handed out.
    DesktopHost* host = DesktopHost::current();
    return host ? host->newValue() : nullptr;
}
std::map<fldval*, struct HandleRecord>& handleRecords();

void freeValue(fldval* v)
{
    count(4);
    // The record goes before the value, so a later value at the same address cannot inherit it.
    handleRecords().erase(v);
    if (DesktopHost* host = DesktopHost::current()) {
        // A null pointer is accepted silently; only a real pointer that the host refuses is
        // recorded as a fault.
        if (!host->freeValue(v) && v)
            host->record("fault", "value given back twice or never handed out");
    }
}
qbyte isEmpty(fldval* v)
{
    return v && v->isEmpty() ? 1 : 0;
}
qbyte isNull(fldval* v)
{
    return v && v->kind == kStoreNull ? 1 : 0;
}
qbyte isList(fldval* v)
{
    // Looks at the type alone, while getList also wants a stored list. A value can therefore count
    // as a list here and still yield null there.
    return v && v->type == fftList ? 1 : 0;
}
void getCharString(fldval* v, EXTstringBytes* out, qbyte)
{
    count(20);
    putString(out, v ? valueText(*v) : std::u32string());
}
void getCharBuffer(fldval* v, qlong max, char* buffer, qlong* length, qbyte)
{
    // Copies no more than max bytes but reports the full length, so a text of 10 bytes with max 4
    // delivers 4 and answers 10. With a null buffer the call just measures.
    const std::string bytes = v ? unicodeToNative(valueText(*v)) : std::string();
    if (buffer && max > 0)
        // NOLINTNEXTLINE(bugprone-not-null-terminated-result): counted text; its length goes back beside it
        std::memcpy(buffer, bytes.data(), std::min<size_t>(bytes.size(), static_cast<size_t>(max)));
    if (length)
        *length = static_cast<qlong>(bytes.size());
}
void setCharString(fldval* v, const EXTstringBytes* text, qshort)
{
    if (v)
        setValueText(*v, stringText(text));
}
void setCharBuffer(fldval* v, const char* buffer, qlong length)
{
    if (!v)
        return;
    // Short texts, such as the cells a fetch writes row after row, convert
    // on the stack rather than through a string of their own.
    constexpr qlong kShortText = 256;
    if (buffer && length > 0 && length <= kShortText) {
        char32_t characters[kShortText];
        nativeToUnicode(buffer, static_cast<size_t>(length), characters);
        static_assert(sizeof(char32_t) == sizeof(qchar), "host characters are 32-bit");
        // The cast is sound only because both character types are 32 bits wide, which the
        // assertion above enforces. A text of 256 bytes still takes this path; one of 257 goes
        // through a string.
        v->setChars(0, reinterpret_cast<const qchar*>(characters), length, 0);
        return;
    }
    setValueText(*v, buffer && length > 0 ? nativeToUnicode(buffer, static_cast<size_t>(length)) : std::u32string());
}
void getNum(fldval* v, double* n, qshort* places, qbyte* ok)
{
    // Starting values that also serve as the answer for a null value: 0, no places, not good. Each
    // output pointer is optional.
    double x = 0;
    qshort p = 0;
    qbool good = 0;
    if (v)
        v->getNum(x, p, &good);
    if (n)
        *n = x;
    if (places)
        *places = p;
    if (ok)
        *ok = good;
}
void setNum(fldval* v, double* n, qshort places)
{
    if (v && n)
        v->setNum(*n, places);
}
qlong getLong(fldval* v)
{
    return v ? v->getLong() : 0;
}
void setLong(fldval* v, qlong n)
{
    count(52);
    if (v)
        v->setLong(n);
}
void getDate(fldval* v, datestamp* out, qshort subtype, qbyte* ok)
{
    datestamptype d {};
    qbool good = 0;
    if (v)
        v->getDate(d, subtype, &good);
    // Copies by size between two date structures, so the caller's must have the same layout as the
    // core's. setDate depends on the same match in the other direction.
    if (out)
        std::memcpy(out, &d, sizeof d);
    if (ok)
        *ok = good;
}
void setDate(fldval* v, const datestamp* in, qshort subtype)
{
    if (!v || !in)
        return;
    datestamptype d;
    std::memcpy(&d, in, sizeof d);
    v->setDate(d, subtype);
}
qshort getBool(fldval* v, qbyte* ok)
{
    qbool good = 0;
    const qshort b = v ? v->getBool(&good) : 0;
    if (ok)
        *ok = good;
    return b;
}
void setBool(fldval* v, qshort value, qlong)
{
    if (v)
        v->setBool(value, 0);
}
lsttype* getList(fldval* v, qbyte, void*, void*)
{
    // Hands out the value's own list, not a copy, so changes made through it reach the value.
    // Anything but a stored list gives null.
    if (v && v->type == fftList && v->kind == kStoreList)
        return v->data.list;
    return nullptr;
}
void setList(fldval* v, lsttype* list, qbyte, void*)
{
    if (!v)
        return;
    if (!list) {
        v->setEmpty(fftList, 0);
        return;
    }
    // The current row is stored first so that the copy below is made from a list that includes it.
    list->storeRow();
    qshort err = 0;
    auto* copy = new (std::nothrow) lsttype(*list, &err);
    // The copy can fail by allocation or through err. In both cases the partial copy is deleted, a
    // fault is recorded and the value keeps what it had.
    if (!copy || err != 0) {
        delete copy;
        if (DesktopHost* host = DesktopHost::current())
            host->record("fault", "list copy failed");
        return;
    }
    // The value receives the copy; the caller's list remains the caller's.
    v->setList(copy, qtrue, qfalse);
}
void getBinary(fldval* v, qlong max, qbyte* buffer, qlong* length)
{
    qlong n = 0;
    const qbyte* data = v ? v->getData(n) : nullptr;
    // As with characters, at most max bytes are copied while the length below is that of the whole
    // value. Callers have to limit it to their buffer before using it as an index.
    if (buffer && data && max > 0)
        std::memcpy(buffer, data, static_cast<size_t>(std::min(n, max)));
    if (length)
        *length = n;
}
qlong getBinLen(fldval* v)
{
    return v ? v->getBinLen() : 0;
}
void setBinary(fldval* v, qlong type, const qbyte* data, qlong length, qshort subtype)
{
    if (v)
        v->setData(static_cast<ffttype>(type), data, data ? length : 0, subtype);
}
qbyte conv(fldval* v, qlong type, qshort subtype)
{
    return v ? v->conv(static_cast<ffttype>(type), subtype) : 0;
}
void concatBuffer(fldval* v, const char* buffer, qlong length)
{
    if (!v || !buffer || length <= 0)
        return;
    // The whole text is rebuilt and stored again, so a value of another type contributes its text
    // form.
    setValueText(*v, valueText(*v) + nativeToUnicode(buffer, static_cast<size_t>(length)));
}
void concatValue(fldval* v, fldval* other)
{
    if (v && other)
        setValueText(*v, valueText(*v) + valueText(*other));
}
void concatString(fldval* v, const EXTstringBytes* text)
{
    if (v)
        setValueText(*v, valueText(*v) + stringText(text));
}
qshort compareValue(fldval* v, fldval* other)
{
    // A missing operand answers 0, the same as two equal values.
    return v && other ? v->compare(*other) : 0;
}
qshort compareValueCase(fldval* v, fldval* other, qbyte ignoreCase)
{
    if (!v || !other)
        return 0;
    if (!ignoreCase)
        return compareTexts(valueText(*v), valueText(*other));
    return compareTexts(upper(valueText(*v)), upper(valueText(*other)));
}
qshort compareString(fldval* v, const EXTstringBytes* text, qbyte ignoreCase)
{
    if (!v)
        return 0;
    if (!ignoreCase)
        return compareTexts(valueText(*v), stringText(text));
    return compareTexts(upper(valueText(*v)), upper(stringText(text)));
}
qlong posChar(fldval* v, qbyte c)
{
    if (!v)
        return 0;
    const std::u32string needle = nativeToUnicode(reinterpret_cast<const char*>(&c), 1);
    const size_t at = valueText(*v).find(needle);
    // Positions count from 1 so that 0 can mean not found: looking for c in abc gives 3.
    return at == std::u32string::npos ? 0 : static_cast<qlong>(at + 1);
}
qlong posString(fldval* v, const EXTstringBytes* text)
{
    const std::u32string needle = stringText(text);
    // An empty text would be found at the very start and give 1, so it is answered as not found
    // instead.
    if (!v || needle.empty())
        return 0;
    const size_t at = valueText(*v).find(needle);
    return at == std::u32string::npos ? 0 : static_cast<qlong>(at + 1);
}
void replaceStr(fldval* v, fldval* find, fldval* replacement, qbyte)
{
    if (!v || !find || !replacement)
        return;
    const std::u32string what = valueText(*find);
    const std::u32string by = valueText(*replacement);
    // An empty search text matches everywhere, and the loop below would never end.
    if (what.empty())
        return;
    std::u32string text = valueText(*v);
    // The search resumes behind the inserted text, so a replacement that contains the search text
    // is not replaced again. Replacing a by ab in aa gives abab.
    for (size_t at = text.find(what); at != std::u32string::npos; at = text.find(what, at + by.size()))
        text.replace(at, what.size(), by);
    setValueText(*v, text);
}
void getType(fldval* v, qlong* type, qshort* subtype)
{
    if (!v)
        return;
    if (type)
        *type = v->type;
    if (subtype)
        *subtype = v->subtype;
}
// The memory record of a value's own data: bytes written through it change
// the value. One record per value, kept until the value is given back.
struct HandleRecord {
    EXThandleRecord record;
};

std::map<fldval*, HandleRecord>& handleRecords()
{
    // Elements of a std::map keep their address when others are added or removed, so a record
    // handed out stays valid until freeValue erases its entry.
    static std::map<fldval*, HandleRecord> records;
    return records;
}

EXThandleRecord* getHandle(fldval* v, qbyte)
{
    if (!v)
        return nullptr;
    HandleRecord& entry = handleRecords()[v];
    // A character value's data are its 32-bit characters, as for any value
    // its own storage: what is written through the record is the value.
    qlong length = 0;
    qbyte* data = v->getData(length);
    // Each call renews the one record of this value with its present data and length. A pointer
    // obtained earlier sees the new contents, and length counts bytes, four per character.
    entry.record = EXThandleRecord { length, length, data, nullptr };
    return &entry.record;
}

void setHandle(fldval* v, qlong type, EXThandleRecord* record, qbyte, qshort subtype)
{
    if (!v || !record)
        return;
    // This call takes over the record. The value is set from the data first, then both are
    // released, so data must come from malloc and the record from new. A record from getHandle,
    // which lives in the map, does not qualify.
    v->setData(static_cast<ffttype>(type), record->data, record->data ? record->len : 0, subtype);
    std::free(record->data);
    delete record;
}
EXTstringBytes* getCharHeld(fldval* v, qbyte)
{
    EXTstringBytes* s = heldString();
    putString(s, v ? valueText(*v) : std::u32string());
    return s;
}
// Object values: see objectKeyOf and setObjectKey.
qlong getObjInst(fldval* v, qlong)
{
    count(184);
    return v ? objectKeyOf(*v) : 0;
}
void setObjInst(fldval* v, qlong instance, qlong)
{
    if (v)
        setObjectKey(*v, instance);
}
void setCalculation(fldval* v, qlong, qlong, const char* text, qlong length, qlong, qlong)
{
    if (v)
        v->setData(fftCalculation, text, text ? length : 0, 255);
}
fldval* evalCalculation(fldval* v, void* context, qlong keep, fldval*)
{
    count(200);
    DesktopHost* host = DesktopHost::current();
    // The context has to be the current host itself; any other pointer is answered with null
    // before anything is evaluated.
    if (!v || !host || context != host)
        return nullptr;
    qlong n = 0;
    const qbyte* data = v->getData(n);
    std::u32string answer;
    // A calculation of exactly three bytes beginning with 0x2D asks for a numbered separator. The
    // other two bytes are its number, high byte first: 2D 01 02 means 258.
    if (data && n == 3 && data[0] == 0x2D) {
        const int number = data[1] << 8 | data[2];
        host->record("separator", std::to_string(number), number);
        answer = utf8ToUnicode(host->separatorAnswer(number));
    } else {
        const std::string text(reinterpret_cast<const char*>(data ? data : reinterpret_cast<const qbyte*>("")),
            static_cast<size_t>(data ? n : 0));
        // Nothing is computed. The text is looked up among the answers the host holds, and one
        // that it does not know gives null.
        const std::string* found = host->calculationAnswer(text);
        if (!found)
            return nullptr;
        answer = utf8ToUnicode(*found);
    }
    // With keep set, the result is a host value of its own, which the caller gives back through
    // freeValue. Otherwise the host takes over the scratch value and the caller only borrows the
    // pointer.
    if (keep) {
        fldval* result = host->newValue();
        if (result)
            setValueText(*result, answer);
        return result;
    }
    auto scratch = std::make_unique<fldval>();
    setValueText(*scratch, answer);
    return host->keepScratch(std::move(scratch));
}
void assign(fldval* v, fldval* source)
{
    if (!v || !source || v == source)
        return;
    fldval copy;
    copy.assignRef(*source);
    // The temporary first refers to the source and is then made independent, so v ends up with
    // data of its own and later changes to the source do not show in it.
    copy.makeOwnCopy();
    v->assign(copy);
}
void setEmpty(fldval* v, qlong type, qshort subtype)
{
    if (v)
        v->setEmpty(static_cast<ffttype>(type), subtype);
}
void setNull(fldval* v, qlong type, qshort subtype)
{
    if (v)
        v->setNull(static_cast<ffttype>(type), subtype);
}
// Slot 224: the id of the group's constant that stands for the value's
// number (a constant stands for its own number).
qlong constantIndex(fldval* v, qlong first, qlong last, qbyte* found)
{
    qlong number = v ? v->getLong() : 0;
    // A constant holds its id, not its number, so the id is translated before the search. An id of
    // 0 from that search means that no constant fits.
    if (v && v->type == fftConstant)
        constantNumber(v->getLong(), number);
    const qlong id = v ? constantOfNumber(first, last, number) : 0;
    if (found)
        *found = id != 0 ? 1 : 0;
    return id;
}
// Slot 228: the number of the group's constant the value holds. A plain
// integer that one of the group's constants stands for is taken as that
// constant, as the host converts an integer given where a constant is
// asked for.
qlong constantValue(fldval* v, qlong first, qlong last, qbyte* ok)
{
    // Cleared at the start so that every early return reports failure; it is set only once a
    // number has been accepted.
    if (ok)
        *ok = 0;
    if (!v || v->isEmpty())
        return 0;
    qlong number = 0;
    if (v->type == fftConstant) {
        const qlong id = v->getLong();
        // A known constant from another group is refused as well, because its id must lie between
        // first and last, both included.
        if (id < first || id > last || !constantNumber(id, number))
            return 0;
    } else {
        qbool read = qfalse;
        number = v->getLong(&read);
        if (!read || constantOfNumber(first, last, number) == 0)
            return 0;
    }
    if (ok)
        *ok = 1;
    return number;
}
void setConstant(fldval* v, qlong constant)
{
    if (!v)
        return;
    v->setLong(constant);
    // Set after the number, so the value ends up as a constant whatever type setLong gives it.
    v->type = fftConstant;
}
// Slot 236: the group's constant for the number; a number no constant of
// the group stands for is kept as an integer.
void setConstantFromRange(fldval* v, qlong first, qlong last, qlong number)
{
    if (!v)
        return;
    const qlong id = constantOfNumber(first, last, number);
    if (id != 0)
        setConstant(v, id);
    else
        v->setLong(number);
}
qlong getCharLen(fldval* v)
{
    // Counts characters, not bytes, and converts the whole text to do so.
    return v ? static_cast<qlong>(valueText(*v).size()) : 0;
}
void* objectInstance(fldval*)
{
    return nullptr;
}
void setObjRef(fldval* v, qlong reference)
{
    setObjInst(v, reference, 0);
}

// Static storage starts out zeroed, so a slot that valueTable does not fill stays zero.
EXThostSlot g_table[kFldTableSlots];

} // namespace

EXThostTable valueTable()
{
    static bool filled = false;
    // The slots are filled on the first call only. Every caller gets the same array, and a new
    // function must be put in here to be reachable through the table.
    if (!filled) {
        filled = true;
        EXTputSlot<extslot::values::New>(g_table, &newValueSlot);
        EXTputSlot<extslot::values::Free>(g_table, &freeValue);
        EXTputSlot<extslot::values::IsEmpty>(g_table, &isEmpty);
        EXTputSlot<extslot::values::IsNull>(g_table, &isNull);
        EXTputSlot<extslot::values::IsList>(g_table, &isList);
        EXTputSlot<extslot::values::GetCharString>(g_table, &getCharString);
        EXTputSlot<extslot::values::GetCharBuffer>(g_table, &getCharBuffer);
        EXTputSlot<extslot::values::SetCharString>(g_table, &setCharString);
        EXTputSlot<extslot::values::SetCharBuffer>(g_table, &setCharBuffer);
        EXTputSlot<extslot::values::GetNum>(g_table, &getNum);
        EXTputSlot<extslot::values::SetNum>(g_table, &setNum);
        EXTputSlot<extslot::values::GetLong>(g_table, &getLong);
        EXTputSlot<extslot::values::SetLong>(g_table, &setLong);
        EXTputSlot<extslot::values::GetDate>(g_table, &getDate);
        EXTputSlot<extslot::values::SetDate>(g_table, &setDate);
        EXTputSlot<extslot::values::GetBool>(g_table, &getBool);
        EXTputSlot<extslot::values::SetBool>(g_table, &setBool);
        EXTputSlot<extslot::values::GetList>(g_table, &getList);
        EXTputSlot<extslot::values::SetList>(g_table, &setList);
        EXTputSlot<extslot::values::GetBinary>(g_table, &getBinary);
        EXTputSlot<extslot::values::GetBinLen>(g_table, &getBinLen);
        EXTputSlot<extslot::values::SetBinary>(g_table, &setBinary);
        EXTputSlot<extslot::values::Convert>(g_table, &conv);
        EXTputSlot<extslot::values::ConcatBuffer>(g_table, &concatBuffer);
        EXTputSlot<extslot::values::ConcatValue>(g_table, &concatValue);
        EXTputSlot<extslot::values::ConcatString>(g_table, &concatString);
        EXTputSlot<extslot::values::CompareValue>(g_table, &compareValue);
        EXTputSlot<extslot::values::CompareValueCase>(g_table, &compareValueCase);
        EXTputSlot<extslot::values::CompareString>(g_table, &compareString);
        EXTputSlot<extslot::values::PosChar>(g_table, &posChar);
        EXTputSlot<extslot::values::PosString>(g_table, &posString);
        EXTputSlot<extslot::values::Replace>(g_table, &replaceStr);
        EXTputSlot<extslot::values::GetType>(g_table, &getType);
        EXTputSlot<extslot::values::GetHandle>(g_table, &getHandle);
        EXTputSlot<extslot::values::SetHandle>(g_table, &setHandle);
        EXTputSlot<extslot::values::GetCharHeld>(g_table, &getCharHeld);
        EXTputSlot<extslot::values::GetObjInst>(g_table, &getObjInst);
        EXTputSlot<extslot::values::SetObjInst>(g_table, &setObjInst);
        EXTputSlot<extslot::values::SetCalculation>(g_table, &setCalculation);
        EXTputSlot<extslot::values::EvalCalculation>(g_table, &evalCalculation);
        EXTputSlot<extslot::values::Assign>(g_table, &assign);
        EXTputSlot<extslot::values::SetEmpty>(g_table, &setEmpty);
        EXTputSlot<extslot::values::SetNull>(g_table, &setNull);
        EXTputSlot<extslot::values::FindConstant>(g_table, &constantIndex);
        EXTputSlot<extslot::values::GetConstantValue>(g_table, &constantValue);
        EXTputSlot<extslot::values::SetConstant>(g_table, &setConstant);
        EXTputSlot<extslot::values::SetConstantFromRange>(g_table, &setConstantFromRange);
        EXTputSlot<extslot::values::GetCharLen>(g_table, &getCharLen);
        EXTputSlot<extslot::values::GetObjInstance>(g_table, &objectInstance);
        EXTputSlot<extslot::values::SetObjRef>(g_table, &setObjRef);
    }
    return g_table;
}

} // namespace vxdesktop
