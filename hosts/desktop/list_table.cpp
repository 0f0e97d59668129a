// The list table (EXTCompInfo +40) and the list flattening table (+48).
// A list handle is the host's open list: a core list it may own.

#include "vxdesktop/desktop_host.h"

#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/strxxx.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <vector>

namespace vxdesktop {

namespace {

struct ListHandle {
    lsttype* list;
    bool owned;
};

std::set<ListHandle*>& openHandles()
{
    static std::set<ListHandle*> handles;
    return handles;
}

// The handle found open last: a module writing a list calls with the same
// handle for every row and cell, so that one skips the search. Closing it
// forgets it.
ListHandle* g_lastOpenHandle = nullptr;

bool isOpen(ListHandle* handle)
{
    if (!handle)
        return false;
    if (handle == g_lastOpenHandle)
        return true;
    if (!openHandles().count(handle))
        return false;
    g_lastOpenHandle = handle;
    return true;
}

void count(int offset)
{
    if (DesktopHost* host = DesktopHost::current())
        host->countCall("lst", offset);
}

// The list of a handle the host handed out; null for anything else, and
// for a borrowed list that its owner has freed since (a module may keep a
// handle on a variable's list longer than the variable lives).
lsttype* listOf(void* handle)
{
    auto* h = static_cast<ListHandle*>(handle);
    if (!isOpen(h))
        return nullptr;
    if (!h->owned && !lsttype::isValidList(h->list)) {
        count(-1);
        return nullptr;
    }
    return h->list;
}

// The same, with a row written through a cell reference stored first: the
// operations that change rows or read them whole see every cell written.
lsttype* storedListOf(void* handle)
{
    lsttype* list = listOf(handle);
    if (list)
        list->storeRow();
    return list;
}

void* open(lsttype* existing)
{
    count(0);
    auto* handle = new (std::nothrow) ListHandle { existing, false };
    if (!handle)
        return nullptr;
    if (!existing) {
        handle->list = new (std::nothrow) lsttype(listOrdinary);
        handle->owned = true;
        if (!handle->list) {
            delete handle;
            return nullptr;
        }
    }
    openHandles().insert(handle);
    return handle;
}

void close(void* handle)
{
    count(4);
    auto* h = static_cast<ListHandle*>(handle);
    if (!h || !openHandles().erase(h))
        return;
    if (h == g_lastOpenHandle)
        g_lastOpenHandle = nullptr;
    if (h->list && (h->owned || lsttype::isValidList(h->list)))
        h->list->storeRow();
    else if (h->list)
        count(-1);
    if (h->owned)
        delete h->list;
    delete h;
}

lsttype* getLstPtr(void* handle)
{
    lsttype* list = listOf(handle);
    if (list)
        list->storeRow();
    return list;
}
qshort clear(void* handle, qlong type)
{
    lsttype* list = storedListOf(handle);
    return list ? list->clear(static_cast<listtype>(type)) : 1;
}
qshort empty(void* handle)
{
    lsttype* list = storedListOf(handle);
    return list ? list->empty() : 1;
}
qlong getBinLen(void* handle)
{
    lsttype* list = listOf(handle);
    if (!list)
        return 0;
    list->storeRow();
    return list->getFlatSize();
}
void getBinary(void* handle, qbyte* buffer)
{
    lsttype* list = listOf(handle);
    if (list && buffer) {
        list->storeRow();
        list->flatten(buffer);
    }
}
void getColVal(void* handle, qlong row, qshort column, qlong type, qshort subtype, fldval* out)
{
    lsttype* list = storedListOf(handle);
    if (list && out)
        list->getColVal(row, column, static_cast<ffttype>(type), subtype, *out);
}
void getColValRef(void* handle, qlong row, qshort column, fldval** out, qbyte forUpdate)
{
    count(36);
    lsttype* list = listOf(handle);
    if (!out)
        return;
    *out = nullptr;
    if (!list)
        return;
    fldval* cell = nullptr;
    if (list->getColValRef(row, column, cell, forUpdate) == kListOk) {
        *out = cell;
        return;
    }
    // A reply list is written cell by cell without columns: the host adds
    // character columns up to the one written. Only a cell the list lacks
    // is looked at again, so a module writing the columns it has pays for
    // no column count.
    if (forUpdate && column >= 1 && column <= kListMaxColumns && row >= 1 && row <= list->rowCnt()
        && list->colCnt() < column) {
        while (list->colCnt() < column) {
            if (list->addCol(fftCharacter, 0, 0, nullptr) == 0)
                break;
        }
        if (list->getColValRef(row, column, cell, forUpdate) == kListOk)
            *out = cell;
    }
}
qshort putColVal(void* handle, qlong row, qshort column, fldval* value)
{
    lsttype* list = storedListOf(handle);
    return list && value ? list->putColVal(row, column, *value) : 0;
}
void getColType(void* handle, qshort column, qlong* type, qshort* subtype)
{
    lsttype* list = listOf(handle);
    if (!list || column < 1 || column > list->colCnt())
        return;
    const crbFieldInfo info = list->getColInfo(column);
    if (type)
        *type = info.type;
    if (subtype)
        *subtype = info.subtype;
}
void getColTypeLength(void* handle, qshort column, qlong* type, qshort* subtype, qlong* length)
{
    getColType(handle, column, type, subtype);
    lsttype* list = listOf(handle);
    if (list && length && column >= 1 && column <= list->colCnt())
        *length = list->getColInfo(column).length;
}
void getCol(void* handle, qshort column, qlong, EXTstringBytes* name)
{
    lsttype* list = listOf(handle);
    if (!list || !name || column < 1 || column > list->colCnt())
        return;
    str255 text;
    list->getCol(column, text);
    const std::string bytes = unicodeToNative(
        std::u32string(reinterpret_cast<const char32_t*>(text.chars()), static_cast<size_t>(text.length())));
    const size_t n = std::min<size_t>(bytes.size(), name->mMax);
    std::memcpy(name->mChars, bytes.data(), n);
    name->mLength = static_cast<qbyte>(n);
}
qlong insertRow(void* handle, qlong row, const EXTstringBytes* text, qlong value)
{
    count(52);
    lsttype* list = storedListOf(handle);
    if (!list)
        return -1;
    qlong newRow = 0;
    if (list->insertRow(row, &newRow) != kListOk)
        return 0;
    // A text list keeps the row's text and value.
    if (list->listType() == listText && (text || value)) {
        const std::u32string characters = text ? nativeToUnicode(text->mChars, text->mLength) : std::u32string();
        str255 line(static_cast<qshort>(std::min<size_t>(characters.size(), 255)),
            reinterpret_cast<const qchar*>(characters.data()), 0);
        list->putRow(newRow, &line, value);
    }
    return newRow;
}
qshort clearRow(void* handle, qlong row)
{
    lsttype* list = storedListOf(handle);
    return list ? list->clearRow(row) : 1;
}
qshort setCurRow(void* handle, qlong row)
{
    lsttype* list = listOf(handle);
    return list ? list->setCurRow(row) : 1;
}
qshort colCnt(void* handle)
{
    lsttype* list = listOf(handle);
    return list ? list->colCnt() : 0;
}
qlong rowCnt(void* handle)
{
    count(100);
    lsttype* list = listOf(handle);
    return list ? list->rowCnt() : 0;
}
qlong getRowMax(void* handle)
{
    lsttype* list = listOf(handle);
    return list ? list->rowMax() : 0;
}
qlong getCurRow(void* handle)
{
    lsttype* list = listOf(handle);
    return list ? list->curRow() : 0;
}
// Sorts the rows by a key list: a 16-bit key count, then per key
// a 16-bit column number and two flag bytes. A set first flag sorts that
// key downwards; the second flag is not used by this host. Equal rows keep
// their order.
qbyte sort(void* handle, const qbyte* keyBytes)
{
    lsttype* list = storedListOf(handle);
    if (!list || !keyBytes)
        return 0;
    struct Key {
        qshort column;
        bool descending;
    };
    qshort keyCount = 0;
    std::memcpy(&keyCount, keyBytes, 2);
    if (keyCount < 0 || keyCount > kListMaxColumns)
        return 0;
    std::vector<Key> keys;
    for (qshort k = 0; k < keyCount; ++k) {
        const qbyte* entry = keyBytes + 2 + ptrdiff_t { 4 } * k;
        qshort column = 0;
        std::memcpy(&column, entry, 2);
        if (column < 1 || column > list->colCnt())
            return 0;
        keys.push_back(Key { column, entry[2] != 0 });
    }
    const qlong rows = list->rowCnt();
    // The cells of the keys, read once.
    std::vector<std::vector<std::unique_ptr<fldval>>> cells(static_cast<size_t>(rows));
    for (qlong row = 1; row <= rows; ++row) {
        for (const Key& key : keys) {
            auto cell = std::make_unique<fldval>();
            list->getColVal(row, key.column, static_cast<ffttype>(list->getColInfo(key.column).type), 255, *cell);
            cells[static_cast<size_t>(row - 1)].push_back(std::move(cell));
        }
    }
    std::vector<qlong> order(static_cast<size_t>(rows));
    for (qlong i = 0; i < rows; ++i)
        order[static_cast<size_t>(i)] = i;
    std::stable_sort(order.begin(), order.end(), [&](qlong a, qlong b) {
        for (size_t k = 0; k < keys.size(); ++k) {
            const qshort c = cells[static_cast<size_t>(a)][k]->compare(*cells[static_cast<size_t>(b)][k]);
            if (c != 0)
                return keys[k].descending ? c > 0 : c < 0;
        }
        return false;
    });
    // Puts the rows in order: position i takes the row that belongs there.
    std::vector<qlong> at(static_cast<size_t>(rows)); // where each original row is now
    std::vector<qlong> holder(static_cast<size_t>(rows)); // which original row a position holds
    for (qlong i = 0; i < rows; ++i)
        at[static_cast<size_t>(i)] = holder[static_cast<size_t>(i)] = i;
    for (qlong i = 0; i < rows; ++i) {
        const qlong wanted = order[static_cast<size_t>(i)];
        const qlong from = at[static_cast<size_t>(wanted)];
        if (from == i)
            continue;
        if (list->swapRows(i + 1, from + 1) != kListOk)
            return 0;
        const qlong displaced = holder[static_cast<size_t>(i)];
        holder[static_cast<size_t>(from)] = displaced;
        at[static_cast<size_t>(displaced)] = from;
        holder[static_cast<size_t>(i)] = wanted;
        at[static_cast<size_t>(wanted)] = i;
    }
    return 1;
}
qbyte dup(void* handle, void* other)
{
    lsttype* list = storedListOf(handle);
    lsttype* source = listOf(other);
    if (!list || !source)
        return 0;
    source->storeRow();
    return list->assign(*source) == kListOk ? 1 : 0;
}
void setNil(void* handle)
{
    lsttype* list = listOf(handle);
    if (list) {
        list->clear(list->listType());
        list->clearDef();
    }
}
qlong insertCol(void* handle, qshort position, qlong type, qshort subtype, qlong length, qlong, EXTstringBytes* name)
{
    lsttype* list = storedListOf(handle);
    if (!list)
        return 0;
    std::u32string text = name ? nativeToUnicode(name->mChars, name->mLength) : std::u32string();
    str255 columnName(
        static_cast<qshort>(std::min<size_t>(text.size(), 255)), reinterpret_cast<const qchar*>(text.data()), 0);
    const qshort count = list->colCnt();
    if (position < 1 || position > count)
        return list->addCol(static_cast<ffttype>(type), subtype, length, &columnName);
    // Inserting before a column: a new list with the new column in place,
    // the rows copied across, then taken over by this list.
    lsttype rebuilt(list->listType());
    for (qshort column = 1; column <= count; ++column) {
        if (column == position && rebuilt.addCol(static_cast<ffttype>(type), subtype, length, &columnName) == 0)
            return 0;
        const crbFieldInfo info = list->getColInfo(column);
        str255 existing;
        list->getCol(column, existing);
        if (rebuilt.addCol(info.type, info.subtype, info.length, &existing) == 0)
            return 0;
    }
    for (qlong row = 1; row <= list->rowCnt(); ++row) {
        qlong newRow = 0;
        if (rebuilt.insertRow(0, &newRow) != kListOk)
            return 0;
        for (qshort column = 1; column <= count; ++column) {
            fldval cell;
            list->getColVal(row, column, list->getColInfo(column).type, 255, cell);
            if (rebuilt.putColVal(newRow, column >= position ? column + 1 : column, cell) != kListOk)
                return 0;
        }
    }
    rebuilt.storeRow();
    if (list->assign(rebuilt) != kListOk)
        return 0;
    return position;
}
// Slot 156: 1 when the column allows nulls; slot 160: its flag word. Only
// the columns of argument lists carry them.
qbyte columnProperty(void* handle, qshort column)
{
    bool nullable = false;
    qlong flags = 0;
    DesktopHost* host = DesktopHost::current();
    return host && host->columnAttributes(listOf(handle), column, nullable, flags) && nullable ? 1 : 0;
}
qlong columnFlags(void* handle, qshort column)
{
    bool nullable = false;
    qlong flags = 0;
    DesktopHost* host = DesktopHost::current();
    return host && host->columnAttributes(listOf(handle), column, nullable, flags) ? flags : 0;
}

EXThostSlot g_lists[kLstTableSlots];
EXThostSlot g_flat[kFlatTableSlots];

// ---- flattening images

struct Image {
    std::vector<qbyte> bytes;
    std::vector<std::unique_ptr<lsttype>> lists; // lists built from the image
};

void* imageNew()
{
    return new (std::nothrow) Image;
}
void imageDispose(void* image)
{
    delete static_cast<Image*>(image);
}
void imageGet(void* image, qbyte* buffer, qlong length)
{
    auto* i = static_cast<Image*>(image);
    if (i && buffer && length > 0)
        std::memcpy(buffer, i->bytes.data(), std::min<size_t>(i->bytes.size(), static_cast<size_t>(length)));
}
qbyte imageSet(void* image, const qbyte* buffer, qlong length)
{
    auto* i = static_cast<Image*>(image);
    if (!i || !buffer || length < 0)
        return 0;
    i->bytes.assign(buffer, buffer + length);
    return 1;
}
qlong imageSize(void* image)
{
    auto* i = static_cast<Image*>(image);
    return i ? static_cast<qlong>(i->bytes.size()) : 0;
}
void imageFromList(void* image, qlong, lsttype* list)
{
    auto* i = static_cast<Image*>(image);
    if (!i || !list)
        return;
    list->storeRow();
    i->bytes.resize(static_cast<size_t>(list->getFlatSize()));
    i->bytes.resize(static_cast<size_t>(list->flatten(i->bytes.data())));
}
// The list lives as long as the image.
lsttype* imageToList(void* image, qlong, qlong)
{
    auto* i = static_cast<Image*>(image);
    if (!i)
        return nullptr;
    qshort err = 0;
    auto list = std::make_unique<lsttype>(i->bytes.data(), static_cast<qlong>(i->bytes.size()), &err);
    if (err != 0)
        return nullptr;
    i->lists.push_back(std::move(list));
    return i->lists.back().get();
}

} // namespace

EXThostTable listTable()
{
    static bool filled = false;
    if (!filled) {
        filled = true;
        EXTputSlot<extslot::lists::Open>(g_lists, &open);
        EXTputSlot<extslot::lists::Close>(g_lists, &close);
        EXTputSlot<extslot::lists::GetLstPtr>(g_lists, &getLstPtr);
        EXTputSlot<extslot::lists::Clear>(g_lists, &clear);
        EXTputSlot<extslot::lists::Empty>(g_lists, &empty);
        EXTputSlot<extslot::lists::GetBinLen>(g_lists, &getBinLen);
        EXTputSlot<extslot::lists::GetBinary>(g_lists, &getBinary);
        EXTputSlot<extslot::lists::GetColVal>(g_lists, &getColVal);
        EXTputSlot<extslot::lists::GetColValRef>(g_lists, &getColValRef);
        EXTputSlot<extslot::lists::PutColVal>(g_lists, &putColVal);
        EXTputSlot<extslot::lists::GetColType>(g_lists, &getColType);
        EXTputSlot<extslot::lists::GetCol>(g_lists, &getCol);
        EXTputSlot<extslot::lists::InsertRow>(g_lists, &insertRow);
        EXTputSlot<extslot::lists::ClearRow>(g_lists, &clearRow);
        EXTputSlot<extslot::lists::SetCurRow>(g_lists, &setCurRow);
        EXTputSlot<extslot::lists::ColCnt>(g_lists, &colCnt);
        EXTputSlot<extslot::lists::RowCnt>(g_lists, &rowCnt);
        EXTputSlot<extslot::lists::GetRowMax>(g_lists, &getRowMax);
        EXTputSlot<extslot::lists::GetCurRow>(g_lists, &getCurRow);
        EXTputSlot<extslot::lists::Sort>(g_lists, &sort);
        EXTputSlot<extslot::lists::Dup>(g_lists, &dup);
        EXTputSlot<extslot::lists::SetNil>(g_lists, &setNil);
        EXTputSlot<extslot::lists::InsertCol>(g_lists, &insertCol);
        EXTputSlot<extslot::lists::GetColTypeLength>(g_lists, &getColTypeLength);
        EXTputSlot<extslot::lists::ColumnProperty>(g_lists, &columnProperty);
        EXTputSlot<extslot::lists::ColumnFlags>(g_lists, &columnFlags);
    }
    return g_lists;
}

EXThostTable flatTable()
{
    static bool filled = false;
    if (!filled) {
        filled = true;
        EXTputSlot<extslot::flattening::New>(g_flat, &imageNew);
        EXTputSlot<extslot::flattening::Dispose>(g_flat, &imageDispose);
        EXTputSlot<extslot::flattening::GetBytes>(g_flat, &imageGet);
        EXTputSlot<extslot::flattening::SetBytes>(g_flat, &imageSet);
        EXTputSlot<extslot::flattening::GetSize>(g_flat, &imageSize);
        EXTputSlot<extslot::flattening::FromList>(g_flat, &imageFromList);
        EXTputSlot<extslot::flattening::ToList>(g_flat, &imageToList);
    }
    return g_flat;
}

} // namespace vxdesktop
