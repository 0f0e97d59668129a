/*
 * Turns an event into method frames on a thread, one handler after another. createEventContext
 * keeps its own copy of the method that was found and of the event's parameters. startNextHandler
 * then moves the context's stage from 0 through 1 to 99, pushing the found method first and, for
 * an event of an object, the form's method after it. It starts nothing unless the context's passOn
 * is set. Each push goes through loadMethodCode, which builds the command bytes and the local
 * variable definitions from the method's line.
 */
#include "commands/event_handlers.h"

#include <new>

#include "calculation/constants.h"
#include "tulbmain/crb.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/rdef.h"
#include "tulbmain/tulb_executive.h"
#include "values/exec_state.h"
#include "values/method_frame.h"
#include "vx/handles.h"

namespace {

// Columns of a method's line.
constexpr qshort kLineCommandBytes = 3;
constexpr qshort kLineVariableDefinitions = 4;
// Column of the task definitions row that names the event parameters.
constexpr qshort kTaskEventParameterNames = 2;

// The number of an event parameter name among the names that the task
// definitions give scope 119; 0 when unknown.
qlong knownParameterNumber(const strxxx& name)
{
    std::u32string text;
    // Characters of a strxxx count from 1 up to and including its length.
    for (qshort i = 1; i <= name.length(); ++i)
        text.push_back(static_cast<char32_t>(name[i]));
    return taskNameNumber(kTaskEventParameterNames, text);
}

bool addParameter(tEventContext& context, qlong number, const strxxx* name, fldval& value, qulong referredId = 0)
{
    // The limit includes parameter 1, the event itself. False tells the caller to stop adding,
    // since a further parameter would not fit either.
    if (static_cast<qshort>(context.parameters.size()) >= kMaxEventParameters)
        return false;
    auto parameter = std::unique_ptr<EventParameter>(new (std::nothrow) EventParameter());
    if (!parameter)
        return false;
    // A name without a known number is kept, and its number is made from the count so far: with
    // three parameters present it becomes kNamedParameterBase + 3. The count is taken before the
    // new one is added, so such numbers do not repeat. A parameter with a known number goes by
    // that alone, and its name is not stored.
    if (name && number == 0) {
        parameter->name.set(*name);
        number = kNamedParameterBase + static_cast<qlong>(context.parameters.size());
    }
    parameter->number = number;
    // The value belongs to the caller and may end before the context does, so the parameter makes
    // its own copy.
    parameter->value.assignRef(value);
    parameter->value.makeOwnCopy();
    parameter->referredId = referredId;
    context.parameters.push_back(std::move(parameter));
    return true;
}

// Pushes a frame for a found method on the thread.
bool pushHandler(tMethodThread* thread, fldval& line, tTULBform* form, tTULBobj* object, qshort classIndex,
    const qlong ids[2], qshort kind, qshort number)
{
    // A method line that yields no code still gets a frame, with empty code, so the handler counts
    // as started and ends without running a command.
    std::unique_ptr<tMethodCode> code = loadMethodCode(line);
    if (!code)
        code = std::make_unique<tMethodCode>();
    MethodLocation location;
    location.form = form;
    location.object = object;
    location.fieldNumber = classIndex;
    location.formNumber = TULB_GetFormNumber(form);
    tMethodFrame* frame = createFrame(location, std::move(code));
    if (!frame)
        return false;
    // The ids and call details are filled in before pushFrame makes the frame part of the thread.
    frame->methodId1 = ids[0];
    frame->methodId2 = ids[1];
    frame->call.kind = kind;
    frame->call.number = number;
    frame->findTried = 1;
    pushFrame(thread, frame);
    return true;
}

} // namespace

std::unique_ptr<tEventContext> createEventContext(tTULBform* form, tTULBobj* object, qlong eventCode,
    const strxxx* eventText, lsttype* parameters, const qkey& key, const method_info& found, bool fellBack)
{
    auto context = std::unique_ptr<tEventContext>(new (std::nothrow) tEventContext());
    if (!context)
        return nullptr;
    context->form = form;
    context->object = object;
    context->eventCode = eventCode;
    if (eventText)
        context->eventName.set(*eventText);
    context->key = key;
    context->fellBack = fellBack;
    context->firstForm = found.form;
    context->firstObject = found.object;
    context->firstClassIndex = found.classIndex;
    context->firstIds[0] = found.methodId1;
    context->firstIds[1] = found.methodId2;
    // The found method line is copied because startNextHandler reads it later, possibly twice over
    // the life of the context: as the first handler or, after a fall-back, as the form's.
    if (found.method) {
        context->firstMethod.assignRef(*found.method);
        context->firstMethod.makeOwnCopy();
    }
    // Parameter 1 is the event: its name when it has one, else the event
    // constant of its code (the number when there is none).
    fldval event;
    if (context->eventName.length() > 0)
        event.setChar(context->eventName, 0);
    else
        setConstOrLong(event, kFirstEventConstant, kLastEventConstant, eventCode);
    addParameter(*context, 1, nullptr, event);
    // The list is tulbmain's (its own copy of the list code keeps its own
    // registry of live lists), handed over for the call.
    if (parameters && parameters->colCnt() >= 1) {
        // A row counts as a single line, whatever its row count says.
        const qlong lines = parameters->isRow() ? 1 : parameters->rowCnt();
        for (qlong line = 1; line <= lines; ++line) {
            fldval nameCell;
            // A line without a readable name is skipped and the lines after it are still taken.
            if (parameters->getColVal(line, 1, fftCharacter, 0, nameCell) != 0 || nameCell.isEmpty())
                continue;
            str255 name;
            nameCell.getText(name, qfalse);
            fldval value;
            if (parameters->colCnt() >= 2)
                parameters->getColVal(line, 2, fftCharacterArgument, 255, value);
            else
                value.setEmpty(fftCharacter, 0);
            // Column 3: the id of a value the parameter refers to.
            qulong referredId = 0;
            fldval id;
            // (An id uses all 32 bits: read back as an integer it may be
            // negative.)
            if (parameters->colCnt() >= 3 && parameters->getColVal(line, 3, fftInteger, 0, id) == 0)
                referredId = static_cast<qulong>(id.getLong());
            // A result of 0 makes addParameter keep the name and number the parameter itself.
            const qlong number = knownParameterNumber(name);
            if (!addParameter(*context, number, &name, value, referredId))
                break;
        }
    }
    return context;
}

bool startNextHandler(tMethodThread* thread)
{
    // For an event of an object, the first call pushes the found method, the second the form's
    // method, and a third returns false. For an event of the form alone, the second call already
    // returns false.
    tEventContext* context = thread ? thread->context : nullptr;
    if (!context || !context->passOn)
        return false;
    while (context->stage != 99) {
        if (context->stage == 0) {
            context->stage = 1;
            // After a fall-back the found method is already the form's, so stage 0 pushes nothing
            // and the next pass uses it as the form's handler. Pushing it here as well would run
            // it twice.
            if (context->fellBack)
                continue;
            context->passOn = 1;
            const qshort kind = context->object ? kCallObject : kCallForm;
            if (pushHandler(thread, context->firstMethod, context->firstForm, context->firstObject,
                    context->firstClassIndex, context->firstIds, kind, kObjectEventMethod))
                return true;
            // If the first handler's frame could not be made, the loop goes on to the form's
            // handler instead of giving up.
            continue;
        }
        // Set before the search and the push, so a failure in either is final and the next call
        // does not try again.
        context->stage = 99;
        // The form's method 301 follows for an event of an object.
        if (!context->object)
            return false;
        fldval line;
        method_info info {};
        // The search puts the method line into this local value, which has to last until
        // pushHandler has loaded the code from it.
        info.method = &line;
        if (context->fellBack) {
            line.assignRef(context->firstMethod);
            info.form = context->firstForm;
            info.object = context->firstObject;
            info.classIndex = context->firstClassIndex;
            info.methodId1 = context->firstIds[0];
            info.methodId2 = context->firstIds[1];
        } else if (!TULB_FindMethod(context->form, nullptr, 0, 999, kFormEventMethod, nullptr, 0, &info)) {
            return false;
        }
        context->passOn = 1;
        const qlong ids[2] = { info.methodId1, info.methodId2 };
        return pushHandler(thread, line, info.form, info.object, info.classIndex, ids, kCallForm, kFormEventMethod);
    }
    return false;
}

std::unique_ptr<tMethodCode> loadMethodCode(fldval& methodLine)
{
    // Null means there is no method line at all. A list that lacks the columns, or whose cells
    // cannot be read, still gives a code object, with empty bytes or without variables.
    if (methodLine.kind != kStoreList || !methodLine.data.list)
        return nullptr;
    lsttype& list = *methodLine.data.list;
    auto code = std::unique_ptr<tMethodCode>(new (std::nothrow) tMethodCode());
    if (!code)
        return nullptr;
    const qlong line = list.curRow() > 0 ? list.curRow() : 1;
    if (list.colCnt() >= kLineCommandBytes && line <= list.rowCnt()) {
        fldval bytes;
        if (list.getColVal(line, kLineCommandBytes, fftBinary, 0, bytes) == 0) {
            qlong length = 0;
            const qbyte* data = bytes.getData(length);
            if (data && length > 0)
                code->bytes.assign(data, data + length);
        }
    }
    if (list.colCnt() >= kLineVariableDefinitions && line <= list.rowCnt()) {
        fldval definitions;
        if (list.getColVal(line, kLineVariableDefinitions, fftList, 0, definitions) == 0
            && definitions.kind == kStoreList && definitions.data.list) {
            // One line per local variable: column 1 its packed column
            // information, column 2 its name, further columns (the
            // parameter number in 6) carried as they are.
            lsttype& lines = *definitions.data.list;
            auto* variables = new (std::nothrow) rdeftype();
            if (variables) {
                // Columns are numbered with a qshort, so the loop ends at 0x7FFF, or 32767, before
                // the cast could overflow.
                for (qlong n = 1; n <= lines.rowCnt() && n <= 0x7FFF; ++n) {
                    const auto column = static_cast<qshort>(n);
                    fldval cell;
                    lines.getColVal(n, 1, fftInteger, 0, cell);
                    variables->setColInfo(column, unpackColumnInfo(cell.getLong()));
                    if (lines.colCnt() >= 2) {
                        fldval nameCell;
                        lines.getColVal(n, 2, fftCharacter, 0, nameCell);
                        str255 name;
                        nameCell.getText(name, qfalse);
                        variables->setColName(column, name);
                    }
                    lsttype* own = variables->definitionList();
                    // Columns 1 and 2 were handled above, so copying starts at 3. It ends at the
                    // narrower of the source list and kRdefListColumns, and a cell that cannot be
                    // read is left as it is in the new definition.
                    for (qshort c = 3; own && c <= lines.colCnt() && c <= kRdefListColumns; ++c) {
                        fldval further;
                        if (lines.getColVal(n, c, fftCharacterArgument, 255, further) == 0)
                            own->putColVal(n, c, further);
                    }
                }
                code->variables = variables;
            }
        }
    }
    return code;
}
