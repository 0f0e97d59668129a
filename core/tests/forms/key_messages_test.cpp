// Keys reach forms and their objects in the runtime's own form (wParam 0,
// lParam pointing to a qkey, as the plug-in sends them to the form window)
// and in the window layer's form (wParam the virtual key); event records
// carry a key packed, never its address, and a key echo is replayed.

#include "forms/interaction_fixture.h"
#include "tulbmain/qkey.h"
#include "vx/win_input.h"
#include "vx/win_messages.h"

namespace {

using namespace formstest;

// Row 12's event record, from a request's bytes.
Bytes eventRecordOf(const Bytes& requestBytes, qlong row)
{
    qshort err = 0;
    EXTqlist list(const_cast<qbyte*>(requestBytes.data()), static_cast<qlong>(requestBytes.size()), &err);
    EXTfldval cell;
    list.getColVal(row, 4, fftBinary, 0, cell);
    Bytes bytes(64);
    qlong length = 0;
    cell.getBinary(64, bytes.data(), length);
    bytes.resize(static_cast<size_t>(length));
    list = qnil;
    return bytes;
}

qulong at32(const Bytes& bytes, size_t at)
{
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<qulong>(bytes[at + 3]) << 24);
}

// Two fields: "entry" is entered through the server (event -3), "gadget"
// is the start field.
std::vector<FieldLayout> twoFields()
{
    FieldLayout entry = fieldAt(11, "entry", 10, 10);
    entry.events = { -3 };
    FieldLayout gadget = fieldAt(12, "gadget", 10, 40);
    gadget.component = "Gadget";
    return { entry, gadget };
}

class KeyMessagesTest : public InteractionTest { };

TEST_F(KeyMessagesTest, PlugInKeysReachTheFormsCancelAndDefaultObjects)
{
    tTULBform* form = open(formOf(twoFields(), 2, "entry", "gadget"));
    ASSERT_NE(form, nullptr);
    const std::string gadget = "win=" + std::to_string(reinterpret_cast<intptr_t>(field(1)->window()));

    // Escape as the plug-in sends it: the cancel object gets a Return key.
    m_log.clear();
    qkey escape(vcEscape, 0, 0, 0);
    EXPECT_EQ(SendMessageW(form->window(), WM_KEYDOWN, 0, reinterpret_cast<LPARAM>(&escape)), 0);
    std::vector<std::string> keys = m_log.lines("0x100");
    ASSERT_EQ(keys.size(), 1u) << m_log.text();
    EXPECT_NE(keys[0].find(gadget), std::string::npos);

    // Return: the default object goes through the event path; it is
    // entered through the server, so the key travels in row 12, packed.
    m_host.calls.clear();
    qkey enter(vcReturn, 1, 0, 0);
    SendMessageW(form->window(), WM_KEYDOWN, 0, reinterpret_cast<LPARAM>(&enter));
    ASSERT_EQ(m_host.types(), (std::vector<eTULBmess> { cTULBmessEvent }));
    Request request(m_host.calls[0].bytes);
    ASSERT_GE(request.rows(), 2);
    EXPECT_EQ(request.number(2, 1), 12);
    const Bytes record = eventRecordOf(m_host.calls[0].bytes, 2);
    ASSERT_EQ(record.size(), 34u);
    EXPECT_EQ(at32(record, 4), static_cast<qulong>(WM_KEYDOWN));
    EXPECT_EQ(at32(record, 8), 0u);
    // Value 28 (Return) in the low 24 bits, flags (virtual, shift) above.
    EXPECT_EQ(at32(record, 12), 28u | ((kKeyVirtual | kKeyShift) << 24));

    // Keys without a key record, and other keys, are the form's to refuse.
    m_inst->exchange().state = kInstIdle;
    EXPECT_EQ(SendMessageW(form->window(), WM_KEYDOWN, 0, 0), 1);
    qkey letter(static_cast<qulong>('a'), 0, 0, 0);
    EXPECT_EQ(SendMessageW(form->window(), WM_KEYDOWN, 0, reinterpret_cast<LPARAM>(&letter)), 1);
}

TEST_F(KeyMessagesTest, WindowLayerKeysStillReachTheFocusField)
{
    tTULBform* form = open(formOf(twoFields(), 2, "", "gadget"));
    ASSERT_NE(form, nullptr);
    m_log.clear();
    // Escape as the window layer delivers it to the form.
    SendMessageW(form->window(), WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    EXPECT_EQ(m_log.lines("0x100").size(), 1u) << m_log.text();
    // An arrow key to a field: the component gets a key record.
    m_log.clear();
    SendMessageW(field(1)->window(), WM_KEYDOWN, VK_DOWN, 0x00500001);
    const std::vector<std::string> keys = m_log.lines("0x100");
    ASSERT_EQ(keys.size(), 1u) << m_log.text();
    EXPECT_EQ(keys[0].find("lp=0 "), std::string::npos);
}

TEST_F(KeyMessagesTest, KeyEchoIsReplayedAsAKeyRecordToTheObject)
{
    ASSERT_NE(open(formOf(twoFields(), 2)), nullptr);
    m_log.clear();
    Bytes record(34, 0);
    auto put = [&](size_t at, qulong value) {
        for (int i = 0; i < 4; ++i)
            record[at + static_cast<size_t>(i)] = static_cast<qbyte>(value >> (8 * i));
    };
    put(0, 0xDEADBEEF);
    put(4, WM_KEYDOWN);
    put(8, 0x77777777); // never used
    put(12, 27u | (kKeyVirtual << 24)); // Tab
    record[20] = 1;
    record[21] = 1;
    put(26, 1);
    put(30, 12);
    respondToEvent({ { qlong { 14 }, qlong { 1 }, qlong { 2 }, record, qlong { 0 } } });
    EXPECT_EQ(m_inst->exchange().lastError, 0);
    const std::vector<std::string> keys = m_log.lines("0x100");
    ASSERT_EQ(keys.size(), 1u) << m_log.text();
    EXPECT_NE(keys[0].find("win=" + std::to_string(reinterpret_cast<intptr_t>(field(1)->window()))), std::string::npos);
    EXPECT_NE(keys[0].find(" wp=0 "), std::string::npos);
    for (const HostCall& call : m_host.calls)
        EXPECT_NE(call.type, cTULBmessEvent);
}

} // namespace
