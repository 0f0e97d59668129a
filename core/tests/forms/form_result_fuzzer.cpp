// Response bytes of any content handed to an instance with an open form as
// the result of an event request (type 6): the instance never crashes, never
// reads past the input, and stays usable. Under g++ the committed corpus
// runs through this target as a test.

#include "tulbmain/tulb_instance.h"

#include "instance/tulb_inst.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "tulbmain/strxxx.h"
#include "vx/win_user.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr char16_t kHostClass[] = u"vxFormFuzzHost";

qbyte acceptAll(tTULBinst*, eTULBmess, qbyte*, qlong, void*, qbyte, const qchar*, qbyte)
{
    return 1;
}

qbyte showNothing(const qchar*, const qchar*, void*, qbyte)
{
    return 1;
}

void putText(EXTqlist& list, qlong row, qshort column, const char* text)
{
    str255 s;
    s.setcset(kCsetStandard);
    for (const char* p = text; *p; ++p)
        s.concat(static_cast<qulong>(static_cast<unsigned char>(*p)), kCsetStandard);
    EXTfldval value;
    value.setChar(s, 0);
    list.putColVal(row, column, value);
}

void putLong(EXTqlist& list, qlong row, qshort column, qlong number)
{
    EXTfldval value;
    value.setLong(number);
    list.putColVal(row, column, value);
}

void putList(EXTqlist& list, qlong row, qshort column, EXTqlist& inner)
{
    EXTfldval value;
    value.setList(&inner, qtrue);
    list.putColVal(row, column, value);
}

void untyped(EXTqlist& list, qshort columns, qlong rows)
{
    for (qshort column = 1; column <= columns; ++column)
        list.addCol(fftNone, 0, 0, nullptr);
    for (qlong row = 1; row <= rows; ++row)
        list.insertRow(0, nullptr, 0);
}

void putBytes(EXTqlist& list, qlong row, qshort column, const std::vector<qbyte>& bytes)
{
    EXTfldval value;
    value.setBinary(fftBinary, bytes.data(), static_cast<qlong>(bytes.size()), 0);
    list.putColVal(row, column, value);
}

// An attribute row of a test component field at (left, top), in the
// container that column 29 names.
void fieldAttributes(EXTqlist& field, const char* variable, qlong left, qlong top, qlong placement)
{
    untyped(field, 46, 1);
    putText(field, 1, 3, variable);
    putLong(field, 1, 4, left);
    putLong(field, 1, 5, top);
    putLong(field, 1, 6, 80);
    putLong(field, 1, 7, 20);
    putLong(field, 1, 29, placement);
    putText(field, 1, 45, "vxcomptest");
    putText(field, 1, 46, "Thing");
}

// A connect result opening form 1: a 200 x 100 form with a test component
// field bound to the variable Name (field 1), a container of two pages
// (field 2) holding a field on its second page (field 3) and sharing it, a
// subform object without a class (field 4), and a client-only picture
// object (field 0x4001) whose data is no picture.
std::vector<qbyte> formResult()
{
    EXTqlist field(listOrdinary);
    fieldAttributes(field, "Name", 5, 5, 0);
    EXTqlist inner(listOrdinary);
    fieldAttributes(inner, "", 5, 5, (2 << 16) | 2);
    EXTqlist pages(listOrdinary);
    untyped(pages, 1, 2);
    EXTqlist own(listOrdinary);
    untyped(own, 10, 1);
    putList(own, 1, 8, pages);
    putBytes(own, 1, 10, { 0, 0, 0, 13 });
    EXTqlist container(listOrdinary);
    untyped(container, 7, 1);
    putLong(container, 1, 2, 27);
    putList(container, 1, 3, own);
    putLong(container, 1, 4, 5);
    putLong(container, 1, 5, 30);
    putLong(container, 1, 6, 90);
    putLong(container, 1, 7, 60);
    EXTqlist subform(listOrdinary);
    untyped(subform, 7, 1);
    putLong(subform, 1, 2, 13);
    putLong(subform, 1, 4, 100);
    putLong(subform, 1, 5, 30);
    putLong(subform, 1, 6, 90);
    putLong(subform, 1, 7, 60);
    EXTqlist objects(listOrdinary);
    untyped(objects, 5, 4);
    putLong(objects, 1, 1, 11);
    putList(objects, 1, 5, field);
    putLong(objects, 2, 1, 12);
    putList(objects, 2, 5, container);
    putLong(objects, 3, 1, 13);
    putList(objects, 3, 5, inner);
    putLong(objects, 4, 1, 14);
    putList(objects, 4, 5, subform);
    EXTqlist picture(listOrdinary);
    untyped(picture, 13, 1);
    putLong(picture, 1, 2, 72);
    putLong(picture, 1, 4, 150);
    putLong(picture, 1, 5, 5);
    putLong(picture, 1, 6, 40);
    putLong(picture, 1, 7, 20);
    putBytes(picture, 1, 11, { 16, 1, 2, 3 });
    putLong(picture, 1, 13, 1 << 22);
    EXTqlist clientObjects(listOrdinary);
    untyped(clientObjects, 5, 1);
    putLong(clientObjects, 1, 1, 21);
    putList(clientObjects, 1, 5, picture);
    EXTqlist attributes(listOrdinary);
    untyped(attributes, 11, 1);
    putLong(attributes, 1, 9, 200);
    putLong(attributes, 1, 11, 100);
    EXTqlist definition(listOrdinary);
    untyped(definition, 8, 1);
    putList(definition, 1, 3, attributes);
    putList(definition, 1, 4, objects);
    putList(definition, 1, 8, clientObjects);
    EXTqlist variables(listOrdinary);
    untyped(variables, 3, 1);
    putText(variables, 1, 1, "Name");
    putLong(variables, 1, 2, 2);
    putLong(variables, 1, 3, fftCharacter);
    EXTqlist rows(listOrdinary);
    untyped(rows, 5, 2);
    putLong(rows, 1, 1, 1);
    putLong(rows, 2, 1, 4);
    putLong(rows, 2, 2, 1);
    putList(rows, 2, 3, definition);
    putList(rows, 2, 5, variables);
    std::vector<qbyte> bytes(static_cast<size_t>(rows.getBinLen()));
    rows.getBinary(bytes.data());
    rows = qnil;
    return bytes;
}

struct Session {
    Session()
    {
        TULB_InitInstance();
        WNDCLASSW hostClass {};
        hostClass.lpfnWndProc = DefWindowProcW;
        hostClass.lpszClassName = reinterpret_cast<LPCWSTR>(kHostClass);
        RegisterClassW(&hostClass);
        window = CreateWindowExW(0, reinterpret_cast<LPCWSTR>(kHostClass), reinterpret_cast<LPCWSTR>(u"page"),
            WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
        inst = TULB_Create(nullptr, window, nullptr);
        if (!inst)
            std::abort();
        EXTqlist parameters(listOrdinary);
        parameters.addCol(fftCharacter, 0, 0, nullptr);
        parameters.addCol(fftCharacter, 0, 0, nullptr);
        TULB_Connect(inst, acceptAll, showNothing, &parameters, nullptr);
        parameters = qnil;
        open = formResult();
    }

    // The form is opened again whenever an input closed it.
    void ensureForm()
    {
        if (inst->forms().front())
            return;
        inst->exchange().state = kInstWaiting;
        inst->exchange().pendingRequestType = cTULBmessConnect;
        TULB_CommsResult(inst, cTULBmessConnectResult, open.data(), static_cast<qlong>(open.size()), nullptr);
        if (!inst->forms().front())
            std::abort();
    }

    HWND window = nullptr;
    tTULBinst* inst = nullptr;
    std::vector<qbyte> open;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Session session;
    session.ensureForm();
    std::vector<qbyte> bytes(data, data + size);
    session.inst->exchange().state = kInstWaiting;
    session.inst->exchange().pendingRequestType = cTULBmessEvent;
    TULB_CommsResult(session.inst, cTULBmessEventResult, bytes.empty() ? nullptr : bytes.data(),
        static_cast<qlong>(bytes.size()), nullptr);
    if (TULB_CommsStillWaiting(session.inst) && session.inst->exchange().pendingRequestType == cTULBmessEvent)
        std::abort(); // the result was not taken
    return 0;
}
