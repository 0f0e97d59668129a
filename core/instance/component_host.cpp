// The component host interface: the ECO entries through which component
// libraries read their parameters, answer the table queries, keep their
// per-object data, raise events, and read and set properties, fonts and
// styles of their object's remote form instance. No exception leaves an
// entry: each answers its neutral result instead.

#include <cstring>
#include <memory>
#include <new>

#include "common/guarded.h"
#include "components/component_library.h"
#include "components/component_link.h"
#include "components/edit_menu.h"
#include "components/icon_cache.h"
#include "components/object_registry.h"
#include "forms/event_queue.h"
#include "instance/runtime_lock.h"
#include "instance/tulb_inst.h"
#include "tulbgui/fonts.h"
#include "tulbmain/component_events.h"
#include "tulbmain/component_object.h"
#include "tulbmain/crb.h"
#include "tulbmain/datestamp.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/qkey.h"
#include "tulbmain/rdef.h"
#include "tulbmain/string_utilities.h"
#include "tulbmain/value_object_hooks.h"
#include "vx/win_resource.h"

namespace {

using vxguard::guarded;

// The object of a window (null window: the object of the call in progress).
ComponentObject* objectOf(HWND window)
{
    return objectOfWindow(window);
}

// A locptype from a component: usable only when it is a registered object.
ComponentObject* objectOf(locptype* pointer)
{
    // The cast comes after the registry has recognised the pointer, so a stale or foreign pointer
    // becomes null here and is not used as an object.
    return isRegisteredObject(pointer) ? reinterpret_cast<ComponentObject*>(pointer) : nullptr;
}

// Gives back the same pointer when it names a live instance, else null. Callers assign the result
// and test it once, so a null argument, a dead instance and an object without an instance all take
// the same path.
tTULBinst* validInstance(tTULBinst* inst)
{
    return inst && tTULBinst::isValid(inst) ? inst : nullptr;
}

// Appends an entry to the end of the chain.
void appendParam(EXTCompInfo& info, tag_EXTParamInfo* entry)
{
    // The walk holds the address of a link instead of an entry, so an empty chain needs no case of
    // its own: the first entry then goes straight into info.params.
    tag_EXTParamInfo** link = &info.params;
    while (*link)
        link = &(*link)->next;
    *link = entry;
}

// A new entry holding a value of its own (freed after the call).
tag_EXTParamInfo* addOwnedParam(EXTCompInfo& info, fldval* value, qlong id, qlong type, qbyte number)
{
    // The empty braces clear every field, so the new entry's next is null and ends the chain once
    // appended, and extra is zero unless the caller sets it. On null the value still belongs to
    // the caller, which must delete it; after success the entry owns it. The value itself may be
    // null.
    auto* entry = new (std::nothrow) tag_EXTParamInfo {};
    if (!entry)
        return nullptr;
    entry->id = id;
    entry->type = type;
    entry->value = value;
    entry->number = number;
    entry->owner = kECOparamAdded;
    appendParam(info, entry);
    return entry;
}

// A string resource of a module as text (at most 255 characters); false
// when missing.
bool loadResourceText(HINSTANCE module, qlong id, str255& out)
{
    // The text is emptied before anything can fail, since several callers ignore the result and go
    // on with an empty text when the resource is missing.
    out.set();
    out.setcset(kCsetStandard);
    // String resource ids are 16 bits wide; without this test the conversion for LoadStringW could
    // turn a larger or negative id into a different, existing one.
    if (id < 0 || id > 0xFFFF)
        return false;
    // LoadStringW counts the terminator in the size it is given, so 256 places yield at most 255
    // characters, as many as the str255 holds.
    WCHAR text[256] = {};
    const int n = LoadStringW(module, static_cast<UINT>(id), text, 256);
    if (n <= 0)
        return false;
    out.set(reinterpret_cast<const qoschar*>(text), static_cast<qshort>(n), kCsetStandard);
    out.setcset(kCsetStandard);
    return true;
}

// Cuts a table text ("name:help") before its first colon.
void cutAtColon(str255& text)
{
    // Positions count from 1, and 0 means that no colon was found. For "left:The left edge" the
    // colon is at 5 and the length is 18, so 18 - 5 + 1 = 14 characters go and "left" remains. A
    // colon in first place leaves an empty text.
    const qshort colon = text.pos(static_cast<qulong>(':'));
    if (colon > 0)
        text.deleet(colon, static_cast<qshort>(text.length() - colon + 1));
}

// The row must exist already; callers pass a number that newRow has just returned and tested.
void putLong(lsttype& list, qlong row, qshort column, qlong value)
{
    fldval cell;
    cell.setLong(value);
    list.putColVal(row, column, cell);
}

void putText(lsttype& list, qlong row, qshort column, const strxxx& text)
{
    fldval cell;
    cell.setChar(text, 0);
    list.putColVal(row, column, cell);
}

// The list that a table query fills: the caller's list in parameter 0, or
// a new one added as parameter 0. Null when none can be made.
lsttype* tableList(EXTCompInfo* info, bool withParameters)
{
    if (!info)
        return nullptr;
    // A list already in parameter 0 is reused as it stands: rows are appended after its own, and
    // withParameters has no effect on it. Type, storage kind and pointer are all tested, because
    // parameter 0 may just as well hold a text, as ECOreturnCompID leaves there.
    for (tag_EXTParamInfo* entry = info->params; entry; entry = entry->next) {
        if (entry->number == 0 && entry->value && entry->value->type == fftList && entry->value->kind == kStoreList
            && entry->value->data.list)
            return entry->value->data.list;
    }
    qshort err = 0;
    auto* list = new (std::nothrow) lsttype(listOrdinary, &err);
    if (!list)
        return nullptr;
    str15 name;
    name.setcset(kCsetStandard);
    for (const char c : { 'i', 'd' })
        name.concat(static_cast<qulong>(c), kCsetStandard);
    // The order of the columns matters, because the table functions write by number: 1 the id, 2
    // the name, 3 the nested parameter list. A failure in any step leaves ok false, and the later
    // steps are skipped.
    bool ok = err == 0 && list->addCol(fftInteger, 0, 0, &name) != 0;
    name.set();
    for (const char c : { 'n', 'a', 'm', 'e' })
        name.concat(static_cast<qulong>(c), kCsetStandard);
    ok = ok && list->addCol(fftCharacter, 0, kDefaultColumnLength, &name) != 0;
    // Only ECOreturnMethodEvents asks for this column; it stores a list of parameter names there
    // for each method or event that has any.
    if (withParameters) {
        name.set();
        for (const char c : { 'p', 'a', 'r', 'a', 'm', 's' })
            name.concat(static_cast<qulong>(c), kCsetStandard);
        ok = ok && list->addCol(fftList, 0, 0, &name) != 0;
    }
    auto* cell = ok ? new (std::nothrow) fldval() : nullptr;
    // Up to this point nothing else holds the list, so it has to be deleted here. This branch
    // covers a failed column as well as a failed cell.
    if (!cell) {
        delete list;
        return nullptr;
    }
    // From here the cell owns the list, which is why the failure path below deletes only the cell.
    // The pointer returned at the end stays usable because the entry in the parameter chain keeps
    // the cell alive.
    cell->setList(list, qtrue, qfalse);
    if (!addOwnedParam(*info, cell, 0, fftList, 0)) {
        delete cell;
        return nullptr;
    }
    return list;
}

// Appends an empty row and returns its number: in a list of three rows it is inserted at 4. Rows
// count from 1, so 0 is free to mean failure, and callers must test for it before they write a
// cell.
qlong newRow(lsttype& list)
{
    qlong row = 0;
    if (list.insertRow(list.rowCnt() + 1, &row) != kListOk)
        return 0;
    return row;
}

// The font name of a number in an instance: a negative number takes the font
// of a style, then the number indexes the fonts list.
void fontNameByNumber(tTULBinst& inst, qlong number, strxxx& out)
{
    out.set();
    lsttype* styles = inst.forms().chainState().styles();
    if (number < 0 && styles) {
        // The negated number packs two values: the low 9 bits are the row in the styles list, the
        // next 6 bits a column of the font names in that style. For -1027, m is 1027 = 2 x 512 +
        // 3, so row 3 and column 2 are read.
        const qlong m = -number;
        fldval values;
        styles->getColVal(m & 0x1FF, 5, fftList, 0, values);
        lsttype* valueList = values.type == fftList && values.kind == kStoreList ? values.data.list : nullptr;
        if (valueList && valueList->rowCnt() >= 1) {
            fldval flag;
            valueList->getColVal(1, 1, fftLongInteger, 0, flag);
            // A zero in the first column of the style's values means that they are not to be used;
            // ECOgetStyle makes the same test.
            if (flag.getLong() != 0) {
                fldval row;
                // Column 14 holds a value that is itself a row, with one font name in each column.
                // Its type, kind and pointer are checked before it is used, since the styles list
                // may hold anything there.
                valueList->getColVal(1, 14, fftRow, 0, row);
                if (row.type == fftRow && row.kind == kStoreRow && row.data.crb) {
                    fldval text;
                    row.data.crb->getValue(static_cast<qshort>((m >> 9) & 0x3F), fftCharacter, 0, text);
                    text.getText(out, qfalse);
                }
            }
        }
        number = m;
    }
    lsttype* fonts = inst.forms().chainState().fonts();
    // Numbers outside the list leave the text as it is: empty, or the name the style gave. In the
    // example above, 1027 reaches a fonts row only if the list has that many. Without a styles
    // list a negative number stays negative, fails this test and yields an empty name.
    if (number >= 1 && fonts && number <= fonts->rowCnt()) {
        fldval text;
        fonts->getColVal(number, 1, fftCharacter, 0, text);
        text.getText(out, qfalse);
    }
}

// EXTfldval(name, changed, object): a component reaches the instance
// variables of its object's form by name.
fldval* findInstanceVariable(strxxx& name, qbool changed, locptype* pointer)
{
    return guarded<fldval*>(nullptr, [&]() -> fldval* {
        ComponentObject* object = objectOf(pointer);
        return object ? object->variableCell(name, changed != 0) : nullptr;
    });
}

// The constructor installs findInstanceVariable as the lookup behind by-name EXTfldval access. The
// operations record is cleared first, so that any member not set here is null.
struct InstanceLookupRegistration {
    InstanceLookupRegistration()
    {
        FldvalInstanceOperations operations {};
        operations.findVariable = findInstanceVariable;
        fldvalSetInstanceOperations(operations);
    }
};

// This object exists for the effect of its constructor, which runs while the library's static
// objects are initialised. Nothing reads it, yet without it components could not reach instance
// variables by name through this hook.
const InstanceLookupRegistration s_instanceLookupRegistration;

} // namespace

// ---------------------------------------------------------------------------
// Parameters.

tag_EXTParamInfo* ECOaddParam(
    EXTCompInfo* info, EXTfldval* value, qlong id, qshort type, qlong flags, qbyte number, qlong extra)
{
    // Every entry built on guarded works alike: the first argument is the answer when the body
    // throws, so a C++ exception does not travel into the component library that called.
    return guarded<tag_EXTParamInfo*>(nullptr, [&]() -> tag_EXTParamInfo* {
        if (!info)
            return nullptr;
        fldval* cell = nullptr;
        // A missing value, or one without a cell, is no error: the entry is still added, with a
        // null value.
        if (value && value->getFldVal()) {
            if (value->isDedivOvoa()) {
                cell = value->getFldVal();
                // The cell now belongs to the entry. The mark is cleared on the component's object
                // so that the two do not both believe they own the same cell.
                value->setDedivOvoa(qfalse);
            } else {
                // A borrowed cell is not the component's to give away: the
                // entry gets its own copy, so that freeing it after the call
                // leaves the borrowed cell alone.
                cell = new (std::nothrow) fldval();
                if (!cell)
                    return nullptr;
                // The reference assignment alone would still share data with the borrowed cell;
                // makeOwnCopy then separates the two.
                cell->assignRef(*value->getFldVal());
                cell->makeOwnCopy();
            }
        }
        tag_EXTParamInfo* entry = addOwnedParam(*info, cell, id, static_cast<qlong>(type) | flags, number);
        if (!entry) {
            // In both cases above the cell is owned here by now, whether taken over or copied, so
            // it has to be deleted when no entry could be made. It may be null, which delete
            // accepts.
            delete cell;
            return nullptr;
        }
        entry->extra = extra;
        return entry;
    });
}

// Returns the first match from the head of the chain. Since new entries go to the end, an earlier
// entry hides a later one with the same number.
tag_EXTParamInfo* ECOfindParamNum(EXTCompInfo* info, qlong number)
{
    if (!info)
        return nullptr;
    for (tag_EXTParamInfo* entry = info->params; entry; entry = entry->next)
        if (entry->number == number)
            return entry;
    return nullptr;
}

// Counts upwards from 1 and stops at the first gap: with parameters 0, 1, 2 and 4 the answer is 2.
// Parameter 0 is not counted, a null info gives 0, and the count ends at 255 at the latest.
qshort ECOgetParamCount(EXTCompInfo* info)
{
    qshort count = 0;
    while (count < 255 && ECOfindParamNum(info, count + 1))
        ++count;
    return count;
}

// The flag is added with an or, so that an entry which also carries kECOparamAdded keeps that mark
// and with it its ownership. A number without an entry is ignored.
void ECOsetParameterChanged(EXTCompInfo* info, qshort number)
{
    if (tag_EXTParamInfo* entry = ECOfindParamNum(info, number))
        entry->owner |= kECOparamChanged;
}

// After this, pointers to entries that were added during the call, and to the lists or values
// inside them, must no longer be used.
void ECOmemoryDeletion(EXTCompInfo* info)
{
    if (info)
        freeAddedParams(*info);
}

// ---------------------------------------------------------------------------
// Per-object data.

void ECOinsertObject(EXTCompInfo* info, HWND window, void* data, qulong flags)
{
    // Without a link the data is not stored, and this entry reports nothing; the component still
    // holds the pointer and can find out by asking ECOfindObject.
    if (tTULBcomp* link = linkForCall(info, window, flags))
        link->setData(data);
}

void* ECOfindObject(EXTCompInfo* info, HWND window, qulong flags)
{
    tTULBcomp* link = linkForCall(info, window, flags);
    return link ? link->data() : nullptr;
}

// Empties the slot and hands the pointer back; nothing is freed here, so the component has to
// destroy its own data. A second call returns null, as the slot was cleared by the first.
void* ECOremoveObject(EXTCompInfo* info, HWND window, qulong flags)
{
    tTULBcomp* link = linkForCall(info, window, flags);
    if (!link)
        return nullptr;
    void* data = link->data();
    link->setData(nullptr);
    return data;
}

// ---------------------------------------------------------------------------
// Object state and properties.

qbool ECOisSetup(HWND window)
{
    return guarded<qbool>(qfalse, [&] {
        ComponentObject* object = objectOf(window);
        return static_cast<qbool>(object && object->isSetup());
    });
}

qbool ECOhasFocus(HWND window)
{
    return guarded<qbool>(qfalse, [&] {
        ComponentObject* object = objectOf(window);
        return static_cast<qbool>(object && object->hasFocus());
    });
}

qbool ECOgetProperty(HWND window, qshort id, EXTfldval& value)
{
    return guarded<qbool>(qfalse, [&] {
        ComponentObject* object = objectOf(window);
        // The property is written into the cell that the component's EXTfldval already holds, so
        // one without a cell is refused before the object is asked.
        return static_cast<qbool>(object && value.getFldVal() && object->getProperty(id, *value.getFldVal()));
    });
}

qbool ECOsetProperty(HWND window, qshort id, EXTfldval& value)
{
    return guarded<qbool>(qfalse, [&] {
        ComponentObject* object = objectOf(window);
        return static_cast<qbool>(object && value.getFldVal() && object->setProperty(id, *value.getFldVal()));
    });
}

// Tells only whether the object has the event. ECOsendEvent can still refuse the same event later,
// for example a click on a form that is not in front.
qbool ECOcanSendEvent(HWND window, qlong eventId)
{
    return guarded<qbool>(qfalse, [&] {
        ComponentObject* object = objectOf(window);
        return static_cast<qbool>(object && object->hasEvent(eventId));
    });
}

qbool ECOgetCrbFieldInfo(strxxx& name, locptype* pointer, crbFieldInfo& info)
{
    return guarded<qbool>(qfalse, [&] {
        ComponentObject* object = objectOf(pointer);
        return static_cast<qbool>(object && object->variableInfo(name, info));
    });
}

tqappfile* ECOgetApp(locptype* pointer)
{
    ComponentObject* object = objectOf(pointer);
    return object ? validInstance(object->instance()) : nullptr;
}

// The answer is fixed and the window is ignored; ECOisDesign below is its counterpart and answers
// false.
qbool ECOisVIMOXinTrueRuntime(HWND)
{
    return qtrue;
}

// ---------------------------------------------------------------------------
// Events.

qbool ECOsendEvent(HWND window, qlong eventId, EXTfldval* values, qshort count, qbyte executeNow)
{
    return guarded<qbool>(qfalse, [&]() -> qbool {
        // A default key goes with the event, because this entry has no argument through which a
        // component could pass one.
        const qkey key;
        ComponentObject* object = objectOf(window);
        if (!object)
            return qfalse;
        // The instance may be null. The queue and waiting checks below are then skipped, but the
        // event can still be raised.
        tTULBinst* inst = validInstance(object->instance());
        // Clicks only count on the form in front.
        if ((eventId == kEventClick || eventId == kEventDoubleClick || eventId == kEventHeaderClick)
            && !object->isOnFrontForm())
            return qfalse;
        if (inst) {
            if (inst->forms().chainState().liveEventQueued()) {
                // An event of the live object waits: it goes first, and
                // when it went this event is dropped.
                if (dispatchEvents(*inst, true))
                    return qfalse;
            } else if (inst->exchange().state == kInstWaiting && object->isLiveObject()) {
                // While the instance waits for a result, an event from the live object disables
                // that object; the event itself is not dropped here and goes on to the checks
                // below.
                object->setEnabled(false);
            }
        }
        // This test comes after the queue has been handled, so a waiting event can be dispatched
        // even when the object turns out not to have the new one.
        if (!object->hasEvent(eventId))
            return qfalse;
        // The link may be null; the parameter names and the event name then stay empty, and the
        // event is raised all the same.
        tTULBcomp* link = object->componentLink();
        // The parameter list: column 1 the name, column 2 the value, made as
        // one definition that the list takes over (adding the columns one by
        // one copies the definition and sets it on the list for each). When
        // it cannot be made the event still goes, with what there is.
        qshort err = 0;
        lsttype* parameters = nullptr;
        if (auto* definition = new (std::nothrow) rdeftype(); definition) {
            str15 column;
            column.setcset(kCsetStandard);
            column.concat(static_cast<qulong>('n'), kCsetStandard);
            // Each step of the definition runs only if the one before succeeded, so a list is
            // never built on a half-made definition.
            qshort made = definition->setColInfo(1, crbFieldInfo { fftCharacter, 0, kDefaultColumnLength });
            if (made == kListOk)
                made = definition->setColName(1, column);
            column.set();
            column.concat(static_cast<qulong>('v'), kCsetStandard);
            // Values keep their own types: a column of no type converts nothing.
            if (made == kListOk)
                made = definition->setColInfo(2, crbFieldInfo { fftNone, 0, kDefaultColumnLength });
            if (made == kListOk)
                made = definition->setColName(2, column);
            if (made == kListOk) {
                // The new list takes over the definition, which must therefore be deleted here
                // only when the list itself could not be allocated.
                parameters = new (std::nothrow) lsttype(definition, qtrue, &err);
                if (!parameters)
                    delete definition;
            } else {
                delete definition;
            }
        }
        if (!parameters)
            parameters = new (std::nothrow) lsttype(listOrdinary, &err);
        if (parameters) {
            // The counter starts at 1 because eventParameterName takes parameter numbers, while
            // the values array starts at 0. A null array gives an event without parameters.
            for (qshort i = 1; i <= count && values; ++i) {
                const qlong row = newRow(*parameters);
                if (!row)
                    break;
                str255 name;
                if (link)
                    link->eventParameterName(eventId, i, name);
                // The name is written before the value is looked at, so a value without a cell
                // still keeps its row, and row n stays the row of parameter n.
                putText(*parameters, row, 1, name);
                fldval* source = values[i - 1].getFldVal();
                if (!source)
                    continue;
                if (source->type == fftDate) {
                    // The conversion changes the component's own value in place, before the copy
                    // is taken: after the call the component sees its date with the default
                    // subtype.
                    source->conv(fftDate, kDateSubtypeDefault);
                }
                fldval copy;
                // The list gets data of its own, so it does not depend on a value that the
                // component may change or free as soon as this call returns.
                copy.assignRef(*source);
                copy.makeOwnCopy();
                parameters->putColVal(row, 2, copy);
            }
        }
        str255 name;
        if (link)
            link->eventName(eventId, name);
        // The list goes over to the object along with the event and is not deleted here. It may be
        // null when memory ran out.
        return static_cast<qbool>(object->raiseEvent(eventId, name, parameters, key, executeNow != 0));
    });
}

// ---------------------------------------------------------------------------
// Tables.

qlong ECOreturnCompID(HINSTANCE resources, EXTCompInfo* info, qshort nameId, qshort kindFlags)
{
    // The flags are returned on every path, including an exception, so the component's answer
    // about its kind does not depend on whether its name could be delivered. The name travels
    // separately, as parameter 0.
    return guarded<qlong>(kindFlags, [&]() -> qlong {
        if (!info || nameId == 0)
            return kindFlags;
        str255 text;
        // The result is not tested: a missing resource leaves an empty text, which is still added
        // as the name.
        loadResourceText(resources, nameId, text);
        auto* cell = new (std::nothrow) fldval();
        if (cell) {
            cell->setChar(text, 0);
            if (!addOwnedParam(*info, cell, 0, fftCharacter, 0))
                delete cell;
        }
        // The id is recorded even when memory was too short to add the name.
        info->compId = nameId;
        return kindFlags;
    });
}

qlong ECOreturnCompInfo(HINSTANCE resources, EXTCompInfo* info, qshort resourceId, qshort value)
{
    // Works like ECOreturnCompID, with two differences: info->compId is left alone, and a resource
    // id of 0 is looked up like any other instead of ending the call.
    return guarded<qlong>(value, [&]() -> qlong {
        if (!info)
            return value;
        str255 text;
        loadResourceText(resources, resourceId, text);
        auto* cell = new (std::nothrow) fldval();
        if (cell) {
            cell->setChar(text, 0);
            if (!addOwnedParam(*info, cell, 0, fftCharacter, 0))
                delete cell;
        }
        return value;
    });
}

qbool ECOreturnProperties(HINSTANCE resources, EXTCompInfo* info, ECOproperty* table, qshort count)
{
    return guarded<qbool>(qfalse, [&]() -> qbool {
        lsttype* list = tableList(info, false);
        if (!list)
            return qfalse;
        // A null table or a count of 0 counts as success and leaves the list without new rows.
        for (qshort i = 0; i < count && table; ++i) {
            const qlong row = newRow(*list);
            // Rows added before a failure stay in the list, so after a false answer the list may
            // be partly filled.
            if (!row)
                return qfalse;
            putLong(*list, row, 1, table[i].propertyId);
            str255 text;
            // A property without a text keeps its row, with its id and an empty name.
            // ECOreturnConstants, by contrast, leaves out an id that has no text.
            loadResourceText(resources, table[i].resourceId, text);
            cutAtColon(text);
            putText(*list, row, 2, text);
        }
        return qtrue;
    });
}

qbool ECOreturnMethodEvents(HINSTANCE resources, EXTCompInfo* info, ECOmethodEvent* table, qshort count)
{
    return guarded<qbool>(qfalse, [&]() -> qbool {
        lsttype* list = tableList(info, true);
        if (!list)
            return qfalse;
        for (qshort i = 0; i < count && table; ++i) {
            const ECOmethodEvent& entry = table[i];
            const qlong row = newRow(*list);
            if (!row)
                return qfalse;
            putLong(*list, row, 1, entry.id);
            // An entry with a negative id gets no name, but its parameters are still listed below.
            if (entry.id >= 0) {
                str255 text;
                if (!loadResourceText(resources, entry.resourceId, text))
                    continue; // no name and no parameters
                cutAtColon(text);
                putText(*list, row, 2, text);
            }
            if (entry.paramCount <= 0 || !entry.params)
                continue;
            qshort err = 0;
            auto* parameters = new (std::nothrow) lsttype(listOrdinary, &err);
            str15 column;
            column.setcset(kCsetStandard);
            column.concat(static_cast<qulong>('p'), kCsetStandard);
            // The order of the tests matters: addCol is reached only with a list that exists and
            // was built without error. Deleting a null list in the branch is harmless.
            if (!parameters || err != 0 || !parameters->addCol(fftCharacter, 0, kDefaultColumnLength, &column)) {
                delete parameters;
                return qfalse;
            }
            for (qlong p = 0; p < entry.paramCount; ++p) {
                str255 text;
                loadResourceText(resources, entry.params[p].resourceId, text);
                cutAtColon(text);
                str255 name;
                name.setcset(kCsetStandard);
                name.concat(static_cast<qulong>('p'), kCsetStandard);
                // A name is the letter p followed by the resource text with its first letter in
                // upper case: "rowNumber:The row" becomes "pRowNumber". The length is tested first
                // because an empty text has no character 1; the name is then just "p".
                if (text.length() > 0) {
                    text[1] = uppc(text[1], kCsetStandard);
                    name.concat(text);
                }
                const qlong parameterRow = newRow(*parameters);
                if (!parameterRow) {
                    delete parameters;
                    return qfalse;
                }
                putText(*parameters, parameterRow, 1, name);
            }
            fldval cell;
            // The cell takes over the nested list, so nothing deletes it after this line, whereas
            // the early exits above must still do so.
            cell.setList(parameters, qtrue, qfalse);
            list->putColVal(row, 3, cell);
        }
        return qtrue;
    });
}

qbool ECOreturnConstants(HINSTANCE resources, EXTCompInfo* info, qlong firstId, qlong lastId)
{
    return guarded<qbool>(qfalse, [&]() -> qbool {
        lsttype* list = tableList(info, false);
        if (!list)
            return qfalse;
        // The upper bound ends the loop at the last possible resource id, so a very large lastId
        // neither runs through useless numbers nor overflows the counter.
        for (qlong id = firstId; id <= lastId && id <= 0xFFFF; ++id) {
            str255 text;
            // Gaps in the range add no row: for ids 100 to 103 with 102 missing, the list grows by
            // three rows. The id in column 1, not the row number, identifies a constant.
            if (!loadResourceText(resources, id, text))
                continue;
            const qlong row = newRow(*list);
            if (!row)
                return qfalse;
            putLong(*list, row, 1, id);
            // Unlike the names of properties and methods, the text of a constant is stored whole,
            // with whatever follows a colon.
            putText(*list, row, 2, text);
        }
        return qtrue;
    });
}

// ---------------------------------------------------------------------------
// Fonts, styles and date formats.

void ECOgetFont(HWND window, qfnt* font, qshort index, qshort size)
{
    // The integer result is a dummy, as guarded needs a value to return even for an entry that
    // returns nothing.
    guarded<int>(0, [&] {
        ComponentObject* object = objectOf(window);
        tTULBinst* inst = object ? validInstance(object->instance()) : nullptr;
        if (!inst || !font)
            return 0;
        str255 name;
        fontNameByNumber(*inst, index, name);
        // With no name found the font is left wholly untouched, size included. The overload that
        // takes an instance sets the size in any case.
        if (name.length() > 0) {
            // These strings count characters from 1, so the address of character 1 together with
            // the length describes the whole name.
            GDIsetFontName(font, &name[1], name.length());
            GDIfontSetSize(font, size);
        }
        return 0;
    });
}

void ECOgetFont(tqappfile* instance, qbyte, qfnt* font, qshort index, qshort size)
{
    guarded<int>(0, [&] {
        tTULBinst* inst = validInstance(instance);
        if (!inst || !font)
            return 0;
        str80 name;
        fontNameByNumber(*inst, index, name);
        if (name.length() > 0)
            GDIsetFontName(font, &name[1], name.length());
        GDIfontSetSize(font, size);
        return 0;
    });
}

qshort ECOgetFontIndex(HWND window, EXTfldval& value)
{
    return guarded<qshort>(0, [&]() -> qshort {
        fldval* cell = value.getFldVal();
        if (!cell)
            return 0;
        // Anything that is not text is taken as the index itself: it is returned without a look at
        // the fonts list, and no valid window is needed.
        if (cell->type != fftCharacter)
            return static_cast<qshort>(cell->getLong());
        ComponentObject* object = objectOf(window);
        tTULBinst* inst = object ? validInstance(object->instance()) : nullptr;
        if (!inst)
            return 0;
        str255 wanted;
        cell->getText(wanted, qfalse);
        wanted.setcset(kCsetStandard);
        upps(wanted);
        // Both names are in upper case by the time they are compared, so case does not matter, and
        // the lowest matching index wins. Only indexes 1 to 31 are tried.
        for (qshort index = 1; index <= 31; ++index) {
            str255 name;
            fontNameByNumber(*inst, index, name);
            name.setcset(kCsetStandard);
            upps(name);
            // Indexes past the end of the fonts list give empty names. Skipping them keeps an
            // empty search text from matching one of them, so it ends in 0.
            if (name.length() > 0 && name.compare(wanted) == 0)
                return index;
        }
        return 0;
    });
}

qbool ECOgetStyle(tqappfile* instance, qchar* name, qshort length, GDItextSpecStruct* textLook)
{
    return guarded<qbool>(qfalse, [&]() -> qbool {
        tTULBinst* inst = validInstance(instance);
        // The name comes with a length and needs no terminator. A length of 0 is accepted; only a
        // negative one is refused.
        if (!inst || !inst->forms().chainState().styles() || !textLook || !name || length < 0)
            return qfalse;
        str255 wanted;
        wanted.set(name, length, kCsetStandard);
        lsttype& styles = *inst->forms().chainState().styles();
        for (qlong row = 1; row <= styles.rowCnt(); ++row) {
            fldval styleName;
            styles.getColVal(row, 2, fftCharacter, 0, styleName);
            str255 text;
            styleName.getText(text, qfalse);
            text.setcset(kCsetStandard);
            // The comparison is exact, case included, whereas ECOgetFontIndex compares in upper
            // case.
            if (text.compare(wanted) != 0)
                continue;
            fldval values;
            styles.getColVal(row, 5, fftList, 0, values);
            lsttype* valueList = values.type == fftList && values.kind == kStoreList ? values.data.list : nullptr;
            // A row whose name fits but whose values are missing or switched off does not end the
            // search; a later row with the same name may still serve.
            if (!valueList || valueList->rowCnt() < 1)
                continue;
            fldval flag;
            valueList->getColVal(1, 1, fftLongInteger, 0, flag);
            if (flag.getLong() == 0)
                continue;
            fldval maskCell;
            styles.getColVal(row, 4, fftLongInteger, 0, maskCell);
            // The mask decides which fields of textLook are overwritten; the others keep what the
            // caller put there, so the caller should preset them. A mask of 0x05 sets the font
            // name and the style, and leaves size, justification and colour alone.
            const qlong mask = maskCell.getLong();
            auto columnLong = [&](qshort column) {
                fldval cell;
                valueList->getColVal(1, column, fftLongInteger, 0, cell);
                return cell.getLong();
            };
            if (mask & 0x01) {
                fldval fontCell;
                valueList->getColVal(1, 2, fftCharacter, 0, fontCell);
                str255 font;
                fontCell.getText(font, qfalse);
                if (font.length() > 0)
                    GDIsetFontName(&textLook->fnt, &font[1], font.length());
            }
            if (mask & 0x02)
                GDIfontSetSize(&textLook->fnt, static_cast<qshort>(columnLong(3)));
            if (mask & 0x04)
                textLook->style = static_cast<qbyte>(columnLong(4));
            if (mask & 0x08)
                textLook->jst = columnLong(5);
            // The colour is in column 7; the mask bits do not run in step with the column numbers
            // beyond column 5.
            if (mask & 0x10)
                textLook->textColor = static_cast<qcol>(columnLong(7));
            return qtrue;
        }
        return qfalse;
    });
}

void ECOsetDTformat(str80& format, qshort subtype)
{
    guarded<int>(0, [&] {
        dateExchangeFormat(format, subtype);
        return 0;
    });
}

// ---------------------------------------------------------------------------
// Child objects.

HWND ECOconstructObject(HWND parent, HWND owner, qrect position, ECOobjProp* description)
{
    return guarded<HWND>(nullptr, [&]() -> HWND {
        // A null parent is turned away here because objectOf would answer it with the object of
        // the call in progress, and the child would land in the wrong place.
        ComponentObject* parentObject = parent ? objectOf(parent) : nullptr;
        if (!parentObject || !description)
            return nullptr;
        // Without an owner window the parent object is the owner. An owner window that has no
        // object gives null, which is passed on as it is.
        ComponentObject* ownerObject = owner ? objectOf(owner) : parentObject;
        // The row is released by CRBdestroy on every way out, an exception included;
        // createComponentField only gets the plain pointer.
        std::unique_ptr<crbtype, void (*)(crbtype*)> row(CRBcreate(), CRBdestroy);
        if (!row)
            return nullptr;
        // The description is packed: every field is read byte by byte.
        const auto* bytes = reinterpret_cast<const qbyte*>(description);
        auto u16 = [&](size_t at) {
            qushort v = 0;
            std::memcpy(&v, bytes + at, 2);
            return v;
        };
        auto s32 = [&](size_t at) {
            qlong v = 0;
            std::memcpy(&v, bytes + at, 4);
            return v;
        };
        auto text = [&](qshort column, size_t at) {
            // The field holds 30 characters and need not be terminated when full. The extra zeroed
            // element and the bound in the loop keep the length at 30 or less.
            qchar chars[31] = {};
            std::memcpy(chars, bytes + at, 30 * sizeof(qchar));
            qshort length = 0;
            while (length < 30 && chars[length] != 0)
                ++length;
            str80 value;
            value.set(chars, length, kCsetStandard);
            fldval cell;
            cell.setChar(value, 0);
            row->storeValue(column, cell);
        };
        // The columns are those of an object's attribute row, the kAttr constants of
        // tulb_protocol.h, so the child is described in the same form as an object in a form
        // definition.
        row->setLong(4, position.left);
        row->setLong(5, position.top);
        // Right and bottom are the last positions inside the rectangle, hence the 1 added: left 10
        // and right 109 give a width of 100.
        row->setLong(6, position.right - position.left + 1);
        row->setLong(7, position.bottom - position.top + 1);
        qlong hidden = 0;
        // The sense is reversed: the bytes say yes with a non-zero value, while the flags column
        // sets a bit for no. Both bytes non-zero give 0, both zero give 3. Byte 267 is treated the
        // same way for the options column below.
        if (bytes[268] == 0)
            hidden |= 0x1;
        if (bytes[269] == 0)
            hidden |= 0x2;
        row->setLong(12, hidden);
        row->setLong(13, bytes[267] == 0 ? 0x200 : 0);
        row->setLong(14, s32(13));
        row->setLong(15, s32(17));
        // Packs the font as kAttrFont describes it: the size above the low 16 bits, the index less
        // one within them. Index 3 and size 12 give 12 x 65536 + 3 - 1 = 786434. The index in the
        // description counts from 1.
        row->setLong(16, static_cast<qlong>((static_cast<qulong>(u16(2)) << 16) + u16(0)) - 1);
        row->setLong(17, bytes[4]);
        row->setLong(18, s32(5));
        // The conversion to qshort restores the sign: 0xFFFF in the description is stored as -1,
        // not 65535.
        row->setLong(20, static_cast<qshort>(u16(21)));
        row->setLong(32, s32(23));
        row->setLong(42, s32(270));
        // With a qchar of four bytes each text takes 120 bytes: the library name runs from 27 to
        // 146, the component name from 147 to 266, and the single bytes read above follow
        // directly. A change in the size of qchar would break these offsets.
        text(45, 27);
        text(46, 147);
        row->setLong(47, s32(9));
        return parentObject->createComponentField(parent, row.get(), ownerObject);
    });
}

void ECOdestructObject(HWND window)
{
    guarded<int>(0, [&] {
        // The null test is essential: objectOf would answer a null window with the object of the
        // call in progress, and that one would be destroyed.
        if (ComponentObject* object = window ? objectOf(window) : nullptr)
            object->destroy();
        return 0;
    });
}

// ---------------------------------------------------------------------------
// Exports kept for libraries built for the desktop host.

void ECOaddTraceLine(str255*)
{
}
void ECOdrawDesignName(void*, void*)
{
}
void ECOdrawMultiKnobs(void*, void*)
{
}
void ECOdrawNumber(void*, void*)
{
}
void ECOdrawNumberEx(void*, void*, qbyte)
{
}
void ECOhideTooltip(void*)
{
}
void ECOinvalBackObj()
{
}
void ECOlistFonts(EXTqlist*, qbyte)
{
}
void ECOsetError(qlong, str255*)
{
}
void ECOsetupCallbacks(void*, EXTCompInfo*, void*)
{
}
void ECOupdatePropInsp(void*, qlong)
{
}
void REScloseLibrary(void*)
{
}
void TULB_SetDialogUpdate(qbyte)
{
}
void TULB_setBundleRef(qlong, void*)
{
}
// From here down the exports have a result, a fixed false, 0 or null. Output arguments are not
// written, so the rectangle here keeps whatever the caller had in it.
qbool ECOgetToolTipRect(void*, qrect*)
{
    return qfalse;
}
qbool ECOisDesign(void*)
{
    return qfalse;
}
qbool ECOisMultiSelected(void*)
{
    return qfalse;
}
qbool ECOisSelected(void*)
{
    return qfalse;
}
qbool ECOisShowNumber(void*)
{
    return qfalse;
}
qbool ECOisWndTop(void*)
{
    return qfalse;
}
qbool ECOreturnEventMethod(void*, EXTCompInfo*, qlong)
{
    return qfalse;
}
qbool ECOreturnEventMethod(void*, EXTCompInfo*, ECOmethodEvent*, qshort, qbyte)
{
    return qfalse;
}
qbool ECOreturnIcon(void*, EXTCompInfo*, qshort)
{
    return qfalse;
}
qbool ECOsendCompEvent(void*, EXTCompInfo*, qlong, qbyte)
{
    return qfalse;
}
qbool ECOsetCustomTabName(void*, EXTCompInfo*, qlong)
{
    return qfalse;
}
// Neither text is touched, so the second one does not receive a converted path.
qlong ECOconvertHFSToPosix(strxxx&, strxxx&)
{
    return 0;
}
qlong ECOconvertPosixToHFS(qbyte*, qlong, strxxx&)
{
    return 0;
}
void* ECOgetBundleRef(qlong)
{
    return nullptr;
}
void* TULB_getBundleRef(qlong)
{
    return nullptr;
}
void* RESgetDedivOVO(EXTCompInfo*)
{
    return nullptr;
}
void* RESloadDialog(void*, qlong)
{
    return nullptr;
}
void* RESopenLibrary(strxxx&)
{
    return nullptr;
}

// ---------------------------------------------------------------------------
// The host entry for stand-in objects.

namespace {

// Accepts null, which gives an empty text in the standard character set, so the attach entry below
// can pass its arguments on without testing them.
str80 textOf(const qchar* text)
{
    str80 out;
    out.setcset(kCsetStandard);
    if (text)
        out.set(text, kCsetStandard);
    return out;
}

// The functions are matched to the members of VxComponentHost by position alone, so a new or moved
// member there needs the same change here. None of them captures anything, which is what lets them
// serve as plain function pointers.
const VxComponentHost g_host = {
    [](ComponentObject* object) { return guarded<bool>(false, [&] { return registerComponentObject(object); }); },
    [](ComponentObject* object) { unregisterComponentObject(object); },
    [](HWND window) { return objectOfWindow(window); },
    [](ComponentObject* object, const qchar* library, const qchar* component) -> tTULBcomp* {
        return guarded<tTULBcomp*>(nullptr, [&]() -> tTULBcomp* {
            // The caller keeps the new link and gives it back through the entry that follows,
            // which calls releaseComponentLink.
            auto* link = new (std::nothrow) tTULBcomp(object);
            if (link)
                link->attach(textOf(library), textOf(component));
            return link;
        });
    },
    [](tTULBcomp* link) {
        guarded<int>(0, [&] {
            releaseComponentLink(link);
            return 0;
        });
    },
    [](tTULBcomp* link) { return link ? link->componentId() : 0; },
    [](tTULBcomp* link, HWND window, crbtype* attributes) {
        guarded<int>(0, [&] {
            if (link)
                link->construct(window, attributes);
            return 0;
        });
    },
    [](tTULBcomp* link, HWND window) {
        guarded<int>(0, [&] {
            if (link)
                link->destruct(window);
            return 0;
        });
    },
    [](tTULBcomp* link, HWND window, qlong id, EXTfldval& value) {
        return guarded<bool>(
            false, [&] { return link && value.getFldVal() && link->setPropertyById(window, id, *value.getFldVal()); });
    },
    [](tTULBcomp* link, HWND window, EXTfldval& name, EXTfldval& value) {
        return guarded<bool>(false, [&] {
            return link && name.getFldVal() && value.getFldVal()
                && link->setPropertyByName(window, *name.getFldVal(), *value.getFldVal());
        });
    },
    [](tTULBcomp* link, HWND window, qlong id, EXTfldval& out) {
        return guarded<bool>(
            false, [&] { return link && out.getFldVal() && link->getPropertyById(window, id, *out.getFldVal()); });
    },
    [](tTULBcomp* link, HWND window, EXTfldval& name, EXTfldval& out) {
        return guarded<bool>(false, [&] {
            return link && name.getFldVal() && out.getFldVal()
                && link->getPropertyByName(window, *name.getFldVal(), *out.getFldVal());
        });
    },
    [](tTULBcomp* link, HWND window, qlong number, EXTfldval* name, tag_EXTParamInfo* params, EXTfldval& result) {
        return guarded<bool>(false, [&] {
            // The name is optional and reaches the component as null when absent; the result must
            // have a cell, otherwise the method is not called at all.
            fldval* nameCell = name ? name->getFldVal() : nullptr;
            return link && result.getFldVal()
                && link->callMethod(window, number, nameCell, params, *result.getFldVal());
        });
    },
    [](tTULBcomp* link, EXTfldval& value, const crbFieldInfo& info) {
        guarded<int>(0, [&] {
            if (link && value.getFldVal())
                link->setPrimaryData(*value.getFldVal(), info);
            return 0;
        });
    },
    [](tTULBcomp* link, EXTfldval& out) {
        return guarded<qlong>(0, [&] { return link && out.getFldVal() ? link->fetchDataChange(*out.getFldVal()) : 0; });
    },
    [](tTULBcomp* link, HWND window, qlong message, WPARAM wParam, LPARAM lParam) {
        return guarded<qlong>(
            0, [&] { return link ? link->sendToComponent(window, message, wParam, lParam, nullptr, false) : 0; });
    },
    [](tTULBcomp* link, qlong eventId, strxxx& out) {
        return guarded<bool>(false, [&] { return link && link->eventName(eventId, out); });
    },
    [](const qchar* path, strxxx& out) {
        guarded<int>(0, [&] {
            // A null path is not refused: the version reader is then given an empty text.
            str255 text;
            text.setcset(kCsetStandard);
            if (path)
                text.set(path, kCsetStandard);
            readModuleVersion(text, out);
            return 0;
        });
    },
    [](tTULBinst* inst, EXTqlist* pages) {
        guarded<int>(0, [&] {
            if (validInstance(inst) && pages && pages->getLstPtr())
                addIconPages(*inst, pages->getLstPtr());
            return 0;
        });
    },
    [](tTULBinst* inst) {
        guarded<int>(0, [&] {
            if (validInstance(inst)) {
                iconPageCacheFree(inst->iconCache());
                // The pointer is cleared right after the cache is freed, so that the instance does
                // not keep the address of released memory.
                inst->setIconCache(nullptr);
            }
            return 0;
        });
    },
    [](const qchar* text, qkey& key) {
        return guarded<bool>(false, [&] {
            str255 keyText;
            keyText.setcset(kCsetStandard);
            if (text)
                keyText.set(text, kCsetStandard);
            return parseEditKey(keyText, key);
        });
    },
    [](const qkey& key) { return guarded<qlong>(0, [&] { return editCommandOfKey(key); }); },
    [](tTULBinst* inst, EXTqlist* fonts, EXTqlist* styles) {
        guarded<int>(0, [&] {
            if (!validInstance(inst))
                return 0;
            // Each list given is copied; the session holds the copy.
            auto copyOf = [](EXTqlist* list) -> std::unique_ptr<lsttype> {
                // A list that was not given becomes null, and that null is still passed to the
                // replace calls below; it is not a request to leave the current list alone.
                if (!list || !list->getLstPtr())
                    return nullptr;
                qshort err = 0;
                // Unlike the allocations elsewhere in this table, this one throws when memory runs
                // out, and guarded ends the entry. Fonts are replaced before styles are copied, so
                // such a failure in the second copy leaves new fonts beside the old styles.
                auto copy = std::make_unique<lsttype>(*list->getLstPtr(), &err);
                if (err != 0)
                    return nullptr;
                return copy;
            };
            inst->forms().chainState().replaceFonts(copyOf(fonts));
            inst->forms().chainState().replaceStyles(copyOf(styles));
            return 0;
        });
    },
};

} // namespace

// The table is constant and lasts as long as the library is loaded; the caller neither frees nor
// changes it.
const VxComponentHost* vxComponentHost()
{
    return &g_host;
}
