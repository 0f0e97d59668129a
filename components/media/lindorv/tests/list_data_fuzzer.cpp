// Fuzz target: a flattened list as the server sends it, given as primary
// data to the tree list (in each of its five data modes) and to the data
// grid, both loaded by file name through the component host. Byte 0
// chooses the field (0-4: the tree list in that data mode, 5-7: the data
// grid); the rest is the list. The fields build their lines, paint, take a
// few keys and give their data back without a crash. The corpus runs as a
// test under g++.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "component_host.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "tulbmain/qkey.h"
#include "vx/clock.h"

using componenthost::HostedField;
using componenthost::HostSession;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static HostSession* session = [] {
        vxClockSetManual(100000, 0);
        return new HostSession(320, 240);
    }();
    static int fields = 0;
    if (!session->ready() || size < 2)
        return 0;
    const int choice = data[0] & 7;
    std::vector<qbyte> bytes(data + 1, data + size);
    qshort err = 0;
    EXTqlist list(bytes.data(), static_cast<qlong>(bytes.size()), &err);
    if (err != 0)
        return 0;

    const bool tree = choice < 5;
    auto field = std::make_unique<HostedField>(
        *session, tree ? "lindorv" : "pallisk", tree ? "WebTree Control" : "Data Grid", ++fields);
    if (!field->create(10, 10, 200, 160))
        return 0;
    session->pump();
    if (tree)
        field->setProperty(5023, qlong { choice }); // the data mode
    else
        field->setProperty(-739, qlong { 0 }); // no fixed column: every list column holds data
    field->setFocus(true);
    EXTfldval value;
    value.setList(&list, qfalse);
    field->setPrimaryValue(value);
    session->pump();
    field->pixel(5, 5);
    for (const vchar which : { vcDown, vcRight, vcEnd, vcLeft, vcHome })
        field->pressKey(qkey(which, 0, 0, 0));
    session->pump();
    field->pixel(5, 5);
    std::string back;
    field->fetchDataChange(back);
    field->destroyField();
    session->pump();
    return 0;
}
