// Calls through the bridge: objects, results, errors and disposal, value
// conversions both ways through the test class's static echoes, and the
// threaded call with its working messages.

#include "java_test_support.h"

#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"

using namespace javatest;
using vxdesktop::Argument;

namespace {

using Call2 = qlong (*)(qlong, qlong, const char*, fldval*, qlong*, unsigned char);
using Call4 = qlong (*)(qlong, qlong, const char*, lsttype*, fldval*, qlong*, unsigned char);
using Dispose = void (*)(qlong, qlong*);

// Fixture for the tests below. googletest builds a new instance for each test, so the class handle
// kept here is looked up afresh in each one and is not shared between tests.
class ZimbrelCalls : public JavaHost {
protected:
    // Looks the class up on first use and keeps the handle. Zero stands for "not looked up yet",
    // so a lookup that returned 0 is tried again on the next call.
    qlong echoClass()
    {
        if (!m_echo)
            m_echo = classHandle("vxtest.Echo");
        return m_echo;
    }
    // A static method of the test class with the rows as arguments.
    qlong callEcho(const char* method, fldval* result, const std::vector<std::vector<std::string>>& rows = {},
        const std::vector<Argument::Column>& columns = { { "value", 21 }, { "type", 21 } }, bool threaded = false,
        qlong* returned = nullptr)
    {
        // Held in this scope because the list pointer passed below is taken from it; it has to
        // outlive the slot call.
        std::unique_ptr<fldval> args;
        // With no rows the slot gets a null list and the columns are ignored, which is why callers
        // that want only the later parameters pass {} for both.
        if (!rows.empty())
            args = listValue(columns, rows);
        return slot<Call4>(120)(
            session(), echoClass(), method, args ? listOf(*args) : nullptr, result, returned, threaded ? 1 : 0);
    }

private:
    qlong m_echo = 0;
};

TEST_F(ZimbrelCalls, ArrayListSizeIsZero)
{
    const qlong list = newObject("java.util.ArrayList");
    ASSERT_NE(list, 0);
    // The same value is passed to each call below, so the failing calls are judged by their return
    // codes alone.
    auto result = newValue();
    EXPECT_EQ(slot<Call2>(40)(session(), list, "size", result.get(), nullptr, 0), 1);
    EXPECT_EQ(shown(*result).type, 26);
    EXPECT_EQ(shown(*result).text, "0");
    // Dispose writes 0 through its pointer. Passing a copy leaves the old number in list, which
    // the next checks need in order to call through a handle that has been disposed of.
    qlong handle = list;
    slot<Dispose>(56)(session(), &handle);
    EXPECT_EQ(handle, 0);
    // The handle is gone: a stray number gets the code, not a crash.
    EXPECT_EQ(slot<Call2>(40)(session(), list, "size", result.get(), nullptr, 0), -18);
    EXPECT_EQ(slot<Call2>(40)(session(), 0x12345, "size", result.get(), nullptr, 0), -18);
    // Both numbers are bad here, since list was disposed of above. Getting -101 and not -18 shows
    // that the session is checked before the object.
    EXPECT_EQ(slot<Call2>(40)(0x777, list, "size", result.get(), nullptr, 0), -101);
    // Disposing of a zero handle is accepted and leaves it zero, so a caller may dispose twice
    // through the same variable.
    qlong zero = 0;
    slot<Dispose>(56)(session(), &zero);
    EXPECT_EQ(zero, 0);
}

TEST_F(ZimbrelCalls, NullResultAndLastError)
{
    auto result = newValue();
    // A Java null counts as success: the call returns 1, and the null shows in the value's kind
    // while its type is 21.
    EXPECT_EQ(callEcho("nothing", result.get()), 1);
    EXPECT_EQ(shown(*result).type, 21);
    EXPECT_EQ(result->kind, kStoreNull);

    auto kept = newValue();
    // 77 is a marker. A call that fails must leave the caller's value as it was, so the same
    // number has to be there afterwards.
    kept->setLong(77);
    EXPECT_EQ(callEcho("failWith3", kept.get()), -103);
    EXPECT_EQ(shown(*kept).text, "77");
    // The code of the failed call can be read again from the session. This has to follow the
    // failing call directly, before another call can replace it.
    EXPECT_EQ(slot<qlong (*)(qlong)>(68)(session()), -103);

    EXPECT_EQ(callEcho("noSuchMethod", result.get()), -113);
    // The error text belongs to the latest failure, so it is fetched before anything else is
    // called; it must name the method that was not found.
    auto text = newValue();
    slot<void (*)(qlong, fldval*)>(72)(session(), text.get());
    EXPECT_NE(shown(*text).text.find("noSuchMethod"), std::string::npos);
}

TEST_F(ZimbrelCalls, ArgumentTypeNames)
{
    auto result = newValue();
    // A fresh value named in lower case: an Integer.
    auto fresh = listValue({ { "value", 20 }, { "type", 21 } }, { { "", "cinteger" } });
    auto empty = newValue();
    // The row comes first, then the column, both counted from 1. listValue fills its cells from
    // strings, so a value that was never set has to be put in afterwards.
    listOf(*fresh)->putColVal(1, 1, *empty);
    EXPECT_EQ(slot<Call4>(120)(session(), echoClass(), "typeOf", listOf(*fresh), result.get(), nullptr, 0), 1);
    EXPECT_EQ(shown(*result).text, "java.lang.Integer");
    EXPECT_EQ(callEcho("echoInt", result.get(), { { "41", "Integer" } }, { { "value", 26 }, { "type", 21 } }), 1);
    EXPECT_EQ(shown(*result).text, "41");
    EXPECT_EQ(callEcho("typeOf", result.get(), { { "abc", "cString" } }), 1);
    EXPECT_EQ(shown(*result).text, "java.lang.String");
    // The accented letter is outside ASCII, so it comes back intact only if the text conversions
    // in both directions agree.
    EXPECT_EQ(callEcho("echo", result.get(), { { "héllo", "cString" } }), 1);
    EXPECT_EQ(shown(*result).text, "héllo");
    // An unknown type name and an unknown field type.
    auto unknown = listValue({ { "value", 20 }, { "type", 21 } }, { { "", "[NOSUCH" } });
    auto inner = listValue({ { "n", 26 } }, { { "1" } });
    listOf(*unknown)->putColVal(1, 1, *inner);
    EXPECT_EQ(slot<Call4>(120)(session(), echoClass(), "typeOf", listOf(*unknown), result.get(), nullptr, 0), -22);
}

TEST_F(ZimbrelCalls, ConversionsBackToTheHost)
{
    auto result = newValue();
    EXPECT_EQ(callEcho("oneTwoThree", result.get()), 1);
    EXPECT_EQ(shown(*result).rows.size(), 3u);
    // Stops the test here if the count is wrong, because rows[2] below would read past the end.
    // Rows in the shown value count from 0, unlike those of putColVal.
    ASSERT_EQ(shown(*result).rows.size(), 3u);
    EXPECT_EQ(shown(*result).rows[2][0], "3");

    EXPECT_EQ(callEcho("bytes", result.get()), 1);
    EXPECT_EQ(shown(*result).type, 28);
    // The length is given explicitly, so exactly three bytes are compared; 0xFF checks that a byte
    // with its high bit set survives.
    EXPECT_EQ(shown(*result).bytes, std::string("\x01\x02\xFF", 3));

    EXPECT_EQ(callEcho("vector", result.get()), 1);
    ASSERT_EQ(shown(*result).rows.size(), 2u);
    EXPECT_EQ(shown(*result).rows[0][0], "a");
    EXPECT_EQ(shown(*result).rows[1][0], "2");

    // 2^32 + 5 keeps its low 32 bits.
    EXPECT_EQ(callEcho("bigLong", result.get()), 1);
    // 4294967301 is 0x100000005, and its low half is 5. The call still returns 1, so the caller is
    // not told that the upper bits were lost.
    EXPECT_EQ(shown(*result).text, "5");

    EXPECT_EQ(callEcho("names", result.get()), 1);
    ASSERT_EQ(shown(*result).rows.size(), 2u);
    EXPECT_EQ(shown(*result).rows[1][0], "y");
}

TEST_F(ZimbrelCalls, DatesBothWays)
{
    auto result = newValue();
    EXPECT_EQ(callEcho("date", result.get()), 1);
    EXPECT_EQ(shown(*result).type, 23);
    datestamptype d {};
    qbool ok = 0;
    result->getDate(d, 0, &ok);
    EXPECT_EQ(d.year, 2004);
    // Months count from 1 on the host side: January is 1 here and "01" in the text that Java gives
    // back below.
    EXPECT_EQ(d.month, 1);
    EXPECT_EQ(d.day, 3);
    EXPECT_EQ(d.hour, 10);
    EXPECT_EQ(d.minute, 20);
    EXPECT_EQ(d.second, 30);

    // Back to Java: the same date as a Date argument.
    auto withDate = listValue({ { "value", 20 }, { "type", 21 } }, { { "", "cDate" } });
    lsttype* dateList = listOf(*withDate);
    ASSERT_NE(dateList, nullptr);
    // The value just read from Java is passed on unchanged, so the check covers the whole round
    // trip and not a date built by hand.
    dateList->putColVal(1, 1, *result);
    auto text = newValue();
    EXPECT_EQ(slot<Call4>(120)(session(), echoClass(), "dateText", dateList, text.get(), nullptr, 0), 1);
    EXPECT_EQ(shown(*text).text, "2004-01-03 10:20:30.00");

    // A time without a date cannot become a Date.
    datestamptype timeOnly {};
    // The braces above zeroed every other field, so year, month and day stay 0 and only the time
    // is marked as present.
    timeOnly.hour = 10;
    timeOnly.hasTime = 1;
    auto timeValue = newValue();
    timeValue->setDate(timeOnly, 0);
    // Replaces the date in the same row, whose type name is still cDate, so the value is all that
    // differs from the call that succeeded.
    dateList->putColVal(1, 1, *timeValue);
    EXPECT_EQ(slot<Call4>(120)(session(), echoClass(), "dateText", dateList, text.get(), nullptr, 0), -21);
}

TEST_F(ZimbrelCalls, ArraysAndBinaryToJava)
{
    auto result = newValue();
    auto numbers = listValue({ { "n", 26 } }, { { "1" }, { "2" }, { "3" } });
    auto args = listValue({ { "value", 29 }, { "type", 21 } }, { { "", "[Integer" } });
    // The array travels as a list inside the argument's value cell, one row for each element; Java
    // then adds 1 + 2 + 3 to get 6.
    listOf(*args)->putColVal(1, 1, *numbers);
    EXPECT_EQ(slot<Call4>(120)(session(), echoClass(), "sumInts", listOf(*args), result.get(), nullptr, 0), 1);
    EXPECT_EQ(shown(*result).text, "6");

    auto bytes = newValue();
    // The length is passed separately, and byteCount must report the same 4 on the Java side.
    bytes->setData(static_cast<ffttype>(28), "\x01\x02\x03\x04", 4, 0);
    auto binaryArgs = listValue({ { "value", 28 }, { "type", 21 } }, { { "", "byte" } });
    listOf(*binaryArgs)->putColVal(1, 1, *bytes);
    EXPECT_EQ(slot<Call4>(120)(session(), echoClass(), "byteCount", listOf(*binaryArgs), result.get(), nullptr, 0), 1);
    EXPECT_EQ(shown(*result).text, "4");
}

TEST_F(ZimbrelCalls, ObjectsGivenByTheirHandles)
{
    // Builds an object through its class handle and a one-argument constructor. EXPECT is used
    // because googletest's ASSERT macros need a function returning void; after a failure the
    // lambda goes on and may return 0.
    auto builder = [&](const char* text) {
        const qlong cls = classHandle("java.lang.StringBuilder");
        auto args = listValue({ { "value", 21 }, { "type", 21 } }, { { text, "cString" } });
        qlong object = 0;
        EXPECT_EQ(slot<qlong (*)(qlong, qlong, lsttype*, qlong*)>(32)(session(), cls, listOf(*args), &object), 1);
        // The class handle is given up once the object exists. The object's own handle stays
        // usable, as the calls below show.
        qlong c = cls;
        slot<Dispose>(60)(session(), &c);
        return object;
    };
    const qlong a = builder("a");
    const qlong b = builder("b");
    // The array's element class is the first object's: StringBuilder[].
    auto handles = listValue({ { "h", 26 } }, { { std::to_string(a) }, { std::to_string(b) } });
    auto args = listValue({ { "value", 20 }, { "type", 21 } }, { { "", "[cObjID" } });
    listOf(*args)->putColVal(1, 1, *handles);
    auto result = newValue();
    EXPECT_EQ(slot<Call4>(120)(session(), echoClass(), "joinBuilders", listOf(*args), result.get(), nullptr, 0), 1);
    EXPECT_EQ(shown(*result).text, "a+b");

    // Rows typed [cObjID nest: StringBuilder[][] of one and two.
    auto first = listValue({ { "h", 26 }, { "type", 21 } }, { { std::to_string(a), "Object" } });
    auto second = listValue(
        { { "h", 26 }, { "type", 21 } }, { { std::to_string(a), "Object" }, { std::to_string(b), "Object" } });
    auto groups = listValue({ { "value", 20 }, { "type", 21 } }, { { "", "[cObjID" }, { "", "[cObjID" } });
    listOf(*groups)->putColVal(1, 1, *first);
    // The second group goes to row 2 of the value column. Each group's row carries its own array
    // type name, and the outer argument repeats it one level up.
    listOf(*groups)->putColVal(2, 1, *second);
    auto nestedArgs = listValue({ { "value", 20 }, { "type", 21 } }, { { "", "[cObjID" } });
    listOf(*nestedArgs)->putColVal(1, 1, *groups);
    EXPECT_EQ(
        slot<Call4>(120)(session(), echoClass(), "nestedCount", listOf(*nestedArgs), result.get(), nullptr, 0), 1);
    EXPECT_EQ(shown(*result).text, "22");

    // A stray handle: -15.
    auto stray = listValue({ { "h", 26 } }, { { "12345" } });
    listOf(*args)->putColVal(1, 1, *stray);
    // A bad handle inside the arguments gives -15, while a bad handle as the target of a call
    // gives -18, so the caller can tell which one was wrong.
    EXPECT_EQ(slot<Call4>(120)(session(), echoClass(), "joinBuilders", listOf(*args), result.get(), nullptr, 0), -15);
}

TEST_F(ZimbrelCalls, ReturnedObjectsAndArrays)
{
    qlong returned = 0;
    auto result = newValue();
    // Passing a place for the returned handle makes the call register the resulting object, so
    // that it can be used in later calls.
    EXPECT_EQ(callEcho("objects", result.get(), {}, {}, false, &returned), 1);
    ASSERT_NE(returned, 0);
    EXPECT_EQ(slot<unsigned char (*)(qlong, qlong)>(112)(session(), returned), 1);
    auto name = newValue();
    EXPECT_EQ(slot<qlong (*)(qlong, qlong, fldval*)>(116)(session(), returned, name.get()), 1);
    // This is the text of Java's Class.toString for Object[]: "class " followed by the runtime's
    // own name for the array type.
    EXPECT_EQ(shown(*name).text, "class [Ljava.lang.Object;");
    auto elements = listValue({}, {});
    lsttype* list = listOf(*elements);
    // Fills the list with a handle for each element and uses up the array's handle, so the caller
    // must not dispose of it or use it again.
    EXPECT_EQ(slot<qlong (*)(qlong, qlong, lsttype*)>(104)(session(), returned, list), 1);
    EXPECT_EQ(list->rowCnt(), 2);
    // The array's handle is gone; each element has one.
    EXPECT_EQ(slot<unsigned char (*)(qlong, qlong)>(112)(session(), returned), 0);
    fldval cell;
    list->getColVal(1, 1, static_cast<ffttype>(26), 0, cell);
    auto text = newValue();
    EXPECT_EQ(slot<Call2>(40)(session(), cell.getLong(), "toString", text.get(), nullptr, 0), 1);
    EXPECT_EQ(shown(*text).text, "a");

    // An int array's handle: nothing added, the handle disposed.
    qlong ints = 0;
    EXPECT_EQ(callEcho("oneTwoThree", result.get(), {}, {}, false, &ints), 1);
    auto none = listValue({}, {});
    EXPECT_EQ(slot<qlong (*)(qlong, qlong, lsttype*)>(104)(session(), ints, listOf(*none)), 1);
    EXPECT_EQ(listOf(*none)->rowCnt(), 0);
    // The call above reported success although it added no rows, so the handle is tried once more:
    // -18 proves that it was released all the same.
    EXPECT_EQ(slot<qlong (*)(qlong, qlong, fldval*, unsigned char)>(52)(session(), ints, result.get(), 0), -18);
}

TEST_F(ZimbrelCalls, ThreadedCallShowsTheWorkingMessage)
{
    // Set before the call, because callEcho returns only when the Java method has finished and the
    // answer is needed while it runs.
    host->setJavaStopAnswer(1, "step 1");
    auto result = newValue();
    EXPECT_EQ(
        callEcho("stepped", result.get(), { { "step 1", "cString" } }, { { "value", 21 }, { "type", 21 } }, true), 1);
    // Stopping is a request that the Java method answers itself: the call still returns 1, with
    // the method's own result.
    EXPECT_EQ(shown(*result).text, "stopped");
    std::vector<std::string> seen;
    size_t ends = 0;
    for (const auto& e : host->events()) {
        // Working events with empty text are left out, so the comparison below covers only the
        // messages that carry words.
        if (e.kind == "working" && e.text != "")
            seen.push_back(e.text);
        if (e.kind == "working-end")
            ++ends;
    }
    EXPECT_EQ(seen, std::vector<std::string> { "step 1" });
    EXPECT_EQ(ends, 1u);
    // The working-end message came before the result was read: it is the
    // last working event.
    EXPECT_EQ(host->events().back().kind, "working-end");

    // The stop request stays until the next threaded call starts.
    host->setJavaStopAnswer(0);
    // Unthreaded on purpose: it reads the request left by the stepped call without clearing it.
    // The threaded call after it clears the request at its start and so sees "go". Swapping the
    // two would lose the first result.
    EXPECT_EQ(callEcho("stopState", result.get(), {}, {}, false), 1);
    EXPECT_EQ(shown(*result).text, "stop");
    EXPECT_EQ(callEcho("stopState", result.get(), {}, {}, true), 1);
    EXPECT_EQ(shown(*result).text, "go");

    // A long text arrives cut to 255 characters.
    host->clearEvents();
    host->setJavaStopAnswer(1, std::string(200, 'x'));
    EXPECT_EQ(callEcho("stepped", result.get(), { { std::string(300, 'x'), "cString" } },
                  { { "value", 21 }, { "type", 21 } }, true),
        1);
    size_t longest = 0;
    for (const auto& e : host->eventsOfKind("working"))
        longest = std::max(longest, e.text.size());
    EXPECT_EQ(longest, 255u);

    // A threaded call while one runs answers -103 at once.
    host->setJavaStopAnswer(1, "step 1");
    // Holds the inner call's code and also guards against repeats: once it is -103 it is no longer
    // 0, so further messages do not start another inner call.
    qlong nested = 0;
    host->setWorkingMessageHook([&](const std::string&) {
        if (nested == 0) {
            auto inner = newValue();
            nested = callEcho("stopState", inner.get(), {}, {}, true);
        }
    });
    // The outer call must still finish with 1, so the refused inner call does not disturb the one
    // that is running.
    EXPECT_EQ(
        callEcho("stepped", result.get(), { { "step 1", "cString" } }, { { "value", 21 }, { "type", 21 } }, true), 1);
    // The hook captures nested by reference, so it has to be removed before this function's locals
    // go away.
    host->setWorkingMessageHook(nullptr);
    EXPECT_EQ(nested, -103);

    // Disconnect with an idle worker returns after the thread ended.
    host->disconnectJava();
    EXPECT_EQ(host->javaSession(), 0);
}

} // namespace

#include "java_api_table.h"

#include <jni.h>

namespace {

// Every Java method the native side names exists with its signature in the
// compiled classes.
TEST_F(ZimbrelCalls, EveryTableRowMatchesTheCompiledClasses)
{
    void* vm = nullptr;
    void* startup = nullptr;
    slot<void (*)(void**, void**)>(100)(&vm, &startup);
    ASSERT_NE(vm, nullptr);
    void* env = nullptr;
    // GetEnv gives JNI_OK only on a thread attached to the virtual machine, so this also checks
    // that the test's thread is attached.
    ASSERT_EQ(static_cast<JavaVM*>(vm)->GetEnv(&env, JNI_VERSION_1_4), JNI_OK);
    JNIEnv* jni = static_cast<JNIEnv*>(env);
    for (const zimbrel::JavaMethodRow& row : zimbrel::kJavaMethodTable) {
        jclass type = jni->FindClass(row.className);
        ASSERT_NE(type, nullptr) << row.className;
        // JNI looks up static and instance methods separately, so a row with the wrong isStatic
        // fails even if its name and signature are right.
        jmethodID method = row.isStatic ? jni->GetStaticMethodID(type, row.name, row.signature)
                                        : jni->GetMethodID(type, row.name, row.signature);
        // A failed lookup leaves a Java exception pending, and most JNI calls are not allowed
        // until it is cleared. Clearing it lets the loop go on and report every bad row in one
        // run.
        if (jni->ExceptionCheck())
            jni->ExceptionClear();
        EXPECT_NE(method, nullptr) << row.className << "." << row.name << row.signature;
        // Released on each pass, because local references made outside a call from Java are not
        // freed when this function returns and would pile up with the rows.
        jni->DeleteLocalRef(type);
    }
}

} // namespace
