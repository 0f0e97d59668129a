#include "instance/result_interpreter.h"

#include <memory>
#include <new>
#include <vector>

#include "common/byte_order.h"
#include "components/component_library.h"
#include "components/component_link.h"
#include "components/icon_cache.h"
#include "forms/event_path.h"
#include "forms/form_definition.h"
#include "forms/remote_form.h"
#include "forms/subform.h"
#include "instance/control_download.h"
#include "instance/debugger_requests.h"
#include "instance/executive_bridge.h"
#include "instance/form_cache.h"
#include "instance/request_protocol.h"
#include "instance/runtime_lock.h"
#include "instance/tulb_inst.h"
#include "tulbgui/uncompress.h"
#include "tulbgui/window.h"
#include "tulbmain/component_messages.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/strxxx.h"

namespace {

constexpr qlong kOptionDebugging = 0x01;

// The message telling a window that the captures were set again after a
// text was shown.

qlong cellLong(lsttype& rows, qlong row, qshort column)
{
    fldval cell;
    if (rows.getColVal(row, column, fftInteger, 0, cell) != 0)
        return 0;
    return cell.getLong();
}

void cellText(lsttype& rows, qlong row, qshort column, str255& out)
{
    out.set();
    fldval cell;
    if (rows.getColVal(row, column, fftCharacter, 0, cell) == 0)
        cell.getText(out, qfalse);
}

// A cell in its own type.
bool cellValue(lsttype& rows, qlong row, qshort column, fldval& out)
{
    const crbFieldInfo info = rows.getColInfo(column);
    return rows.getColVal(row, column, info.type, info.subtype, out) == 0;
}

// A copy of the list held by a cell, or null (not a list, no memory).
lsttype* cellListCopy(lsttype& rows, qlong row, qshort column)
{
    fldval cell;
    if (rows.getColVal(row, column, fftList, 0, cell) != 0 || cell.kind != kStoreList || !cell.data.list)
        return nullptr;
    qshort err = 0;
    auto* copy = new (std::nothrow) lsttype(*cell.data.list, &err);
    if (copy && err != 0) {
        delete copy;
        copy = nullptr;
    }
    return copy;
}

bool cellIsCharacter(lsttype& rows, qlong row, qshort column)
{
    fldval cell;
    return cellValue(rows, row, column, cell) && cell.type == fftCharacter;
}

// Runs a call with the mouse and keyboard captures lifted, setting them
// again afterwards, as for every text shown to the user.
template <typename Call> void withCapturesReleased(Call call)
{
    void* mouseCapture = WNDgetCapture(kWNDcaptureMouse);
    void* keyboardCapture = WNDgetCapture(kWNDcaptureKeyboard);
    if (mouseCapture || keyboardCapture)
        WNDreleaseCapture(static_cast<qshort>(kWNDcaptureMouse | kWNDcaptureKeyboard));
    call();
    if (mouseCapture)
        WNDsetCapture(mouseCapture, kWNDcaptureMouse);
    if (keyboardCapture)
        WNDsetCapture(keyboardCapture, kWNDcaptureKeyboard);
    void* first = mouseCapture ? mouseCapture : keyboardCapture;
    if (first)
        SendMessageW(static_cast<HWND>(first), kMsgCaptureRestored, 0, 0);
}

void releaseCaptures()
{
    WNDreleaseCapture(static_cast<qshort>(kWNDcaptureMouse | kWNDcaptureKeyboard));
}

void showMessage(tTULBinst& inst, lsttype& rows, qlong row)
{
    str255 text;
    str255 title;
    cellText(rows, row, 2, text);
    cellText(rows, row, 3, title);
    if (inst.host().errorProc) {
        withCapturesReleased([&] {
            const qchar* titleChars = title.length() ? title.cstring(title.getcset()) : nullptr;
            inst.host().errorProc(titleChars, text.cstring(text.getcset()), inst.host().userData, 0);
        });
    }
    if (inst.host().window)
        InvalidateRect(inst.host().window, nullptr, TRUE);
}

// A 0-terminated text of a cell, or null when the cell is empty; the
// storage lives in the vector.
const qchar* hostText(lsttype& rows, qlong row, qshort column, std::vector<qchar>& storage)
{
    str255 text;
    cellText(rows, row, column, text);
    if (text.length() == 0)
        return nullptr;
    const qchar* chars = text.cstring(text.getcset());
    storage.assign(chars, chars + text.length() + 1);
    return storage.data();
}

void redirect(tTULBinst& inst, lsttype& rows, qlong row)
{
    std::vector<qchar> url;
    std::vector<qchar> frame;
    std::vector<qchar> properties;
    TULBredirectRecord record { hostText(rows, row, 2, url), hostText(rows, row, 3, frame),
        hostText(rows, row, 4, properties) };
    hostRequest(inst, cTULBhostRedirect, &record, 12, 0);
}

void announceClass(tTULBinst& inst, lsttype& rows, qlong row)
{
    std::vector<qchar> text;
    const qchar* chars = hostText(rows, row, 2, text);
    static const qchar empty = 0;
    hostRequest(inst, cTULBhostNewClass, const_cast<qchar*>(chars ? chars : &empty), 0, 0);
}

// Unpacks a row 37's definition: four bytes of unpacked length (big-endian)
// then a zlib stream. The unpacked bytes are a flattened row, read into a
// single-row list. Null when the cell is no such value.
lsttype* unpackFormDefinition(lsttype& rows, qlong row)
{
    fldval cell;
    if (rows.getColVal(row, 3, fftBinary, 0, cell) != 0)
        return nullptr;
    qlong length = 0;
    qbyte* bytes = cell.getData(length);
    if (!bytes || length < 4)
        return nullptr;
    const qulong announced = readU32BE(bytes);
    if (announced == 0 || announced > static_cast<qulong>(kPackedFormMaxLength))
        return nullptr;
    std::vector<qbyte> unpacked;
    try {
        unpacked.resize(announced);
    } catch (...) {
        // Out of memory: the packed form is not unpacked and the caller sees none.
        return nullptr;
    }
    qlong unpackedLength = static_cast<qlong>(announced);
    if (!GDIuncompress(unpacked.data(), unpackedLength, bytes + 4, length - 4)
        || unpackedLength != static_cast<qlong>(announced))
        return nullptr;
    qshort err = 0;
    auto* definition = new (std::nothrow) lsttype(unpacked.data(), unpackedLength, &err);
    if (definition && err != 0) {
        delete definition;
        definition = nullptr;
    }
    if (definition)
        definition->setIsRow(qtrue);
    return definition;
}

// ---------------------------------------------------------------- forms and objects

// The object of the form (or of its subforms) with the field number; null
// for none.
tTULBobj* findField(tTULBform* form, qlong fieldNumber)
{
    return tTULBobj::isValid(form) ? form->findByFieldNumber(fieldNumber) : nullptr;
}

// Opens a form of a row 4 as a new top form, or inside the subform target
// when one is given; the cells are read during the call. Null when the form
// cannot be made (the instance's last error says why, 0 for no reason).
tTULBform* openFormOfRow(
    tTULBinst& inst, tTULBobj* subformTarget, qlong formNumber, fldval& definition, fldval& values, fldval& definitions)
{
    if (definition.kind != kStoreList || !definition.data.list)
        return nullptr;
    lsttype* variableDefinitions = definitions.kind == kStoreList ? definitions.data.list : nullptr;
    fldval* variableValues = values.kind == kStoreEmpty ? nullptr : &values;
    if (subformTarget) {
        if (!isSubformObject(subformTarget))
            return nullptr;
        auto* subform = static_cast<tTULBsubform*>(subformTarget);
        if (!subform->openInSubform(formNumber, *definition.data.list, variableValues, variableDefinitions))
            return nullptr;
        // A negative start field names the object that takes the focus.
        if (subform->startField() < 0) {
            if (tTULBobj* start = subform->findByFieldNumber(-subform->startField()))
                runEventPath(inst, start, 0, 0, 0, false, false);
        }
        return subform;
    }
    tTULBobj* current = inst.forms().current();
    if (tTULBobj::isValid(current) && (current->state() & kObjStateValidated))
        SendMessageW(current->window(), static_cast<UINT>(ECM_FIELDLEFT), 0, 0);
    inst.forms().setCurrent(nullptr);

    auto* form = new (std::nothrow) tTULBform(&inst, nullptr, kObjTopForm);
    if (!form)
        return nullptr;
    if (!form->open(inst.host().window, formNumber, *definition.data.list, variableValues, variableDefinitions)) {
        delete form;
        return nullptr;
    }
    inst.forms().putInFront(inst, form);
    return form;
}

// Sets a variable named by text or by identifier to a value from the
// server; false when the form has no such variable.
bool setFormVariable(tTULBform* form, fldval& variable, fldval& value)
{
    if (!tTULBobj::isValid(form))
        return false;
    TULBivarRef* entry = nullptr;
    if (variable.type == fftCharacter) {
        str255 name;
        variable.getText(name, qfalse);
        entry = form->variables().findByName(name, 0);
    } else {
        entry = form->variables().findByNumber(variable.getLong());
    }
    return entry && form->variables().setFromServer(*entry, value);
}

// Sets a property (number or name) of the object, or of the form itself
// when object is null.
void setObjectProperty(tTULBform* form, tTULBobj* object, fldval& property, fldval& value)
{
    tTULBobj* target = object ? object : form;
    if (!tTULBobj::isValid(target))
        return;
    if (property.type == fftCharacter) {
        if (target->componentLink())
            target->componentLink()->setPropertyByName(target->window(), property, value);
    } else {
        // The server names a property by number n: the object's property -n
        // (component properties travel as negative numbers).
        target->setProperty(static_cast<qshort>(-property.getLong()), value);
    }
    if (target->objectType() == kObjWindowless && target->window())
        InvalidateRect(target->window(), nullptr, TRUE);
}

// Row 11: the object (or, when null or a container, everything inside the
// form or the container) shows its variable; then the window is redrawn.
void refreshObjects(tTULBform* form, tTULBobj* object, bool showVariables, bool redraw)
{
    if (object && object->objectType() != kObjContainer) {
        if (showVariables)
            object->pushPrimaryData();
        if (redraw && object->window())
            InvalidateRect(object->window(), nullptr, TRUE);
        return;
    }
    tTULBobj* root = object ? object : form;
    if (showVariables) {
        for (tTULBobj* child : root->children())
            child->pushPrimaryData();
    }
    if (redraw && root->window())
        InvalidateRect(root->window(), nullptr, TRUE);
}

// Sends a message to the object's window; its answer.
qlong sendToObject(tTULBobj* object, qlong message, qlong wParam, qlong lParam)
{
    if (!tTULBobj::isValid(object) || !object->window())
        return 0;
    return static_cast<qlong>(SendMessageW(object->window(), static_cast<UINT>(message),
        static_cast<WPARAM>(static_cast<qulong>(wParam)), static_cast<LPARAM>(lParam)));
}

// What the rows leave for the steps after the last row.
struct Pass {
    tTULBobj* subformTarget = nullptr;
    tTULBform* opened = nullptr;
    // Forms the result opened before the last one.
    std::vector<tTULBform*> openedBefore;
    qlong bringToFront = 0;
    str255 classToOpen;
    bool openClass = false;
    qlong followUpMessage = 0;
    tTULBobj* followUpObject = nullptr;
};

// Row 4: opens a form. False when the interpretation must end.
bool applyFormRow(tTULBinst& inst, lsttype& rows, qlong row, Pass& pass)
{
    const qlong formNumber = cellLong(rows, row, 2);
    fldval definition;
    fldval values;
    fldval definitions;
    rows.getColVal(row, 3, fftList, kSubtypeSingleRow, definition);
    cellValue(rows, row, 4, values);
    rows.getColVal(row, 5, fftList, 0, definitions);
    tTULBform* form = openFormOfRow(inst, pass.subformTarget, formNumber, definition, values, definitions);
    if (!form)
        return false;
    if (pass.opened && pass.opened != form)
        pass.openedBefore.push_back(pass.opened);
    pass.opened = form;
    return true;
}

// Row 5: the subform the following form rows open in. False (error 11)
// when the form or the subform object is not there.
bool applySubformTarget(tTULBinst& inst, lsttype& rows, qlong row, Pass& pass)
{
    tTULBform* form = inst.forms().findForm(cellLong(rows, row, 2));
    tTULBobj* field = form ? findField(form, cellLong(rows, row, 3)) : nullptr;
    if (!field || !isSubformObject(field)) {
        inst.exchange().lastError = cTULBerrSubformNotFound;
        return false;
    }
    pass.subformTarget = field;
    return true;
}

void applyEcho(tTULBinst& inst, lsttype& rows, qlong row, Pass& pass)
{
    fldval cell;
    if (rows.getColVal(row, 4, fftBinary, 0, cell) == 0 && cell.type == fftBinary) {
        qlong length = 0;
        qbyte* bytes = cell.getData(length);
        if (bytes && length == static_cast<qlong>(sizeof(TULBeventRecord))) {
            TULBeventRecord record {};
            for (size_t i = 0; i < sizeof(record.bytes); ++i)
                record.bytes[i] = bytes[i];
            qlong followUp = 0;
            tTULBobj* followUpObject = nullptr;
            replayEcho(inst, record, followUp, followUpObject);
            if (followUp != 0) {
                pass.followUpMessage = followUp;
                pass.followUpObject = followUpObject;
            }
            return;
        }
    }
    tTULBform* form = inst.forms().findForm(cellLong(rows, row, 2));
    tTULBobj* object = form ? findField(form, cellLong(rows, row, 3)) : nullptr;
    if (object)
        runEventPath(inst, object, 0, 0, 0, cellLong(rows, row, 5) != 0, false);
}

void sendFollowUp(Pass& pass)
{
    if (pass.followUpMessage != 0 && pass.followUpObject)
        sendToObject(pass.followUpObject, pass.followUpMessage, 0, 0);
    pass.followUpMessage = 0;
}

} // namespace

bool convertPackedForms(lsttype& rows)
{
    bool all = true;
    for (qlong row = 1; row <= rows.rowCnt(); ++row) {
        if (cellLong(rows, row, 1) != kResultPackedForm)
            continue;
        lsttype* definition = unpackFormDefinition(rows, row);
        if (!definition) {
            all = false;
            continue;
        }
        fldval cell;
        cell.setList(definition, qtrue, qtrue);
        fldval code;
        code.setLong(kResultForm);
        if (rows.putColVal(row, 3, cell) != 0 || rows.putColVal(row, 1, code) != 0)
            all = false;
    }
    return all;
}

qlong interpretResultRows(tTULBinst& inst, lsttype& rows, eTULBmess type, TULBformCache* formCache)
{
    // Row 37 becomes a row 4 only in results that may open a form.
    const bool formResult = type == cTULBmessConnectResult || type == cTULBmessReconnectResult
        || type == cTULBmessOpenFormResult || type == cTULBmessOpenSubformResult;
    bool packedFailed = false;
    if (formResult && !inst.exchange().deferredResult)
        packedFailed = !convertPackedForms(rows);

    // Rows the server shortened take their cells from the cached result of
    // the class.
    TULBformCache* const cache = formResult ? formCache : nullptr;
    // Components the form needs are checked first; a download holds the
    // result back until its last file arrived.
    if (formResult && !inst.exchange().deferredResult) {
        bool deferred = false;
        if (controlCheckPass(inst, rows, type, cache, deferred) != 0 || deferred)
            return inst.exchange().lastError;
    }

    Pass pass;
    for (qlong row = 1; row <= rows.rowCnt(); ++row) {
        // A kept subform page a row names is its form for that row only.
        const BorrowedPagesReturn pagesReturned;
        const qlong code = cellLong(rows, row, 1);
        switch (code) {
        case kResultSession: {
            inst.serverSession().sessionId1 = cellLong(rows, row, 2);
            inst.serverSession().sessionId2 = cellLong(rows, row, 3);
            inst.serverSession().secure = cellLong(rows, row, 4) != 0 ? 1 : 0;
            const qlong options = cellLong(rows, row, 6);
            if ((options & kOptionDebugging) && inst.execLink())
                startDebugSession(inst);
            // Bits 1 and 2 of the options: calculation errors reported, and
            // an option kept for the server.
            inst.serverSession().reportCalcErrors = (options & 0x02) != 0;
            inst.serverSession().optionKeptForServer = (options & 0x04) != 0;
            break;
        }
        case kResultFormCached:
            // Without its cached definition the form cannot be opened: an
            // error, so that the entry is dropped and the server sends the
            // whole form next time.
            if (!formCacheCompleteRow(cache, rows, row, code)) {
                inst.exchange().lastError = cTULBerrUnreadableResult;
                return inst.exchange().lastError;
            }
            [[fallthrough]];
        case kResultForm:
            if (!applyFormRow(inst, rows, row, pass))
                return inst.exchange().lastError;
            break;
        case kResultPackedForm:
            // Left as 37 only when its definition could not be unpacked: a
            // failed form row in a result that may open forms.
            if (formResult && packedFailed) {
                inst.exchange().lastError = cTULBerrUnreadableResult;
                return inst.exchange().lastError;
            }
            break;
        case kResultSubformTarget:
            if (!applySubformTarget(inst, rows, row, pass))
                return inst.exchange().lastError;
            break;
        case kResultFormVariables: {
            tTULBform* form = inst.forms().findForm(cellLong(rows, row, 2));
            fldval values;
            if (form && cellValue(rows, row, 3, values))
                form->variables().setValues(&values, nullptr);
            break;
        }
        case kResultIconPagesCached:
            formCacheCompleteRow(cache, rows, row, code);
            [[fallthrough]];
        case kResultIconPages: {
            lsttype* pages = cellListCopy(rows, row, 2);
            if (pages) {
                addIconPages(inst, pages);
                delete pages;
            }
            break;
        }
        case kResultFontsCached:
            formCacheCompleteRow(cache, rows, row, code);
            [[fallthrough]];
        case kResultFonts:
            if (!inst.forms().front())
                inst.forms().chainState().replaceFonts(std::unique_ptr<lsttype>(cellListCopy(rows, row, 2)));
            break;
        case kResultStylesCached:
            formCacheCompleteRow(cache, rows, row, code);
            [[fallthrough]];
        case kResultStyles:
            if (!inst.forms().front())
                inst.forms().chainState().replaceStyles(std::unique_ptr<lsttype>(cellListCopy(rows, row, 2)));
            break;
        case kResultProperty: {
            tTULBform* form = inst.forms().findForm(cellLong(rows, row, 2));
            if (!form)
                break;
            const qlong fieldNumber = cellLong(rows, row, 3);
            tTULBobj* object = fieldNumber ? findField(form, fieldNumber) : nullptr;
            if (fieldNumber && !object)
                break;
            fldval property;
            fldval value;
            cellValue(rows, row, 4, property);
            cellValue(rows, row, 5, value);
            setObjectProperty(form, object, property, value);
            break;
        }
        case kResultRefresh: {
            tTULBform* form = inst.forms().findForm(cellLong(rows, row, 2));
            if (!form)
                break;
            const qlong fieldNumber = cellLong(rows, row, 3);
            tTULBobj* object = fieldNumber ? findField(form, fieldNumber) : nullptr;
            if (fieldNumber && !object)
                break;
            refreshObjects(form, object, cellLong(rows, row, 4) != 0, cellLong(rows, row, 5) != 0);
            break;
        }
        case kResultEcho:
            applyEcho(inst, rows, row, pass);
            break;
        case kResultServerNotify: {
            tTULBform* form = inst.forms().findForm(cellLong(rows, row, 2));
            tTULBobj* object = form ? findField(form, cellLong(rows, row, 3)) : nullptr;
            if (object)
                sendToObject(object, ECM_SERVERNOTIFY, cellLong(rows, row, 4), cellLong(rows, row, 5));
            break;
        }
        case kResultVariable: {
            tTULBform* form = inst.forms().findForm(cellLong(rows, row, 2));
            if (!form)
                break;
            fldval variable;
            fldval value;
            if (cellIsCharacter(rows, row, 3))
                rows.getColVal(row, 3, fftCharacter, 0, variable);
            else
                rows.getColVal(row, 3, fftInteger, 0, variable);
            cellValue(rows, row, 4, value);
            setFormVariable(form, variable, value);
            break;
        }
        case kResultMessage:
            showMessage(inst, rows, row);
            break;
        case kResultRedirect:
            redirect(inst, rows, row);
            break;
        case kResultMethodResult: {
            // The result of a server method call goes to the client method
            // that waits for it: form c2, field c3 (may be none), thread
            // serial c4, a copy of the list in c5 (freed after the call).
            if (!inst.execLink())
                break;
            tTULBform* form = inst.forms().findForm(cellLong(rows, row, 2));
            tTULBobj* object = form ? findField(form, cellLong(rows, row, 3)) : nullptr;
            fldval cell;
            std::unique_ptr<lsttype> copy;
            if (rows.getColVal(row, 5, fftList, 0, cell) == 0 && cell.kind == kStoreList && cell.data.list) {
                qshort error = 0;
                copy.reset(new (std::nothrow) lsttype(*cell.data.list, &error));
                if (copy && error != 0)
                    copy.reset();
            }
            execServerResult(inst.execLink(), form, object, cellLong(rows, row, 4), copy.get());
            break;
        }
        case kResultNewClass:
            announceClass(inst, rows, row);
            break;
        case kResultCoreData: {
            formCacheCoreDataRow(inst.serverSession().hostParameters, rows, row);
            if (inst.execLink()) {
                // The executive takes its task definitions from c5.
                fldval coreData;
                if (rows.getColVal(row, 5, fftList, 0, coreData) == 0 && coreData.kind == kStoreList)
                    execTaskDefinitions(inst.execLink(), &coreData);
                // Then the constants of the component libraries loaded so
                // far; later ones declare theirs as they load.
                sendInstanceConstants(inst);
            }
            // c5 is emptied to free its memory.
            fldval empty;
            empty.setEmpty(fftCharacter, 0);
            rows.putColVal(row, 5, empty);
            break;
        }
        case kResultDownloadFile:
            controlFileArrived(inst, rows, row);
            break;
        case kResultBringToFront:
            pass.bringToFront = cellLong(rows, row, 2);
            break;
        case kResultOpenClass:
            cellText(rows, row, 2, pass.classToOpen);
            pass.openClass = true;
            break;
        case kResultCloseForm:
            inst.forms().flagTopFormForClosing(cellLong(rows, row, 2));
            break;
        default:
            // Rows 2 and 29 belong to the form cache and the control check;
            // debugger orders (rows 102 to 105 and 107) go to the
            // executive; anything else is ignored.
            if (code >= 102 && code <= 107 && code != 106)
                applyDebugRow(inst, rows, row, code);
            break;
        }
    }

    // Every form the result opened is complete, not only the last: events
    // queued for an earlier one would otherwise wait for ever, and every
    // event behind them too.
    for (tTULBform* form : pass.openedBefore)
        FormChain::markComplete(form);
    const bool frontChanged = inst.forms().finishFormRows(pass.opened, pass.bringToFront);
    if (pass.openClass) {
        sendFollowUp(pass);
        releaseCaptures();
        openForm(inst, pass.classToOpen, nullptr, 0, nullptr);
    } else if (frontChanged && inst.forms().front()) {
        sendFollowUp(pass);
        releaseCaptures();
        inst.forms().showNewFrontForm(inst);
    }
    if (pass.opened)
        hostRequest(inst, cTULBhostTakeFocus, nullptr, 0, 0);
    return inst.exchange().lastError;
}

namespace {

// The applied list stays on the instance until the next result, so that the
// exchange can be followed from outside (hosts and tests).
void keepAsLastResult(tTULBinst& inst, lsttype* rows, eTULBmess type)
{
    if (inst.exchange().lastResult != rows)
        delete inst.exchange().lastResult;
    inst.exchange().lastResult = rows;
    inst.exchange().lastResultType = type;
}

} // namespace

qlong interpretResult(tTULBinst& inst, lsttype* rows, eTULBmess type, bool& kept, TULBformCache* cache)
{
    const qlong error = rows ? interpretResultRows(inst, *rows, type, cache) : 0;
    keepAsLastResult(inst, rows, type);
    kept = true;
    return error;
}

void interpretDebugRows(tTULBinst& inst, lsttype* rows)
{
    if (rows)
        applyDebugRows(inst, *rows);
    keepAsLastResult(inst, rows, cTULBmessDebugResult);
}
