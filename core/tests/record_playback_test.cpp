// Record and playback through tulbmain's exports: an instance with a real
// component field records its event traffic into the data folder's logs,
// a later instance plays them back with its own session and compares the
// responses, writing an error log.

#include "forms/remote_form_fixture.h"

#include "vx/clock.h"
#include "vx/data_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace formstest;

// The switch files, scripts and logs share this one folder, so a file left by one test can change
// the mode or the results of the next.
fs::path dataFile(const std::string& name)
{
    return fs::path(vxDataFolder()) / name;
}

// Binary mode keeps the \r\n endings of the scripts as they are given, and an earlier file of the
// same name is replaced.
void writeText(const std::string& name, const std::string& text)
{
    std::ofstream out(dataFile(name), std::ios::binary | std::ios::trunc);
    out << text;
}

// A file that is missing or cannot be opened gives an empty vector and no failure, so callers
// check a size or a record count before they index.
Bytes readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A record in the log is a 12-byte header of three 32-bit numbers followed by the bytes. The
// length is not kept, since bytes.size() gives it. A record with 5 bytes that starts at 0 has its
// contents at 12 and the next header at 17.
struct LogRecord {
    uint32_t sequence = 0;
    uint32_t type = 0;
    Bytes bytes;
};

// Puts the lowest byte first whatever the byte order of the machine: 10 27 00 00 gives 0x2710,
// which is 10000. There is no bounds check, so the caller must know that four bytes are there.
uint32_t little32(const Bytes& bytes, size_t at)
{
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16
        | uint32_t(bytes[at + 3]) << 24;
}

// A log decoded as (sequence, type, length, bytes) records; a record cut
// short fails the test.
std::vector<LogRecord> readLog(const std::string& name)
{
    const Bytes bytes = readBytes(dataFile(name));
    std::vector<LogRecord> records;
    size_t at = 0;
    while (at < bytes.size()) {
        // The EXPECT only reports, so the test of the same condition below must end the loop, or
        // little32 would read past the end. ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_LE(at + 12, bytes.size());
        if (at + 12 > bytes.size())
            break;
        LogRecord record { little32(bytes, at), little32(bytes, at + 4), {} };
        const uint32_t length = little32(bytes, at + 8);
        at += 12;
        EXPECT_LE(at + length, bytes.size());
        if (at + length > bytes.size())
            break;
        record.bytes.assign(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + length));
        at += length;
        records.push_back(std::move(record));
    }
    return records;
}

// The UTF-16LE error log as 8-bit text (the signature dropped).
std::string readErrorLog(const std::string& name)
{
    const Bytes bytes = readBytes(dataFile(name));
    std::string text;
    // Each pair of bytes is one unit, low byte first: FF FE at the start gives 0xFEFF and is
    // skipped, 44 00 gives D. An odd last byte is ignored.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const unsigned unit = bytes[i] | (bytes[i + 1] << 8);
        if (i == 0 && unit == 0xFEFF)
            continue;
        // Units from 0x80 up become question marks, so tests can search the result for ASCII text
        // only.
        text += unit < 0x80 ? char(unit) : '?';
    }
    return text;
}

// The component's $raise method raises its click event.
void raiseClick(tTULBobj* field)
{
    // The argument record holds a pointer into argumentValue, which must therefore live until
    // callMethod returns. A failed ASSERT leaves only this helper, and the calling test goes on.
    EXTfldval argumentValue;
    argumentValue.setChar(valuetest::text("x"), 0);
    tag_EXTParamInfo argument {};
    argument.number = 1;
    argument.value = argumentValue.getFldVal();
    EXTfldval result;
    ASSERT_TRUE(
        vxComponentHost()->callMethod(field->componentLink(), field->window(), -5001, nullptr, &argument, result));
}

void removeTestFiles()
{
    for (const auto& entry : fs::directory_iterator(vxDataFolder())) {
        const std::string name = entry.path().filename().string();
        // Searching backwards from position 0 can match only at the start of the name, so this is
        // a prefix test. It also removes other files in the data folder whose names begin this
        // way.
        for (const char* prefix : { "record", "playback", "sess", "errlog" }) {
            if (name.rfind(prefix, 0) == 0)
                fs::remove(entry.path());
        }
    }
}

// The switch files are laid before the instance is made: test modes are
// decided then.
class RecordPlaybackTest : public RemoteFormTest {
protected:
    void SetUp() override
    {
        // Files of a run that was cut off are cleared here too, since a leftover playback.txt
        // beside a new record.txt would turn both modes off.
        removeTestFiles();
        for (const auto& [name, text] : m_switches)
            writeText(name, text);
        RemoteFormTest::SetUp();
    }

    void TearDown() override
    {
        // The base fixture is torn down before the files are removed, so a log written while it
        // ends does not stay behind.
        RemoteFormTest::TearDown();
        removeTestFiles();
    }

    // Records one click answered by a message, and an answer naming
    // evUserDataInit, under the base name "sess".
    void recordSession()
    {
        openForm();
        ASSERT_NE(m_inst->forms().front(), nullptr);
        raiseClick(m_inst->forms().front()->children()[0]);
        // This row is the recorded response. A playback has to be answered with the same row for
        // the comparison to succeed.
        respond(cTULBmessEventResult, { { qlong { 20 }, std::string("done") } });
        // This exchange must leave no trace: RecordTest finds one record in each log, the click
        // and the answer before this one.
        respondToEvent({ { qlong { 17 }, qlong { 1 }, qlong { 1 }, std::string("evUserDataInit") } });
    }

    // File names with their contents. Derived fixtures fill this before they call SetUp here.
    // DebuggerTest leaves it empty and so runs in no test mode.
    std::vector<std::pair<std::string, std::string>> m_switches;
};

class RecordTest : public RecordPlaybackTest {
protected:
    void SetUp() override
    {
        // The test opens sess.msg and sess.rsp, so where file names are case-sensitive the
        // recorder has to put this name into lower case, and the line end must not become part of
        // it.
        m_switches = { { "record.txt", "Sess\r\n" } };
        RecordPlaybackTest::SetUp();
    }
};

TEST_F(RecordTest, EventTrafficIsLoggedAsRecordsAndOnlyOneInstanceRecords)
{
    // 1 means recording, 2 playback and 0 neither.
    EXPECT_EQ(TULB_isTestMode(m_inst), 1);
    // record.txt is still in the folder, so the 0 for this instance comes from the first one
    // already recording, not from a missing switch.
    tTULBinst* second = TULB_Create(nullptr, m_hostWindow, nullptr);
    EXPECT_EQ(TULB_isTestMode(second), 0);
    TULB_Delete(second);

    recordSession();
    // The click and its answer only: no connect, no evUserDataInit.
    const std::vector<LogRecord> requests = readLog("sess.msg");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].sequence, 0u);
    EXPECT_EQ(requests[0].type, static_cast<uint32_t>(cTULBmessEvent));
    // The logged bytes can be read like a request taken from the host: row 1 is the header, row 2
    // the event with its name in column 4.
    Request click(requests[0].bytes);
    EXPECT_EQ(click.number(2, 1), 16);
    EXPECT_EQ(click.text(2, 4), "evClick");
    const std::vector<LogRecord> responses = readLog("sess.rsp");
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].type, static_cast<uint32_t>(cTULBmessEventResult));
    EXPECT_EQ(Request(responses[0].bytes).text(1, 2), "done");
    // Equality, not a test for single bits, makes the check fail if the group or others get any
    // access to the recorded traffic.
    EXPECT_EQ(fs::status(dataFile("sess.msg")).permissions() & fs::perms::all,
        fs::perms::owner_read | fs::perms::owner_write);
}

class BothSwitchesTest : public RecordPlaybackTest {
protected:
    void SetUp() override
    {
        // Either file alone turns its mode on, as the other fixtures show, so the zeros in the
        // test come from having both.
        m_switches = { { "record.txt", "sess" }, { "playback.txt", "#instance1\r\nsess\r\n" } };
        RecordPlaybackTest::SetUp();
    }
};

TEST_F(BothSwitchesTest, NeitherModeIsOn)
{
    EXPECT_EQ(TULB_isTestMode(m_inst), 0);
    // Asking for a start must have no effect when the instance is not in playback mode.
    TULB_Playback(m_inst, 1);
    EXPECT_EQ(TULB_getPlaybackInstance(m_inst), 0);
}

class PlaybackTest : public RecordPlaybackTest {
protected:
    // Records a session first, then makes the playing instance.
    void SetUp() override
    {
        m_switches = { { "record.txt", "sess" } };
        RecordPlaybackTest::SetUp();
        recordSession();
        // RemoteFormTest is called directly here and for the second SetUp, because the versions in
        // RecordPlaybackTest remove the test files and would delete the logs just recorded.
        RemoteFormTest::TearDown();
        // With record.txt still there beside playback.txt, neither mode would be on.
        fs::remove(dataFile("record.txt"));
        writeText("playback.txt", m_script);
        // A new host forgets the calls of the recording session.
        m_host = FakeHost();
        RemoteFormTest::SetUp();
        ASSERT_EQ(TULB_isTestMode(m_inst), 2);
        // This session's ids differ from the recorded ones.
        respond(cTULBmessConnectResult,
            {
                { qlong { 1 }, qlong { 41 }, qlong { 42 } },
                { qlong { 4 }, qlong { 1 }, formDefinition(), variableValues(), variableDefinitions() },
            });
        ASSERT_NE(m_inst->forms().front(), nullptr);
        m_host.calls.clear();
        // The old log has to be in place before the playback is started below, so that the run
        // finds it and appends to it.
        if (!m_oldErrorLog.empty()) {
            std::ofstream out(dataFile("errlog1.csv"), std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(m_oldErrorLog.data()),
                static_cast<std::streamsize>(m_oldErrorLog.size()));
        }
        // 1 starts the playback. The single steps that follow pass 0.
        TULB_Playback(m_inst, 1);
    }

    // Steps the playback, answering each played request with the rows; the
    // event requests played.
    std::vector<Bytes> play(const ResultRows& answer)
    {
        std::vector<Bytes> played;
        // The limit of 20 steps ends a playback that neither completes nor fails, and the checks
        // of the test then report it instead of hanging.
        for (int step = 0; step < 20 && !TULB_isPlaybackComplete(m_inst) && !TULB_isPlaybackError(m_inst); ++step) {
            const size_t before = m_host.calls.size();
            TULB_Playback(m_inst, 0);
            // Only calls added by this step are looked at. An index is used because respond may
            // make the host record more calls during the loop.
            for (size_t i = before; i < m_host.calls.size(); ++i) {
                if (m_host.calls[i].type != cTULBmessEvent)
                    continue;
                played.push_back(m_host.calls[i].bytes);
                respond(cTULBmessEventResult, answer);
            }
        }
        return played;
    }

    Bytes m_oldErrorLog;
    // Only the section of instance 1 may be played, and its heading is accepted with a capital I.
    // The pair is named here with the extension .msg, while the delay script below gives just
    // sess.
    std::string m_script = "#instance0\r\nother\r\n#Instance1\r\n$loop=2\r\nsess.msg\r\n#instance2\r\n";
};

// A log from an earlier run: signature, header and a line in UTF-16LE.
class PlaybackAfterAnEarlierRunTest : public PlaybackTest {
protected:
    void SetUp() override
    {
        const std::string earlier
            = "Date,Server Name,Error Message,Message Type,Message Size,Response Size\r\nearlier\r\n";
        m_oldErrorLog = { 0xFF, 0xFE };
        for (char c : earlier) {
            // An ASCII character in UTF-16LE is its own byte followed by a zero byte.
            m_oldErrorLog.push_back(static_cast<qbyte>(c));
            m_oldErrorLog.push_back(0);
        }
        // m_oldErrorLog must be filled before this call, which writes it to errlog1.csv.
        PlaybackTest::SetUp();
    }
};

TEST_F(PlaybackAfterAnEarlierRunTest, ErrorLinesAreAppendedToTheExistingLog)
{
    // The recorded answer was row 20 with "done", so this row 11 is a mismatch and the first
    // played request ends in an error.
    play({ { qlong { 11 }, qlong { 1 }, qlong { 0 }, qlong { 1 } } });
    EXPECT_EQ(TULB_isPlaybackError(m_inst), 1);
    const Bytes log = readBytes(dataFile("errlog1.csv"));
    ASSERT_GT(log.size(), m_oldErrorLog.size());
    // The old bytes must still be the unchanged beginning of the file, which rules out that the
    // log was written anew.
    EXPECT_EQ(Bytes(log.begin(), log.begin() + static_cast<long>(m_oldErrorLog.size())), m_oldErrorLog);
    const std::string text = readErrorLog("errlog1.csv");
    // First and last position agree only if the header occurs once. That it occurs at all follows
    // from the comparison above.
    EXPECT_EQ(text.find("Date,"), text.rfind("Date,")); // one header
    EXPECT_NE(text.find("Recorded message response data does not match"), std::string::npos) << text;
}

TEST_F(PlaybackTest, LoopedPairIsPlayedTwiceWithTheCurrentSessionThenCompletes)
{
    EXPECT_EQ(TULB_getPlaybackInstance(m_inst), 1);
    const std::vector<Bytes> played = play({ { qlong { 20 }, std::string("done") } });
    // One recorded click, played in each of the two loops, makes two requests.
    ASSERT_EQ(played.size(), 2u);
    for (const Bytes& bytes : played) {
        Request request(bytes);
        // 41 and 42 are the ids from this session's connect result, so the playback has put them
        // into the recorded header before sending.
        EXPECT_EQ(request.number(1, 2), 41);
        EXPECT_EQ(request.number(1, 3), 42);
        EXPECT_EQ(request.number(1, 4), 1); // the front form
        EXPECT_EQ(request.text(2, 4), "evClick");
    }
    EXPECT_EQ(TULB_isPlaybackComplete(m_inst), 1);
    EXPECT_EQ(TULB_isPlaybackError(m_inst), 0);
    // The new log holds its signature and the header only.
    const Bytes log = readBytes(dataFile("errlog1.csv"));
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], 0xFF);
    EXPECT_EQ(log[1], 0xFE);
    EXPECT_EQ(
        readErrorLog("errlog1.csv"), "Date,Server Name,Error Message,Message Type,Message Size,Response Size\r\n");
}

TEST_F(PlaybackTest, ADifferentResponseIsLoggedAndStopsThePlayback)
{
    // The first row equals the recorded one and only the second is extra, so the comparison must
    // cover the whole response. It stops the run before the second loop, which leaves one played
    // request.
    const std::vector<Bytes> played
        = play({ { qlong { 20 }, std::string("done") }, { qlong { 11 }, qlong { 1 }, qlong { 0 }, qlong { 1 } } });
    EXPECT_EQ(played.size(), 1u);
    EXPECT_EQ(TULB_isPlaybackError(m_inst), 1);
    EXPECT_EQ(TULB_isPlaybackComplete(m_inst), 0);
    const std::string log = readErrorLog("errlog1.csv");
    const size_t header = log.find("\r\n");
    ASSERT_NE(header, std::string::npos);
    // What follows the header line is the error line. The search below begins at the comma after
    // the date, as the date differs from run to run, and ends before the two sizes.
    const std::string line = log.substr(header + 2);
    EXPECT_NE(line.find(",Not Available,Recorded message response data does not match current message response "
                        "data,Event message,"),
        std::string::npos)
        << line;
    EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
}

// A delay between played requests runs on the platform clock; reconnect
// asks the host to reconnect with the page's class before each pair.
class PlaybackWithDelayTest : public PlaybackTest {
protected:
    void SetUp() override
    {
        // The clock is set before any instance exists, so that no time is taken from the real
        // clock. From here on it moves only through vxClockAdvance.
        vxClockSetManual(1000, 2524608000000LL);
        m_script = "#instance1\r\n$delay=500\r\n$reconnect\r\n$loop=2\r\nsess\r\n";
        PlaybackTest::SetUp();
    }
    void TearDown() override
    {
        // The instance ends under the manual clock, and only then is the real one restored,
        // without which later tests in this process would run on a stopped clock.
        PlaybackTest::TearDown();
        vxClockSetReal();
    }
};

TEST_F(PlaybackWithDelayTest, TheSecondRequestWaitsForTheDelay)
{
    EXPECT_EQ(TULB_isReconnect(m_inst), 1);
    // Opening the pair asks for the reconnect; the next step plays.
    TULB_Playback(m_inst, 0);
    TULB_Playback(m_inst, 0);
    // The list covers both steps and so proves their order: the reconnect comes from the first,
    // the recorded event from the second.
    ASSERT_EQ(m_host.types(), (std::vector<eTULBmess> { cTULBhostNewClass, cTULBmessEvent }));
    respond(cTULBmessEventResult, { { qlong { 20 }, std::string("done") } });
    m_host.calls.clear();
    // Nothing moves until the delay since the played request has passed.
    TULB_Playback(m_inst, 0);
    // 400 of the 500 have passed, so this step must send nothing. The 101 added later make 501,
    // just beyond the delay.
    vxClockAdvance(400);
    TULB_Playback(m_inst, 0);
    EXPECT_TRUE(m_host.calls.empty());
    // Then the exhausted pair is closed and opened again for the second
    // loop (with the reconnect), and the next step plays.
    vxClockAdvance(101);
    TULB_Playback(m_inst, 0);
    EXPECT_EQ(m_host.types(), (std::vector<eTULBmess> { cTULBhostNewClass }));
    TULB_Playback(m_inst, 0);
    EXPECT_EQ(m_host.types(), (std::vector<eTULBmess> { cTULBhostNewClass, cTULBmessEvent }));
}

class DebuggerTest : public RecordPlaybackTest { };

TEST_F(DebuggerTest, RequestsGoAsType25OnlyAsTheSessionAllowsAndHoldTheForms)
{
    openForm();
    ASSERT_NE(m_inst->forms().front(), nullptr);
    m_host.calls.clear();
    method_pt position { m_inst->forms().front(), nullptr, 1, 2, 300, 0x12345, 9, 14, 3, 1 };

    // Outside a debugging session: 112 sends nothing, 108 goes.
    EXTfldval seven;
    seven.setLong(7);
    // Neither 112 nor 107 may reach the host here, which the empty call list confirms for both
    // together.
    TULB_Debug(&position, 112, nullptr);
    TULB_Debug(&position, 107, nullptr);
    EXPECT_TRUE(m_host.calls.empty());
    TULB_Debug(&position, 108, seven.getFldVal());
    ASSERT_EQ(m_host.types(), (std::vector<eTULBmess> { cTULBmessDebug }));
    {
        Request request(m_host.calls[0].bytes);
        EXPECT_EQ(request.number(1, 4), 0); // no form number in the header
        EXPECT_EQ(request.number(2, 1), 108);
        EXPECT_EQ(request.number(2, 2), 7);
    }
    // The form's window stays disabled from the debug request until its result arrives, so it
    // takes no input in between.
    EXPECT_FALSE(IsWindowEnabled(m_inst->forms().front()->window()));
    // The debugger's answer gives the forms back.
    respond(cTULBmessDebugResult, { { qlong { 6 }, qlong { 1 }, listOf({ { std::string("Bo"), qlong { 4 } } }) } });
    EXPECT_TRUE(IsWindowEnabled(m_inst->forms().front()->window()));

    // In a session, 112 with a value: row 111 first, then the position.
    m_inst->serverSession().debugSession = true;
    m_host.calls.clear();
    EXTfldval five;
    five.setLong(5);
    TULB_Debug(&position, 112, five.getFldVal());
    ASSERT_EQ(m_host.types(), (std::vector<eTULBmess> { cTULBmessDebug }));
    Request request(m_host.calls[0].bytes);
    // The three rows are the header, the 111 row with the value 5, and the position. The check
    // must stop the test here, as the reads below need row 3.
    ASSERT_EQ(request.rows(), 3);
    EXPECT_EQ(request.number(2, 1), 111);
    EXPECT_EQ(request.number(2, 2), 5);
    EXPECT_EQ(request.number(2, 3), 1);
    const std::vector<qlong> row { request.number(3, 1), request.number(3, 2), request.number(3, 3),
        request.number(3, 4), request.number(3, 5), request.number(3, 6), request.number(3, 7) };
    // The last column packs two fields: 3 in the upper bits and the low 16 bits of 0x12345 below
    // them. The leading 1 is lost, which gives 196608 + 9029 = 205637.
    EXPECT_EQ(row, (std::vector<qlong> { 112, 1, 2, 300, 9, 14, 3 * 65536 + 0x2345 }));
}

} // namespace

namespace {

TEST_F(DebuggerTest, InitMethodPtCompletesPositionsOfLiveFormsAndObjectsOnly)
{
    openForm();
    tTULBform* form = m_inst->forms().front();
    ASSERT_NE(form, nullptr);
    ASSERT_FALSE(form->children().empty());
    tTULBobj* field = form->children()[0];
    const int32_t fieldNumber = static_cast<int32_t>(field->m_fieldNumber);
    // Its address serves as a form pointer that is not live. The function has to recognise this
    // from the address alone, since only an int lies behind it.
    int notAnObject = 0;

    // The first fields are the input, object2 and fieldNumber2 the expected output. The expected
    // ones are compared only where result is 1.
    struct Case {
        const char* what;
        tTULBform* form;
        tTULBobj* object;
        int32_t formNumber;
        int32_t fieldNumber;
        bool withInstance;
        qbyte result;
        tTULBobj* object2;
        int32_t fieldNumber2;
    };
    // A form may come as a pointer or as a number together with the instance, an object as a
    // pointer or a field number, and the missing half is filled in. The field passed as a form is
    // live but of the wrong kind, so being live is not enough.
    const Case cases[] = {
        { "a form gives its number", form, nullptr, 0, 0, false, 1, nullptr, 0 },
        { "a form found by number", nullptr, nullptr, 1, 0, true, 1, nullptr, 0 },
        { "by number needs the instance", nullptr, nullptr, 1, 0, false, 0, nullptr, 0 },
        { "no form of that number", nullptr, nullptr, 9, 0, true, 0, nullptr, 0 },
        { "an object found by field number", form, nullptr, 0, fieldNumber, false, 1, field, fieldNumber },
        { "no object of that field number", form, nullptr, 0, 99, false, 0, nullptr, 99 },
        { "an object gives its field number", form, field, 0, 0, false, 1, field, fieldNumber },
        { "an object is no form", reinterpret_cast<tTULBform*>(field), nullptr, 0, 0, false, 0, nullptr, 0 },
        { "not a live object", reinterpret_cast<tTULBform*>(&notAnObject), nullptr, 0, 0, false, 0, nullptr, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        method_pt position {};
        position.form = c.form;
        position.object = c.object;
        position.formNumber = c.formNumber;
        position.fieldNumber = c.fieldNumber;
        // Starting from 1 shows that a refused position has valid cleared, not just left alone.
        position.valid = 1;
        EXPECT_EQ(TULB_InitMethodPt(&position, c.withInstance ? m_inst : nullptr), c.result);
        EXPECT_EQ(position.valid, c.result);
        if (c.result == 0)
            continue;
        EXPECT_EQ(position.form, form);
        EXPECT_EQ(position.formNumber, 1);
        EXPECT_EQ(position.object, c.object2);
        EXPECT_EQ(position.fieldNumber, c.fieldNumber2);
    }
    // Without a position there is nothing to complete or mark, and the result is still 0.
    EXPECT_EQ(TULB_InitMethodPt(nullptr, m_inst), 0);
}

} // namespace
