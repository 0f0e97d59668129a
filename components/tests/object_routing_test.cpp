// The object messages that every media library's entry procedure routes
// the same way (construct and destruct, the property messages, the method
// call, the primary data), sent to each library's entry as the runtime
// sends them: for a window whose object is gone, each library's own
// answers, and with the object, the primary data reaching the object's own
// set and get.

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "component_host.h"
#include "components/component_library.h"
#include "components/component_link.h"
#include "tulbmain/component_object.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/strxxx.h"

using componenthost::HostedField;
using componenthost::HostSession;

namespace {

constexpr qlong kMessages[] = {
    ECM_GETPROPERTY,
    ECM_METHODCALL,
    ECM_SETPRIMARYDATA,
    ECM_GETPRIMARYDATA,
    ECM_CMPPRIMARYDATA,
    ECM_PRIMARYDATALEN,
    ECM_GETDATACHANGE,
};

// A library's answers to kMessages, in that order, for a window without an
// object.
struct WithoutObject {
    const char* file;
    const char* component;
    qlong answers[std::size(kMessages)];
};

constexpr WithoutObject kWithoutObject[] = {
    { "cabrold", "Cabrold", { 0, 1, 0, 0, 0, 0, 1 } },
    { "fennick", "Fennick", { 0, 1, 0, 0, 0, 0, 0 } },
    { "lindorv", "WebTree Control", { 0, 1, 0, 0, 0, 0, 0 } },
    { "plintor", "Printing Control", { 0, 0, 0, 0, 0, 0, 0 } },
    { "rondix", "Tabbar", { 0, 1, 0, 0, 0, 0, 0 } },
    { "vessaly", "Vessaly", { 0, 1, 0, 0, 0, 0, 0 } },
    { "VIMOXQT3", "MoviePlayer Control", { 0, 0, 0, 0, 2, 0, 0 } },
};

qlong sendToEntry(const tTULBlib& library, HWND window, qlong compId, qlong message, LPARAM lParam = 0,
    EXTfldval* parameter = nullptr, std::string* result = nullptr)
{
    EXTCompInfo info {};
    info.compId = compId;
    tag_EXTParamInfo argument {};
    if (parameter) {
        argument.number = 1;
        argument.value = parameter->getFldVal();
        info.params = &argument;
    }
    const qlong answer = library.proc(window, message, 0, lParam, &info);
    for (tag_EXTParamInfo* p = info.params; p; p = p->next)
        if (p->number == 0 && result && p->value) {
            EXTfldval value(p->value);
            str255 text;
            value.getChar(text, 0);
            *result = componenthost::narrowText(text);
        }
    ECOmemoryDeletion(&info);
    return answer;
}

} // namespace

TEST(ObjectRouting, AWindowWithoutItsObjectGetsEachLibrarysOwnAnswers)
{
    for (const WithoutObject& row : kWithoutObject) {
        SCOPED_TRACE(row.file);
        HostSession session(240, 160);
        ASSERT_TRUE(session.ready());
        HostedField field(session, row.file, row.component, 1);
        ASSERT_TRUE(field.create(4, 4, 120, 80));
        const tTULBlib* library = field.componentLink()->library();
        ASSERT_NE(library, nullptr);
        const qlong compId = field.componentLink()->componentId();
        EXPECT_EQ(sendToEntry(*library, field.window(), compId, ECM_OBJDESTRUCT), 1);
        for (size_t i = 0; i < std::size(kMessages); ++i) {
            SCOPED_TRACE(kMessages[i]);
            qlong length = -1;
            EXPECT_EQ(sendToEntry(*library, field.window(), compId, kMessages[i],
                          kMessages[i] == ECM_PRIMARYDATALEN ? reinterpret_cast<LPARAM>(&length) : 0),
                row.answers[i]);
        }
        // A second destruct finds nothing to take back and still answers 1.
        EXPECT_EQ(sendToEntry(*library, field.window(), compId, ECM_OBJDESTRUCT), 1);
        field.destroyField();
    }
}

TEST(ObjectRouting, PrimaryDataSetThroughTheEntryIsWhatGetGives)
{
    HostSession session(240, 160);
    ASSERT_TRUE(session.ready());
    HostedField field(session, "cabrold", "Cabrold", 1);
    ASSERT_TRUE(field.create(4, 4, 120, 80));
    const tTULBlib* library = field.componentLink()->library();
    ASSERT_NE(library, nullptr);
    const qlong compId = field.componentLink()->componentId();
    EXTfldval given;
    const std::u32string text = U"file text";
    given.setChar(reinterpret_cast<const qulong*>(text.data()), static_cast<qlong>(text.size()));
    EXPECT_EQ(sendToEntry(*library, field.window(), compId, ECM_SETPRIMARYDATA, 0, &given), 1);
    std::string got;
    EXPECT_EQ(sendToEntry(*library, field.window(), compId, ECM_GETPRIMARYDATA, 0, nullptr, &got), 1);
    EXPECT_EQ(got, "file text");
    // Compare: the same text is equal (1).
    EXPECT_EQ(sendToEntry(*library, field.window(), compId, ECM_CMPPRIMARYDATA, 0, &given), 1);
    field.destroyField();
}
