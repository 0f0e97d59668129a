// The instance interface and the request and response protocol, end to end
// through tulbmain's exports: a fake host receives the flattened requests
// and host requests through its communications callback, answers through
// TULB_CommsResult and records every text of its error callback.

#include "tulbmain/tulb_instance.h"

#include "fault_sweep.h"
#include "flat_list_writer.h"
#include "instance/tulb_inst.h"
#include "tulbgui/bitmaps.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/tulb_protocol.h"
#include "value_test_text.h"
#include "vx/data_folder.h"
#include "vx/handles.h"
#include "vx/win_sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Message {
    eTULBmess type = 0;
    std::vector<qbyte> bytes;
    qlong length = 0;
    uintptr_t pointer = 0; // host requests that carry a value in place of bytes
    qbyte flag = 0;
    std::optional<std::string> serverText;
    qbyte secure = 0;
};

std::string utf8Of(const qchar* text)
{
    qlong n = 0;
    while (text[n])
        ++n;
    return valuetest::utf8(text, n);
}

class FakeHost {
public:
    std::vector<Message> messages;
    std::vector<std::string> errors;
    qbyte accept = 1;
    // Runs inside the communications callback, after the message is recorded.
    std::function<void(tTULBinst*, const Message&)> onMessage;

    static qbyte comm(tTULBinst* inst, eTULBmess type, qbyte* bytes, qlong length, void* userData, qbyte flag,
        const qchar* serverText, qbyte secure)
    {
        auto* host = static_cast<FakeHost*>(userData);
        Message m;
        m.type = type;
        m.length = length;
        m.flag = flag;
        m.secure = secure;
        if (type < 100 && bytes && length > 0)
            m.bytes.assign(bytes, bytes + length);
        else
            m.pointer = reinterpret_cast<uintptr_t>(bytes);
        if (serverText)
            m.serverText = utf8Of(serverText);
        host->messages.push_back(m);
        if (host->onMessage)
            host->onMessage(inst, host->messages.back());
        return host->accept;
    }

    static qbyte error(const qchar* title, const qchar* text, void* userData, qbyte ask)
    {
        auto* host = static_cast<FakeHost*>(userData);
        EXPECT_EQ(title, nullptr);
        EXPECT_EQ(ask, 0);
        host->errors.push_back(utf8Of(text));
        return 1;
    }

    std::vector<eTULBmess> types() const
    {
        std::vector<eTULBmess> out;
        for (const Message& m : messages)
            out.push_back(m.type);
        return out;
    }
};

// A decoded request list.
class Rows {
public:
    explicit Rows(const std::vector<qbyte>& bytes)
        : m_list(const_cast<qbyte*>(bytes.data()), static_cast<qlong>(bytes.size()), &m_err)
    {
    }
    ~Rows() { m_list = qnil; }
    qshort err() const { return m_err; }
    qlong count() { return m_list.rowCnt(); }
    qlong number(qlong row, qshort column)
    {
        EXTfldval value;
        m_list.getColVal(row, column, fftInteger, 0, value);
        return value.getLong();
    }
    std::string text(qlong row, qshort column)
    {
        EXTfldval value;
        m_list.getColVal(row, column, fftCharacter, 0, value);
        str255 s;
        value.getChar(s, qfalse);
        return valuetest::utf8(s);
    }
    std::vector<qlong> codes()
    {
        std::vector<qlong> out;
        for (qlong row = 1; row <= count(); ++row)
            out.push_back(number(row, 1));
        return out;
    }
    std::vector<qlong> header()
    {
        std::vector<qlong> out;
        for (qshort column = 1; column <= 7; ++column)
            out.push_back(number(1, column));
        return out;
    }

private:
    qshort m_err = 0;
    EXTqlist m_list;
};

void putText(EXTqlist& list, qlong row, qshort column, const char* text)
{
    EXTfldval value;
    value.setChar(valuetest::text(text), 0);
    list.putColVal(row, column, value);
}

void putLong(EXTqlist& list, qlong row, qshort column, qlong number)
{
    EXTfldval value;
    value.setLong(number);
    list.putColVal(row, column, value);
}

std::vector<qbyte> flatten(EXTqlist& list)
{
    std::vector<qbyte> bytes(static_cast<size_t>(list.getBinLen()));
    list.getBinary(bytes.data());
    return bytes;
}

// A response list: rows of (code, number).
std::vector<qbyte> responseBytes(std::initializer_list<std::pair<qlong, qlong>> rows)
{
    EXTqlist list(listOrdinary);
    list.addCol(fftInteger, 0, 0, nullptr);
    list.addCol(fftInteger, 0, 0, nullptr);
    qlong row = 0;
    for (const auto& [code, number] : rows) {
        ++row;
        list.insertRow(row, nullptr, 0);
        putLong(list, row, 1, code);
        putLong(list, row, 2, number);
    }
    std::vector<qbyte> bytes = flatten(list);
    list = qnil;
    return bytes;
}

const char* const kHeaderVersion = "458767"; // 7 x 65536 + 15
constexpr qlong kVersion = 458767;

class InstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TULB_InitInstance();
        m_path = valuetest::chars("/plugins/np_tulb.so");
        m_inst = TULB_Create(nullptr, nullptr, m_path.data());
        ASSERT_NE(m_inst, nullptr);
    }
    void TearDown() override
    {
        if (m_inst)
            TULB_Delete(m_inst);
    }

    using Parameters = std::vector<std::pair<const char*, const char*>>;

    // A name/value parameter list (the caller frees it).
    static EXTqlist parameterList(const Parameters& parameters)
    {
        EXTqlist list(listOrdinary);
        list.addCol(fftCharacter, 0, 0, nullptr);
        list.addCol(fftCharacter, 0, 0, nullptr);
        qlong row = 0;
        for (const auto& [name, value] : parameters) {
            ++row;
            list.insertRow(row, nullptr, 0);
            putText(list, row, 1, name);
            putText(list, row, 2, value);
        }
        return list;
    }

    // Connects with the given name/value parameters.
    void connect(const Parameters& parameters)
    {
        EXTqlist list = parameterList(parameters);
        TULB_Connect(m_inst, FakeHost::comm, FakeHost::error, &list, &m_host);
        list = qnil;
    }

    // A new instance and a new host, as after a reload of the page.
    void renew()
    {
        TULB_Delete(m_inst);
        m_host = FakeHost();
        m_inst = TULB_Create(nullptr, nullptr, m_path.data());
        ASSERT_NE(m_inst, nullptr);
    }

    void respond(eTULBmess type, std::vector<qbyte> bytes, const char* serverText = nullptr)
    {
        str255 text;
        if (serverText)
            valuetest::setText(text, serverText);
        TULB_CommsResult(m_inst, type, bytes.empty() ? nullptr : bytes.data(), static_cast<qlong>(bytes.size()),
            serverText ? &text : nullptr);
    }

    std::vector<qchar> m_path;
    tTULBinst* m_inst = nullptr;
    FakeHost m_host;
};

TEST_F(InstanceTest, ConnectSendsHeaderParametersAndAlphaRow)
{
    connect({ { "VimoxClass", "jsOrders" }, { "VimoxServer", "host:5912" } });
    ASSERT_EQ(m_host.messages.size(), 1u);
    const Message& m = m_host.messages[0];
    EXPECT_EQ(m.type, cTULBmessConnect);
    EXPECT_EQ(m.flag, 0);
    EXPECT_EQ(m.secure, 0);
    EXPECT_FALSE(m.serverText.has_value()); // never with a connect
    EXPECT_EQ(m.length, static_cast<qlong>(m.bytes.size()));
    EXPECT_EQ(TULB_CommsStillWaiting(m_inst), 1);

    Rows rows(m.bytes);
    ASSERT_EQ(rows.err(), 0);
    // The method executive beside the program has no task definitions yet,
    // so connect asks for core data (row 27).
    EXPECT_EQ(rows.codes(), (std::vector<qlong> { 1, 3, 3, 38, 27 }));
    // Session ids 0 before the first result, no form number, the version.
    EXPECT_EQ(rows.header(), (std::vector<qlong> { 1, 0, 0, 0, kVersion, 1, 0 }));
    EXPECT_EQ(rows.text(1, 5), kHeaderVersion);
    EXPECT_EQ(rows.text(2, 2), "VimoxClass");
    EXPECT_EQ(rows.text(2, 3), "jsOrders");
    EXPECT_EQ(rows.text(3, 2), "VimoxServer");
    EXPECT_EQ(rows.text(3, 3), "host:5912");
    EXPECT_EQ(rows.number(4, 2), GDIhasAlphaSupport() ? 1 : 0);
}

// The request rows of a connect built through the list entries, one cell at
// a time in row order, and flattened: what the instance must send.
std::vector<qbyte> connectRequestBytes(
    const std::vector<std::pair<std::string, std::string>>& parameters, qlong sessionId, bool coreData)
{
    EXTqlist list(listOrdinary);
    for (qshort column = 1; column <= 7; ++column)
        list.addCol(fftNone, 0, 0, nullptr);
    qlong row = 0;
    auto addRow = [&](qlong code) {
        ++row;
        list.insertRow(row, nullptr, 0);
        putLong(list, row, 1, code);
    };
    addRow(1);
    for (const auto& [column, number] :
        { std::pair<qshort, qlong> { 2, sessionId }, { 3, 0 }, { 4, 0 }, { 5, kVersion }, { 6, 1 }, { 7, 0 } })
        putLong(list, row, column, number);
    for (const auto& [name, value] : parameters) {
        addRow(3);
        putText(list, row, 2, name.c_str());
        putText(list, row, 3, value.c_str());
    }
    addRow(38);
    putLong(list, row, 2, GDIhasAlphaSupport() ? 1 : 0);
    if (coreData) {
        addRow(27);
        for (qshort column = 2; column <= 7; ++column)
            putLong(list, row, column, 0);
    }
    std::vector<qbyte> bytes = flatten(list);
    list = qnil;
    return bytes;
}

TEST_F(InstanceTest, ConnectRequestsAreTheirRowsFlattenedByteForByte)
{
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    const Pairs first { { "VimoxClass", "jsOrders" }, { "VimoxServer", "host:5912" } };
    const Pairs second { { "VimoxClass", "jsOrders" }, { "VimoxServer", "host:5913" }, { "Extra", "" } };
    auto connectWith = [&](const Pairs& pairs) {
        EXTqlist list(listOrdinary);
        list.addCol(fftCharacter, 0, 0, nullptr);
        list.addCol(fftCharacter, 0, 0, nullptr);
        qlong row = 0;
        for (const auto& [name, value] : pairs) {
            list.insertRow(++row, nullptr, 0);
            putText(list, row, 1, name.c_str());
            putText(list, row, 2, value.c_str());
        }
        TULB_Connect(m_inst, FakeHost::comm, FakeHost::error, &list, &m_host);
        list = qnil;
        ASSERT_FALSE(m_host.messages.empty());
    };
    // The same parameters for a new instance, other parameters, the first
    // ones again, and a connect again once the server gave a session id.
    connectWith(first);
    EXPECT_EQ(m_host.messages.back().bytes, connectRequestBytes(first, 0, true));
    renew();
    connectWith(first);
    EXPECT_EQ(m_host.messages.back().bytes, connectRequestBytes(first, 0, true));
    renew();
    connectWith(second);
    EXPECT_EQ(m_host.messages.back().bytes, connectRequestBytes(second, 0, true));
    renew();
    connectWith(first);
    EXPECT_EQ(m_host.messages.back().bytes, connectRequestBytes(first, 0, true));
    respond(cTULBmessConnectResult, responseBytes({ { 1, 42 } }));
    connectWith(first);
    EXPECT_EQ(m_host.messages.back().type, cTULBmessReconnect);
    EXPECT_EQ(m_host.messages.back().bytes, connectRequestBytes(first, 42, true));
}

// Request lists share one definition of their columns: lists made from a
// kept request that change their own columns (names taken from another
// list, a column added, names re-encoded) leave the columns of every later
// request as they were.
TEST_F(InstanceTest, ColumnsChangedOnCopiesOfARequestLeaveLaterRequestsAlone)
{
    const std::vector<std::pair<std::string, std::string>> pairs { { "VimoxClass", "jsOrders" } };
    connect({ { "VimoxClass", "jsOrders" } });
    ASSERT_EQ(m_host.messages.back().bytes, connectRequestBytes(pairs, 0, true));
    ASSERT_NE(m_inst->exchange().lastRequest, nullptr);
    EXTqlist sent(m_inst->exchange().lastRequest);

    EXTqlist named(listOrdinary);
    for (qshort column = 1; column <= 7; ++column) {
        str255 name;
        valuetest::setText(name, "name");
        named.addCol(fftNone, 0, 0, &name);
    }
    EXTqlist renamed(listOrdinary);
    ASSERT_TRUE(renamed.dup(sent));
    ASSERT_TRUE(renamed.copyDef(EXTqlist(&named), qtrue));
    renamed.alwaysUseUtf8Encoding(1);
    EXTqlist widened(listOrdinary);
    ASSERT_TRUE(widened.dup(sent));
    ASSERT_NE(widened.addCol(fftInteger, 0, 0, nullptr), 0);
    EXPECT_EQ(renamed.colCnt(), 7);
    EXPECT_EQ(widened.colCnt(), 8);
    named = qnil;
    renamed = qnil;
    widened = qnil;

    renew();
    connect({ { "VimoxClass", "jsOrders" } });
    EXPECT_EQ(m_host.messages.back().bytes, connectRequestBytes(pairs, 0, true));
}

// A first row naming the Unicode server with a non-zero value switches the
// instance to UTF-8 and is not sent; anywhere else, or with 0, it is an
// ordinary parameter. Each page connects afresh after the last one, with the
// same parameters or others, so that a connect like the one before it
// starts from that one's rows.
TEST_F(InstanceTest, UnicodeServerRowSwitchesModeAndIsNotSent)
{
    const struct {
        Parameters parameters;
        bool unicode;
        std::vector<qlong> codes;
    } pages[] = {
        { { { "vimoxunicodeserver", "1" }, { "VimoxClass", "jsOrders" } }, true, { 1, 3, 38, 27 } },
        { { { "vimoxunicodeserver", "1" }, { "VimoxClass", "jsOrders" } }, true, { 1, 3, 38, 27 } },
        { { { "vimoxunicodeserver", "0" }, { "VimoxClass", "jsOrders" } }, false, { 1, 3, 3, 38, 27 } },
        { { { "vimoxunicodeserver", "0" }, { "VimoxClass", "jsOrders" } }, false, { 1, 3, 3, 38, 27 } },
        { { { "VODIREDIRIDEREDUDE", "2" }, { "VimoxClass", "jsOrders" } }, true, { 1, 3, 38, 27 } },
        { { { "VimoxClass", "jsOrders" }, { "vimoxunicodeserver", "1" } }, false, { 1, 3, 3, 38, 27 } },
        { { { "vimoxunicodeserver", "1" }, { "VimoxClass", "jsOrders" } }, true, { 1, 3, 38, 27 } },
    };
    for (size_t page = 0; page < std::size(pages); ++page) {
        SCOPED_TRACE(page);
        if (page > 0)
            renew();
        connect(pages[page].parameters);
        ASSERT_EQ(m_host.messages.size(), 1u);
        Rows rows(m_host.messages[0].bytes);
        EXPECT_EQ(rows.codes(), pages[page].codes);
        EXPECT_EQ(rows.text(2, 2), pages[page].unicode ? "VimoxClass" : std::string(pages[page].parameters[0].first));
        EXPECT_EQ(m_inst->unicodeServer(), pages[page].unicode);
    }
}

TEST_F(InstanceTest, ResponseEndsTheWaitAndIsKeptForInterpretation)
{
    connect({ { "VimoxClass", "jsOrders" } });
    respond(cTULBmessConnectResult, responseBytes({ { 1, 42 }, { 7, 3 } }), "server-one");
    EXPECT_TRUE(m_host.errors.empty());
    EXPECT_EQ(TULB_CommsStillWaiting(m_inst), 0);
    EXPECT_EQ(m_inst->exchange().lastResultType, cTULBmessConnectResult);
    ASSERT_NE(m_inst->exchange().lastResult, nullptr);
    EXTqlist kept(m_inst->exchange().lastResult);
    EXPECT_EQ(kept.rowCnt(), 2);
    EXTfldval cell;
    kept.getColVal(2, 2, fftInteger, 0, cell);
    EXPECT_EQ(cell.getLong(), 3);

    // The server text of the connect result goes with every later message;
    // the disconnect carries flag 1 and neither form number nor version.
    TULB_Disconnect(m_inst);
    ASSERT_EQ(m_host.messages.size(), 2u);
    const Message& m = m_host.messages[1];
    EXPECT_EQ(m.type, cTULBmessDisconnect);
    EXPECT_EQ(m.flag, 1);
    EXPECT_EQ(m.serverText, "server-one");
    Rows rows(m.bytes);
    EXPECT_EQ(rows.codes(), (std::vector<qlong> { 1 }));
    // Columns 2 and 3 (the session ids) are set by the result interpreter:
    // see SessionIdsOfTheConnectResultGoWithLaterRequests.
    const std::vector<qlong> header = rows.header();
    EXPECT_EQ((std::vector<qlong> { header[0], header[3], header[4], header[5], header[6] }),
        (std::vector<qlong> { 1, 0, 0, 1, 0 }));
    respond(cTULBmessDisconnectResult, {});
    EXPECT_TRUE(m_host.errors.empty());
    EXPECT_EQ(TULB_CommsStillWaiting(m_inst), 0);

    // The next connect goes as a fresh connect again.
    connect({ { "VimoxClass", "jsOrders" } });
    EXPECT_EQ(m_host.messages.back().type, cTULBmessConnect);
}

TEST_F(InstanceTest, SessionIdsOfTheConnectResultGoWithLaterRequests)
{
    connect({ { "VimoxClass", "jsOrders" } });
    respond(cTULBmessConnectResult, responseBytes({ { 1, 42 } }));
    TULB_Disconnect(m_inst);
    ASSERT_EQ(m_host.messages.size(), 2u);
    Rows rows(m_host.messages[1].bytes);
    EXPECT_EQ(rows.number(1, 2), 42);
}

TEST_F(InstanceTest, OneRequestAtATime)
{
    connect({ { "VimoxClass", "jsOrders" } });
    ASSERT_EQ(m_host.messages.size(), 1u);
    // A second connect while waiting sends nothing and reports nothing.
    connect({ { "VimoxClass", "jsOther" } });
    EXPECT_EQ(m_host.messages.size(), 1u);
    EXPECT_TRUE(m_host.errors.empty());
    EXPECT_EQ(TULB_CommsStillWaiting(m_inst), 1);

    // Once answered, a later connect is a reconnect.
    respond(cTULBmessConnectResult, responseBytes({ { 1, 1 } }));
    connect({ { "VimoxClass", "jsOther" } });
    ASSERT_EQ(m_host.messages.size(), 2u);
    EXPECT_EQ(m_host.messages[1].type, cTULBmessReconnect);
    Rows rows(m_host.messages[1].bytes);
    EXPECT_EQ(rows.text(2, 3), "jsOther");
}

TEST_F(InstanceTest, DisconnectWhileWaitingAsksTheHostToWaitFirst)
{
    connect({ { "VimoxClass", "jsOrders" } });
    // The host delivers the outstanding result while it waits.
    m_host.onMessage = [](tTULBinst* inst, const Message& m) {
        if (m.type == cTULBhostWaitForResult && m.pointer == 1) {
            std::vector<qbyte> bytes = responseBytes({ { 1, 1 } });
            TULB_CommsResult(inst, cTULBmessConnectResult, bytes.data(), static_cast<qlong>(bytes.size()), nullptr);
        }
    };
    TULB_Disconnect(m_inst);
    EXPECT_EQ(
        m_host.types(), (std::vector<eTULBmess> { cTULBmessConnect, cTULBhostWaitForResult, cTULBmessDisconnect }));
    EXPECT_TRUE(m_host.errors.empty());
    // The instance lives on and may connect again: the wait's closing ends
    // with the disconnect.
    m_host.onMessage = nullptr;
    respond(cTULBmessDisconnectResult, {});
    m_host.messages.clear();
    connect({ { "VimoxClass", "jsOrders" } });
    ASSERT_EQ(m_host.messages.size(), 1u) << "the connect after the disconnect did not go out";
    EXPECT_EQ(m_host.messages[0].type, cTULBmessConnect);
}

struct ErrorCase {
    const char* name;
    eTULBmess type;
    const char* text;
};

TEST_F(InstanceTest, ResultErrorsReportTheirTextsAndLeaveTheInstanceUsable)
{
    const ErrorCase cases[] = {
        { "answer to another request", cTULBmessEventResult, "Unexpected result set received from server" },
        { "a request type as result", cTULBmessEvent, "Unexpected result set received from server" },
        { "disconnect result without disconnect", cTULBmessDisconnectResult,
            "Unexpected result set received from server" },
        { "unknown type", 50, "Unknown result set received from server" },
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_host = FakeHost();
        connect({ { "VimoxClass", "jsOrders" } });
        ASSERT_EQ(m_host.messages.size(), 1u);
        respond(c.type, responseBytes({ { 1, 1 } }));
        ASSERT_EQ(m_host.errors.size(), 1u);
        EXPECT_EQ(m_host.errors[0], c.text);
        EXPECT_EQ(TULB_CommsStillWaiting(m_inst), 0);
        EXPECT_EQ(m_inst->exchange().lastResult, nullptr); // not interpreted
        // Still usable: the next request goes out.
        TULB_Disconnect(m_inst);
        EXPECT_EQ(m_host.messages.size(), 2u);
        respond(cTULBmessDisconnectResult, {});
        EXPECT_EQ(m_host.errors.size(), 1u);
    }
}

TEST_F(InstanceTest, ServerErrorTextAndCancelledExchange)
{
    connect({ { "VimoxClass", "jsOrders" } });
    const std::string text = "Class jsOrders not found";
    std::vector<qbyte> bytes(text.begin(), text.end());
    respond(cTULBmessError, bytes);
    ASSERT_EQ(m_host.errors.size(), 1u);
    EXPECT_EQ(m_host.errors[0], text);
    EXPECT_EQ(TULB_CommsStillWaiting(m_inst), 0);

    // 98 ends the wait silently.
    connect({ { "VimoxClass", "jsOrders" } });
    EXPECT_EQ(TULB_CommsStillWaiting(m_inst), 1);
    respond(cTULBmessNoResult, {});
    EXPECT_EQ(TULB_CommsStillWaiting(m_inst), 0);
    EXPECT_EQ(m_host.errors.size(), 1u);
}

TEST_F(InstanceTest, UnreadableResponseIsReportedNotTakenAsEmpty)
{
    connect({ { "VimoxClass", "jsOrders" } });
    respond(cTULBmessConnectResult, { 0x82, 0x00, 0x01 });
    EXPECT_EQ(
        m_host.errors, (std::vector<std::string> { "The result set received from the server could not be read" }));
    EXPECT_EQ(m_inst->exchange().lastResult, nullptr); // not interpreted
    EXPECT_EQ(TULB_CommsStillWaiting(m_inst), 0);
    // No bytes at all are an empty answer, as before.
    renew();
    connect({ { "VimoxClass", "jsOrders" } });
    respond(cTULBmessConnectResult, {});
    EXPECT_TRUE(m_host.errors.empty());
    ASSERT_NE(m_inst->exchange().lastResult, nullptr);
    EXPECT_EQ(EXTqlist(m_inst->exchange().lastResult).rowCnt(), 0);
}

TEST_F(InstanceTest, ResponseWithARepairedRowStillOpensItsRows)
{
    // Written byte by byte: row 1 has no end tag, row 2's cell runs past
    // its record. Both are read as the scan repairs them.
    namespace fw = flatwriter;
    const fw::Bytes bytes = fw::flatList(1,
        { fw::listRecord(fw::concat({ fw::integerCell(1), fw::integerCell(42) }), false),
            fw::listRecord(fw::concat({ fw::integerCell(7), { 0x81, 0x20, 'a' } })),
            fw::listRecord(fw::concat({ fw::integerCell(4), fw::textCell("jsOrders") })) });
    connect({ { "VimoxClass", "jsOrders" } });
    respond(cTULBmessConnectResult, bytes);
    EXPECT_TRUE(m_host.errors.empty());
    ASSERT_NE(m_inst->exchange().lastResult, nullptr);
    EXTqlist kept(m_inst->exchange().lastResult);
    ASSERT_EQ(kept.rowCnt(), 3);
    EXTfldval cell;
    kept.getColVal(1, 2, fftInteger, 0, cell);
    EXPECT_EQ(cell.getLong(), 42);
    kept.getColVal(2, 1, fftInteger, 0, cell);
    EXPECT_EQ(cell.getLong(), 7);
    kept.getColVal(3, 2, fftCharacter, 0, cell);
    str255 text;
    cell.getChar(text, qfalse);
    EXPECT_EQ(valuetest::utf8(text), "jsOrders");
}

TEST_F(InstanceTest, DisconnectedInstanceRefusesSends)
{
    m_inst->exchange().disconnected = true;
    connect({ { "VimoxClass", "jsOrders" } });
    EXPECT_TRUE(m_host.messages.empty());
    // Reported once, at the refused send.
    EXPECT_EQ(m_host.errors, (std::vector<std::string> { "You have been disconnected" }));
    // The disconnect request itself is refused silently.
    TULB_Disconnect(m_inst);
    EXPECT_TRUE(m_host.messages.empty());
    EXPECT_EQ(m_host.errors.size(), 1u);
    m_inst->exchange().disconnected = false;
}

TEST_F(InstanceTest, HtmlErrorPageIsWrittenUnderItsOwnNameForTheUserOnly)
{
    // Something planted under the old fixed name is neither followed nor
    // overwritten.
    const std::string folder = vxDataFolder();
    const std::string planted = folder + "/vimox_error.htm";
    const std::string target = folder + "/planted_target";
    std::ofstream(target) << "keep";
    ::unlink(planted.c_str());
    ASSERT_EQ(::symlink(target.c_str(), planted.c_str()), 0);

    const std::string prefix = "An error was returned from the Web Server - open the file ";
    const std::string suffix = " for more information";
    auto pageOf = [&](const std::string& page) {
        connect({ { "VimoxClass", "jsOrders" } });
        std::vector<qbyte> bytes(page.begin(), page.end());
        TULB_CommsResult(m_inst, cTULBmessError, bytes.data(), -static_cast<qlong>(bytes.size()), nullptr);
        EXPECT_FALSE(m_host.errors.empty());
        const std::string text = m_host.errors.empty() ? std::string() : m_host.errors.back();
        EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
        EXPECT_GT(text.size(), prefix.size() + suffix.size());
        return text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
    };
    const std::string page = "<html><body>502 Bad Gateway</body></html>";
    const std::string path = pageOf(page);
    EXPECT_EQ(path.rfind(folder + "/vimox_error", 0), 0u) << path;
    EXPECT_EQ(path.substr(path.size() - 4), ".htm");
    EXPECT_NE(path, planted);
    struct stat info { };
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    EXPECT_EQ(content.str(), page);
    std::ifstream kept(target);
    std::string keptText;
    kept >> keptText;
    EXPECT_EQ(keptText, "keep");

    // The next page gets a new name; the instance's previous page goes.
    const std::string second = pageOf("<html>again</html>");
    EXPECT_NE(second, path);
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
    EXPECT_EQ(::access(second.c_str(), F_OK), 0);
    ::unlink(planted.c_str());
    ::unlink(target.c_str());
}

TEST_F(InstanceTest, KeptErrorPagesAreBoundedInSizeAndNumber)
{
    const std::string folder = vxDataFolder();
    const auto pagesInFolder = [&folder] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("vimox_error_", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".htm")
                names.push_back(name);
        }
        return names;
    };
    for (const std::string& name : pagesInFolder())
        ::unlink((folder + '/').append(name).c_str());
    // Twenty pages of earlier runs, the first the oldest.
    for (int i = 0; i < 20; ++i) {
        const std::string path = folder + "/vimox_error_old" + std::to_string(100 + i) + ".htm";
        std::ofstream(path) << "old " << i;
        const struct timespec times[2] = { { 1000000 + i, 0 }, { 1000000 + i, 0 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    // An answer of 3 MB that is no frame: its start is kept, with a note.
    std::string page = "<html><body>502 Bad Gateway</body></html>";
    page.resize(size_t { 3 } * 1024 * 1024, 'x');
    connect({ { "VimoxClass", "jsOrders" } });
    std::vector<qbyte> bytes(page.begin(), page.end());
    TULB_CommsResult(m_inst, cTULBmessError, bytes.data(), -static_cast<qlong>(bytes.size()), nullptr);
    const std::string path = m_inst->serverSession().errorPagePath;
    ASSERT_FALSE(path.empty());
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    const std::string kept = content.str();
    EXPECT_LE(kept.size(), 300u * 1024u);
    EXPECT_EQ(kept.rfind("<html><body>502 Bad Gateway</body></html>xxx", 0), 0u);
    EXPECT_NE(kept.find("The answer held 3145728 bytes"), std::string::npos) << kept.substr(kept.size() - 100);

    // Sixteen are kept: the new one and the fifteen newest old ones.
    const std::vector<std::string> left = pagesInFolder();
    EXPECT_EQ(left.size(), 16u);
    for (int i = 0; i < 5; ++i)
        EXPECT_NE(::access((folder + "/vimox_error_old" + std::to_string(100 + i) + ".htm").c_str(), F_OK), 0) << i;
    for (int i = 5; i < 20; ++i)
        EXPECT_EQ(::access((folder + "/vimox_error_old" + std::to_string(100 + i) + ".htm").c_str(), F_OK), 0) << i;
    EXPECT_EQ(::access(path.c_str(), F_OK), 0);
    for (const std::string& name : pagesInFolder())
        ::unlink((folder + '/').append(name).c_str());
}

TEST_F(InstanceTest, FailedSendIsReportedAndKeepsItsChangedData)
{
    m_host.accept = 0;
    connect({ { "VimoxClass", "jsOrders" } });
    ASSERT_EQ(m_host.errors.size(), 1u);
    EXPECT_EQ(m_host.errors[0], "Communication failed");
    EXPECT_EQ(TULB_CommsStillWaiting(m_inst), 0);

    // The failed request is kept; its changed-data rows go again with the
    // next request, before its first row above code 2.
    ASSERT_NE(m_inst->exchange().lastRequest, nullptr);
    EXTqlist kept(m_inst->exchange().lastRequest);
    const qlong row = kept.insertRow(2, nullptr, 0);
    ASSERT_EQ(row, 2);
    putLong(kept, row, 1, cTULBrowVariableValue);
    putLong(kept, row, 2, 3);
    putLong(kept, row, 3, 65536 * 2 + 1);
    putText(kept, row, 4, "changed");

    m_host.accept = 1;
    connect({ { "VimoxClass", "jsOrders" } });
    ASSERT_EQ(m_host.messages.size(), 2u);
    EXPECT_EQ(m_host.messages[1].type, cTULBmessConnect); // the first never went out
    Rows rows(m_host.messages[1].bytes);
    EXPECT_EQ(rows.codes(), (std::vector<qlong> { 1, 18, 3, 38, 27 }));
    EXPECT_EQ(rows.number(2, 2), 3);
    EXPECT_EQ(rows.number(2, 3), 65536 * 2 + 1);
    EXPECT_EQ(rows.text(2, 4), "changed");

    // The response drops the kept request.
    respond(cTULBmessConnectResult, responseBytes({ { 1, 1 } }));
    EXPECT_EQ(m_inst->exchange().lastRequest, nullptr);
}

// ---------------------------------------------------------------------------
// Memory running out: every block allocation fails from the nth on, swept
// over n. A request goes out whole or not at all, a response is interpreted
// whole or reported, and the user sees the out-of-memory text.

const char* const kOutOfMemoryText = "Not enough memory to complete the request";

TEST_F(InstanceTest, RequestsUnderAllocationFailuresAreSentWholeOrNotAtAll)
{
    const Parameters parameters = { { "VimoxClass", "jsOrders" }, { "VimoxServer", "host:5912" },
        { "VimoxLibrary", "a parameter value long enough to need a block of its own in the row" } };
    connect(parameters);
    ASSERT_EQ(m_host.messages.size(), 1u);
    const std::vector<qbyte> whole = m_host.messages[0].bytes;
    for (uint32_t n = 1;; ++n) {
        ASSERT_LT(n, faultsweep::kSweepLimit);
        renew();
        EXTqlist list = parameterList(parameters);
        faultsweep::AllocationFaults faults(n);
        TULB_Connect(m_inst, FakeHost::comm, FakeHost::error, &list, &m_host);
        const bool injected = faults.close();
        list = qnil;
        if (m_host.messages.empty()) {
            EXPECT_EQ(m_host.errors, (std::vector<std::string> { kOutOfMemoryText })) << n;
            EXPECT_EQ(TULB_CommsStillWaiting(m_inst), 0) << n;
        } else {
            ASSERT_EQ(m_host.messages.size(), 1u) << n;
            EXPECT_EQ(m_host.messages[0].type, cTULBmessConnect) << n;
            EXPECT_EQ(m_host.messages[0].bytes, whole) << n;
            EXPECT_TRUE(m_host.errors.empty()) << n;
            EXPECT_EQ(TULB_CommsStillWaiting(m_inst), 1) << n;
        }
        if (!injected)
            break;
    }
}

TEST_F(InstanceTest, ResponsesUnderAllocationFailuresAreTakenWholeOrReported)
{
    const std::vector<qbyte> bytes = responseBytes({ { 1, 42 }, { 7, 3 }, { 4, 70000 } });
    for (uint32_t n = 1;; ++n) {
        ASSERT_LT(n, faultsweep::kSweepLimit);
        renew();
        connect({ { "VimoxClass", "jsOrders" } });
        ASSERT_EQ(m_host.messages.size(), 1u);
        faultsweep::AllocationFaults faults(n);
        TULB_CommsResult(m_inst, cTULBmessConnectResult, const_cast<qbyte*>(bytes.data()),
            static_cast<qlong>(bytes.size()), nullptr);
        const bool injected = faults.close();
        EXPECT_EQ(TULB_CommsStillWaiting(m_inst), 0) << n;
        if (m_inst->exchange().lastResult == nullptr) {
            EXPECT_EQ(m_host.errors, (std::vector<std::string> { kOutOfMemoryText })) << n;
        } else {
            EXPECT_TRUE(m_host.errors.empty()) << n;
            EXTqlist kept(m_inst->exchange().lastResult);
            ASSERT_EQ(kept.rowCnt(), 3) << n;
            EXTfldval cell;
            kept.getColVal(3, 2, fftInteger, 0, cell);
            EXPECT_EQ(cell.getLong(), 70000) << n;
        }
        if (!injected)
            break;
    }
}

TEST_F(InstanceTest, ResponsesMayArriveInsideTheCallback)
{
    // The lock is re-entrant: the host answers on the same thread while
    // the send is still inside its callback.
    m_host.onMessage = [](tTULBinst* inst, const Message& m) {
        if (m.type == cTULBmessConnect) {
            std::vector<qbyte> bytes = responseBytes({ { 1, 9 } });
            TULB_CommsResult(inst, cTULBmessConnectResult, bytes.data(), static_cast<qlong>(bytes.size()), nullptr);
        }
    };
    connect({ { "VimoxClass", "jsOrders" } });
    EXPECT_EQ(TULB_CommsStillWaiting(m_inst), 0);
    EXPECT_EQ(m_inst->exchange().lastResultType, cTULBmessConnectResult);
    EXPECT_TRUE(m_host.errors.empty());
}

TEST_F(InstanceTest, EntriesHoldTheRuntimeLockAgainstOtherThreads)
{
    std::atomic<bool> done { false };
    std::thread other;
    m_host.onMessage = [&](tTULBinst* inst, const Message& m) {
        if (m.type != cTULBmessConnect)
            return;
        other = std::thread([&done, inst] {
            TULB_CommsStillWaiting(inst);
            done = true;
        });
        // The other thread cannot enter while this callback holds the lock:
        // it is seen waiting for it. Were the lock not held, it would finish
        // without waiting and the bound would end the sleep.
        EXPECT_TRUE(vxAwaitCriticalSectionWaiters(1, 60000));
        EXPECT_FALSE(done.load());
    };
    connect({ { "VimoxClass", "jsOrders" } });
    other.join();
    EXPECT_TRUE(done.load());
}

TEST_F(InstanceTest, DeleteDisconnectsThenTellsTheHostNotToWait)
{
    connect({ { "VimoxClass", "jsOrders" } });
    respond(cTULBmessConnectResult, responseBytes({ { 1, 1 } }));
    TULB_Delete(m_inst);
    tTULBinst* gone = m_inst;
    m_inst = nullptr;
    ASSERT_EQ(m_host.messages.size(), 3u);
    EXPECT_EQ(m_host.messages[1].type, cTULBmessDisconnect);
    EXPECT_EQ(m_host.messages[1].flag, 1);
    EXPECT_EQ(m_host.messages[2].type, cTULBhostWaitForResult);
    EXPECT_EQ(m_host.messages[2].pointer, 0u);
    EXPECT_EQ(m_host.messages[2].length, 0);
    // The deleted instance is no longer accepted.
    EXPECT_EQ(TULB_CommsStillWaiting(gone), 0);
    TULB_CommsResult(gone, cTULBmessConnectResult, nullptr, 0, nullptr);
    EXPECT_EQ(m_host.messages.size(), 3u);
}

// A host that ends the page again while the first end waits for the
// outstanding result (from inside a box that wait shows): the second
// TULB_Delete does nothing, and the first ends and deletes the instance once.
TEST_F(InstanceTest, ASecondDeleteWhileTheFirstRunsDoesNothing)
{
    connect({ { "VimoxClass", "jsOrders" } });
    m_host.onMessage = [](tTULBinst* inst, const Message& m) {
        if (m.type == cTULBhostWaitForResult && m.pointer == 1) {
            TULB_Delete(inst);
            std::vector<qbyte> bytes = responseBytes({ { 1, 1 } });
            TULB_CommsResult(inst, cTULBmessConnectResult, bytes.data(), static_cast<qlong>(bytes.size()), nullptr);
        }
    };
    TULB_Delete(m_inst);
    m_inst = nullptr;
    EXPECT_EQ(m_host.types(),
        (std::vector<eTULBmess> {
            cTULBmessConnect, cTULBhostWaitForResult, cTULBmessDisconnect, cTULBhostWaitForResult }));
}

TEST(InstanceInterface, BadInstancesGetNeutralResults)
{
    TULB_InitInstance();
    // Memory that holds the magic but is not a registered instance.
    struct Fake {
        void* table = nullptr;
        qulong magic = cTULBinstMagic;
    } fake;
    auto* forged = reinterpret_cast<tTULBinst*>(&fake);
    for (tTULBinst* inst : { static_cast<tTULBinst*>(nullptr), forged }) {
        EXPECT_EQ(TULB_CommsStillWaiting(inst), 0);
        EXPECT_EQ(TULB_isTestMode(inst), 0);
        EXPECT_EQ(TULB_isPlaybackComplete(inst), 0);
        EXPECT_EQ(TULB_isPlaybackError(inst), 0);
        EXPECT_EQ(TULB_getPlaybackInstance(inst), 0);
        EXPECT_EQ(TULB_isReconnect(inst), 0);
        EXPECT_EQ(TULB_handleProgressField(inst, 1), 0);
        TULB_Connect(inst, FakeHost::comm, FakeHost::error, nullptr, nullptr);
        TULB_Disconnect(inst);
        TULB_CommsResult(inst, cTULBmessError, nullptr, 0, nullptr);
        TULB_Playback(inst, 1);
    }
    // Deleting null still pairs the graphics layers' start-up.
    tTULBinst* inst = TULB_Create(nullptr, nullptr, nullptr);
    ASSERT_NE(inst, nullptr);
    TULB_Delete(nullptr);
    TULB_Delete(inst);
}

TEST(InstanceInterface, ProcedureWrappersReturnTheirArgument)
{
    EXPECT_EQ(TULB_MakeCommProc(FakeHost::comm, nullptr), reinterpret_cast<TULBgenericProc>(FakeHost::comm));
    EXPECT_EQ(TULB_MakeCommErrorProc(FakeHost::error, reinterpret_cast<void*>(1)),
        reinterpret_cast<TULBgenericProc>(FakeHost::error));
}

TEST(InstanceInterface, CriticalSectionIsReentrant)
{
    TULB_ClaimCriticalSection(nullptr);
    TULB_ClaimCriticalSection(nullptr);
    TULB_ReleaseCriticalSection();
    // Still held once: another thread waits for the last release.
    std::atomic<bool> entered { false };
    std::thread other([&entered] {
        TULB_ClaimCriticalSection(nullptr);
        entered = true;
        TULB_ReleaseCriticalSection();
    });
    EXPECT_TRUE(vxAwaitCriticalSectionWaiters(1, 60000));
    EXPECT_FALSE(entered.load());
    TULB_ReleaseCriticalSection();
    other.join();
    EXPECT_TRUE(entered.load());
}

TEST(InstanceInterface, AdjustContainerGrowsRightAndBottomOnly)
{
    WNDCLASSEXW info {};
    info.cbSize = sizeof info;
    info.lpfnWndProc = DefWindowProcW;
    info.lpszClassName = u"VxInstanceTestHost";
    RegisterClassExW(&info);
    HWND window = CreateWindowExW(
        0, u"VxInstanceTestHost", u"host", WS_POPUP, 10, 20, 100, 50, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    RECT rect {};
    TULB_AdjustContainer(window, 0, 0);
    GetWindowRect(window, &rect);
    EXPECT_EQ(
        (std::vector<LONG> { rect.left, rect.top, rect.right, rect.bottom }), (std::vector<LONG> { 10, 20, 110, 70 }));
    TULB_AdjustContainer(window, 5, -10);
    GetWindowRect(window, &rect);
    EXPECT_EQ(
        (std::vector<LONG> { rect.left, rect.top, rect.right, rect.bottom }), (std::vector<LONG> { 10, 20, 115, 60 }));
    TULB_AdjustContainer(nullptr, 5, 5); // nothing
    DestroyWindow(window);
}

TEST(InstanceInterface, FatClientFlagTakesOnlyCodeOne)
{
    TULB_InitInstance();
    FakeHost host;
    std::vector<qchar> path = valuetest::chars("/plugins/np_tulb.so");
    TULB_FatClientMsg(1, 1);
    TULB_FatClientMsg(2, 0); // ignored
    tTULBinst* inst = TULB_Create(nullptr, nullptr, path.data());
    ASSERT_NE(inst, nullptr);
    TULB_Connect(inst, FakeHost::comm, FakeHost::error, nullptr, &host);
    std::vector<qbyte> bytes = responseBytes({ { 1, 1 } });
    TULB_CommsResult(inst, cTULBmessConnectResult, bytes.data(), static_cast<qlong>(bytes.size()), nullptr);
    // In fat-client mode closing sends neither a disconnect nor 114.
    TULB_Delete(inst);
    TULB_FatClientMsg(1, 0);
    EXPECT_EQ(host.types(), (std::vector<eTULBmess> { cTULBmessConnect }));
}

} // namespace
