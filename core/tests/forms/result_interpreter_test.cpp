// The result interpreter through tulbmain's exports: a fake host connects an
// instance, answers with result rows through TULB_CommsResult and records
// the requests, host requests and texts that come back.

#include "tulbmain/tulb_instance.h"

#include "result_interpreter.h"
#include "tulb_inst.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/tulb_protocol.h"
#include "value_test_text.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace {

std::string utf8Of(const qchar* text)
{
    if (!text)
        return "<null>";
    qlong n = 0;
    while (text[n])
        ++n;
    return valuetest::utf8(text, n);
}

struct HostCall {
    eTULBmess type = 0;
    std::vector<qbyte> bytes;
    std::vector<std::string> texts; // host requests 106 and 107
};

struct Shown {
    std::string title;
    std::string text;
};

class FakeHost {
public:
    std::vector<HostCall> calls;
    std::vector<Shown> shown;

    static qbyte comm(tTULBinst*, eTULBmess type, qbyte* bytes, qlong length, void* userData, qbyte, const qchar*,
        qbyte)
    {
        auto* host = static_cast<FakeHost*>(userData);
        HostCall call;
        call.type = type;
        if (type < 100 && bytes && length > 0)
            call.bytes.assign(bytes, bytes + length);
        if (type == cTULBhostRedirect) {
            auto* record = reinterpret_cast<TULBredirectRecord*>(bytes);
            call.texts = { utf8Of(record->url), utf8Of(record->frame), utf8Of(record->properties) };
        } else if (type == cTULBhostNewClass) {
            call.texts = { utf8Of(reinterpret_cast<const qchar*>(bytes)) };
        }
        host->calls.push_back(std::move(call));
        return 1;
    }

    static qbyte error(const qchar* title, const qchar* text, void* userData, qbyte)
    {
        static_cast<FakeHost*>(userData)->shown.push_back({ title ? utf8Of(title) : "<null>", utf8Of(text) });
        return 1;
    }

    std::vector<eTULBmess> types() const
    {
        std::vector<eTULBmess> out;
        for (const HostCall& call : calls)
            out.push_back(call.type);
        return out;
    }
};

using Bytes = std::vector<qbyte>;
struct ListCellValue {
    std::vector<std::vector<std::string>> rows;
};
using Cell = std::variant<std::monostate, qlong, std::string, Bytes, ListCellValue>;
using ResultRows = std::vector<std::vector<Cell>>;

void putCell(EXTqlist& list, qlong row, qshort column, const Cell& cell)
{
    EXTfldval value;
    if (const auto* number = std::get_if<qlong>(&cell)) {
        value.setLong(*number);
    } else if (const auto* text = std::get_if<std::string>(&cell)) {
        value.setChar(valuetest::text(text->c_str()), 0);
    } else if (const auto* bytes = std::get_if<Bytes>(&cell)) {
        value.setBinary(fftBinary, bytes->data(), static_cast<qlong>(bytes->size()), 0);
    } else if (const auto* inner = std::get_if<ListCellValue>(&cell)) {
        EXTqlist innerList(listOrdinary);
        innerList.addCol(fftCharacter, 0, 0, nullptr);
        for (size_t r = 0; r < inner->rows.size(); ++r) {
            innerList.insertRow(0, nullptr, 0);
            EXTfldval line;
            line.setChar(valuetest::text(inner->rows[r][0].c_str()), 0);
            innerList.putColVal(static_cast<qlong>(r + 1), 1, line);
        }
        value.setList(&innerList, qtrue); // the cell now owns the list
    } else {
        return;
    }
    list.putColVal(row, column, value);
}

// A result list as the server writes it: untyped columns, each cell in its
// own type.
Bytes resultBytes(const ResultRows& rows)
{
    EXTqlist list(listOrdinary);
    for (qshort column = 1; column <= 7; ++column)
        list.addCol(fftNone, 0, 0, nullptr);
    for (size_t r = 0; r < rows.size(); ++r) {
        list.insertRow(0, nullptr, 0);
        for (size_t c = 0; c < rows[r].size(); ++c)
            putCell(list, static_cast<qlong>(r + 1), static_cast<qshort>(c + 1), rows[r][c]);
    }
    Bytes bytes(static_cast<size_t>(list.getBinLen()));
    list.getBinary(bytes.data());
    list = qnil;
    return bytes;
}

// A flattened one-line list, as a form definition is packed.
Bytes definitionBytes(const std::vector<std::string>& cells)
{
    EXTqlist list(listOrdinary);
    for (size_t c = 0; c < cells.size(); ++c)
        list.addCol(fftCharacter, 0, 0, nullptr);
    list.insertRow(0, nullptr, 0);
    for (size_t c = 0; c < cells.size(); ++c) {
        EXTfldval value;
        value.setChar(valuetest::text(cells[c].c_str()), 0);
        list.putColVal(1, static_cast<qshort>(c + 1), value);
    }
    Bytes bytes(static_cast<size_t>(list.getBinLen()));
    list.getBinary(bytes.data());
    list = qnil;
    return bytes;
}

// Row 37's value: the unpacked length (big-endian) and a zlib stream.
Bytes packed(const Bytes& plain, uint32_t announced)
{
    uLongf size = compressBound(static_cast<uLong>(plain.size()));
    Bytes stream(size);
    EXPECT_EQ(compress(stream.data(), &size, plain.data(), static_cast<uLong>(plain.size())), Z_OK);
    stream.resize(size);
    Bytes out { static_cast<qbyte>(announced >> 24), static_cast<qbyte>(announced >> 16),
        static_cast<qbyte>(announced >> 8), static_cast<qbyte>(announced) };
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

// A decoded request.
class Request {
public:
    explicit Request(const Bytes& bytes)
        : m_list(const_cast<qbyte*>(bytes.data()), static_cast<qlong>(bytes.size()), &m_err)
    {
    }
    ~Request() { m_list = qnil; }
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
    qlong rows() { return m_list.rowCnt(); }

private:
    qshort m_err = 0;
    EXTqlist m_list;
};

class ResultInterpreterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TULB_InitInstance();
        m_path = valuetest::chars("/plugins/np_tulb.so");
        m_inst = TULB_Create(nullptr, nullptr, m_path.data());
        ASSERT_NE(m_inst, nullptr);
        EXTqlist parameters(listOrdinary);
        parameters.addCol(fftCharacter, 0, 0, nullptr);
        parameters.addCol(fftCharacter, 0, 0, nullptr);
        parameters.insertRow(0, nullptr, 0);
        EXTfldval value;
        value.setChar(valuetest::text("VimoxClass"), 0);
        parameters.putColVal(1, 1, value);
        value.setChar(valuetest::text("jsOrders"), 0);
        parameters.putColVal(1, 2, value);
        TULB_Connect(m_inst, FakeHost::comm, FakeHost::error, &parameters, &m_host);
        parameters = qnil;
        ASSERT_EQ(m_host.types(), (std::vector<eTULBmess> { cTULBmessConnect }));
        m_host.calls.clear();
    }
    void TearDown() override { TULB_Delete(m_inst); }

    void respond(eTULBmess type, const ResultRows& rows)
    {
        Bytes bytes = resultBytes(rows);
        TULB_CommsResult(m_inst, type, bytes.data(), static_cast<qlong>(bytes.size()), nullptr);
    }

    // The code in column 1 of a row of the result the instance applied last.
    qlong appliedCode(qlong row)
    {
        EXTqlist applied(m_inst->m_lastResult);
        EXTfldval value;
        applied.getColVal(row, 1, fftInteger, 0, value);
        return value.getLong();
    }

    std::vector<qchar> m_path;
    tTULBinst* m_inst = nullptr;
    FakeHost m_host;
};

TEST_F(ResultInterpreterTest, SessionRowSetsIdsSecureByteAndOptionFlags)
{
    respond(cTULBmessConnectResult, { { 1, 41, 42, 1, {}, 6 } });
    EXPECT_TRUE(m_host.shown.empty());
    EXPECT_EQ(m_inst->m_sessionId1, 41);
    EXPECT_EQ(m_inst->m_sessionId2, 42);
    EXPECT_EQ(m_inst->m_secure, 1);
    EXPECT_EQ(m_inst->m_flagsC & 0xC0, 0xC0);
    // Without an executive the debugging option is not taken.
    EXPECT_EQ(m_inst->m_flagsD & kFlagsDDebugSession, 0);

    // The next request carries the ids in its header.
    TULB_Disconnect(m_inst);
    ASSERT_FALSE(m_host.calls.empty());
    Request request(m_host.calls.back().bytes);
    EXPECT_EQ(request.number(1, 2), 41);
    EXPECT_EQ(request.number(1, 3), 42);
}

TEST_F(ResultInterpreterTest, MessageRedirectAndClassRowsReachTheHost)
{
    respond(cTULBmessConnectResult,
        {
            { 1, 5, 6 },
            { 20, std::string("Saved."), std::string("Orders") },
            { 20, std::string("No title.") },
            { 21, std::string("http://127.0.0.1/next"), {}, std::string("width=300") },
            { 24, std::string("jsInvoices") },
            { 999, std::string("unknown rows are skipped") },
            { 20, std::string("After the unknown row.") },
        });
    ASSERT_EQ(m_host.shown.size(), 3u);
    EXPECT_EQ(m_host.shown[0].title, "Orders");
    EXPECT_EQ(m_host.shown[0].text, "Saved.");
    EXPECT_EQ(m_host.shown[1].title, "<null>");
    EXPECT_EQ(m_host.shown[2].text, "After the unknown row.");
    ASSERT_EQ(m_host.types(), (std::vector<eTULBmess> { cTULBhostRedirect, cTULBhostNewClass }));
    EXPECT_EQ(m_host.calls[0].texts, (std::vector<std::string> { "http://127.0.0.1/next", "<null>", "width=300" }));
    EXPECT_EQ(m_host.calls[1].texts, (std::vector<std::string> { "jsInvoices" }));
    EXPECT_EQ(m_inst->m_lastError, 0);
}

TEST_F(ResultInterpreterTest, SubformTargetThatIsNotThereEndsTheResultWithError11)
{
    respond(cTULBmessConnectResult,
        {
            { 20, std::string("before") },
            { 5, 3, 7 },
            { 20, std::string("never shown") },
        });
    ASSERT_EQ(m_host.shown.size(), 2u);
    EXPECT_EQ(m_host.shown[0].text, "before");
    EXPECT_EQ(m_host.shown[1].text, "Specified subform not found");
    EXPECT_EQ(m_inst->m_lastError, cTULBerrSubformNotFound);
}

TEST_F(ResultInterpreterTest, FontsAndStylesAreCopiedWhileNoFormExists)
{
    respond(cTULBmessConnectResult,
        {
            { 8, ListCellValue { { { "Liberation Sans" }, { "Liberation Mono" } } } },
            { 9, ListCellValue { { { "Heading" } } } },
        });
    ASSERT_NE(m_inst->m_fontsList, nullptr);
    ASSERT_NE(m_inst->m_stylesList, nullptr);
    EXPECT_EQ(m_inst->m_fontsList->rowCnt(), 2);
    EXPECT_EQ(m_inst->m_stylesList->rowCnt(), 1);
}

TEST_F(ResultInterpreterTest, PackedFormDefinitionBecomesAFormRow)
{
    const Bytes plain = definitionBytes({ "attributes", "objects" });
    respond(cTULBmessConnectResult, { { 1, 1, 2 }, { 37, 9, packed(plain, static_cast<uint32_t>(plain.size())) } });
    // The row was converted to a row 4 holding the unpacked definition.
    ASSERT_NE(m_inst->m_lastResult, nullptr);
    EXPECT_EQ(appliedCode(2), kResultForm);
    EXTqlist applied(m_inst->m_lastResult);
    EXTfldval cell;
    applied.getColVal(2, 3, fftList, kSubtypeSingleRow, cell);
    EXTqlist definition;
    cell.getList(&definition, qfalse);
    EXTfldval first;
    definition.getColVal(1, 2, fftCharacter, 0, first);
    str255 text;
    first.getChar(text, qfalse);
    EXPECT_EQ(valuetest::utf8(text), "objects");
}

TEST_F(ResultInterpreterTest, PackedFormThatCannotBeUnpackedFailsTheFormRow)
{
    const Bytes plain = definitionBytes({ "attributes" });
    Bytes corrupt = packed(plain, static_cast<uint32_t>(plain.size()));
    corrupt[6] ^= 0xFF;
    const struct {
        const char* name;
        Bytes value;
    } cases[] = {
        { "corrupt stream", corrupt },
        { "length beyond the cap", packed(plain, static_cast<uint32_t>(kPackedFormMaxLength) + 1) },
        { "length that does not match", packed(plain, static_cast<uint32_t>(plain.size()) + 10) },
        { "no stream", Bytes { 0, 0, 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        m_host = FakeHost();
        SetUp();
        respond(cTULBmessConnectResult, { { 37, 9, c.value }, { 20, std::string("never shown") } });
        EXPECT_EQ(m_inst->m_lastError, cTULBerrUnreadableResult);
        for (const Shown& shown : m_host.shown)
            EXPECT_NE(shown.text, "never shown");
    }
}

TEST_F(ResultInterpreterTest, PackedFormIsIgnoredInAnEventResult)
{
    // Row 37 is a form row only in results that may open forms.
    respond(cTULBmessConnectResult, { { 1, 1, 2 } });
    m_inst->m_state = kInstWaiting;
    m_inst->m_pendingRequestType = cTULBmessEvent;
    respond(cTULBmessEventResult, { { 37, 9, Bytes { 1, 2, 3, 4, 5 } }, { 20, std::string("shown") } });
    EXPECT_EQ(m_inst->m_lastError, 0);
    ASSERT_EQ(m_host.shown.size(), 1u);
    EXPECT_EQ(appliedCode(1), kResultPackedForm);
}

TEST_F(ResultInterpreterTest, ClassToOpenIsRequestedAfterTheLastRow)
{
    respond(cTULBmessConnectResult, { { 1, 3, 4 }, { 35, std::string("jsInvoices") }, { 20, std::string("x") } });
    ASSERT_EQ(m_host.shown.size(), 1u); // row 20 came before the request
    ASSERT_EQ(m_host.types(), (std::vector<eTULBmess> { cTULBmessOpenForm }));
    Request request(m_host.calls[0].bytes);
    bool named = false;
    for (qlong row = 1; row <= request.rows(); ++row)
        named = named || request.text(row, 3) == "jsInvoices";
    EXPECT_TRUE(named);
}

} // namespace
