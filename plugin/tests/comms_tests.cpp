/*
 * Drives Comms over its routes: a loopback socket to a local server, a post handed to the browser,
 * and the plug-in's own plain or TLS connection for disconnects and control downloads. A test
 * sends a SendRequest, lets the exchange finish and takes the result before it looks at it. Local
 * exchanges and control downloads finish on a communications thread, so the test waits for the
 * event; a browser post finishes when the test itself calls urlNotify. Timed tests switch to a
 * manual clock before they create the instance and go back to the real one at the end.
 */
#include "comms.h"
#include "comms_thread.h"

#include "base64.h"
#include "loopback_peer.h"
#include "message_frame.h"
#include "tls_peer.h"

#include "testsupport/silent_peer.h"
#include "testsupport/tls_test_server.h"

#include "text_conversion.h"
#include "tulbgui/chr.h"
#include "vx/clock.h"
#include "vx/fault.h"
#include "vx/win_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace nptulb;

namespace {

// Builds a response by hand, so that the parser is not checked against the module's own frame
// builder. The first four bytes hold the total length, header included, in big-endian order; the
// type stands in bytes 16 and 17 and the payload starts at 18. One payload byte gives a length of
// 19, stored as 00 00 00 13.
std::vector<uint8_t> frameOf(uint16_t type, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> frame(18 + payload.size());
    uint32_t length = uint32_t(18 + payload.size());
    frame[0] = uint8_t(length >> 24);
    frame[1] = uint8_t(length >> 16);
    frame[2] = uint8_t(length >> 8);
    frame[3] = uint8_t(length);
    // Ten characters are copied without the terminator, filling bytes 4 to 13. Byte 14 keeps the
    // zero the vector was created with.
    std::memcpy(frame.data() + 4, "VIMOX_TULB", 10);
    frame[15] = 1;
    frame[16] = uint8_t(type >> 8);
    frame[17] = uint8_t(type);
    std::copy(payload.begin(), payload.end(), frame.begin() + 18);
    return frame;
}

bool requestComplete(const std::vector<uint8_t>& request)
{
    // The first test must stay in front: the length field can be read only once its four bytes are
    // there.
    return request.size() >= 4 && request.size() >= readFrameLength(request.data());
}

// Blocks (without time limit) until the communications event is set, and
// takes it.
bool waitForEvent(Comms& comms)
{
    comms.awaitResultReady();
    return comms.takeResult();
}

SendRequest localRequest(uint16_t port, int32_t type = 5)
{
    // The request keeps only a pointer to these bytes, so they are static and outlive this
    // function.
    static const uint8_t payload[] = { 9, 8, 7 };
    SendRequest request;
    // The blanks around the text are deliberate: the frame the peer receives must hold it without
    // them.
    request.serverText = " lib," + std::to_string(port) + " ";
    request.type = type;
    request.payload = payload;
    request.length = sizeof payload;
    return request;
}

// Works only for a length of zero or more. A page that came in place of a frame is reported with a
// negative length, which the cast would turn into a huge size.
std::string resultText(const CommsResult& result)
{
    return std::string(reinterpret_cast<const char*>(result.bytes), size_t(result.length));
}

} // namespace

TEST(LocalExchange, RequestFrameArrivesAndTheAnswerIsDelivered)
{
    LoopbackPeer peer([](const std::vector<uint8_t>& request, std::vector<uint8_t>& reply) {
        // Returning false tells the peer to wait for more, so the answer goes out only after the
        // whole request frame has come in.
        if (!requestComplete(request))
            return false;
        // The payload opens with 0xCC, a count of 3 and the three characters of the server text.
        // What is left, 0x51 and 0x52, is the "QR" expected in the result.
        reply = frameOf(2, { 0xCC, 3, 's', 'r', 'v', 0x51, 0x52 });
        return true;
    });
    Comms comms(nullptr, nullptr, nullptr);
    ASSERT_TRUE(comms.send(localRequest(peer.port(), 1)));
    ASSERT_TRUE(waitForEvent(comms));
    std::vector<uint8_t> expected;
    const uint8_t payload[] = { 9, 8, 7 };
    std::string text = "lib," + std::to_string(peer.port());
    ASSERT_EQ(buildRequestFrame(expected, 1, false, text, payload, 3, kErrorLocalSend), kErrorNone);
    EXPECT_EQ(peer.lastRequest(), expected);
    EXPECT_EQ(comms.result().type, 2);
    EXPECT_EQ(comms.result().serverText, "srv");
    EXPECT_EQ(resultText(comms.result()), "QR");
    EXPECT_EQ(comms.errorCode(), 0);
    EXPECT_FALSE(comms.flags() & kFlagBusy);

    // The same object carries a second exchange on the same thread.
    ASSERT_TRUE(comms.send(localRequest(peer.port(), 5)));
    ASSERT_TRUE(waitForEvent(comms));
    EXPECT_EQ(comms.result().type, 2);
    EXPECT_EQ(peer.connections(), 2);
}

TEST(LocalExchange, ThreadsOfStoppedInstancesCarryLaterOnesAndEndWhenTold)
{
    // Threads parked by earlier tests would spoil the counts below, so they are ended first.
    endCommsThreads();
    LoopbackPeer peer([](const std::vector<uint8_t>& request, std::vector<uint8_t>& reply) {
        if (!requestComplete(request))
            return false;
        reply = frameOf(2, { 0x51 });
        return true;
    });
    auto exchange = [&](Comms& comms) {
        ASSERT_TRUE(comms.send(localRequest(peer.port())));
        ASSERT_TRUE(waitForEvent(comms));
        EXPECT_EQ(comms.result().type, 2);
        EXPECT_EQ(resultText(comms.result()), "Q");
    };
    // More instances at once than threads are kept: some end with their
    // instance.
    constexpr size_t kInstances = 8;
    std::vector<std::unique_ptr<Comms>> instances;
    for (size_t i = 0; i < kInstances; ++i) {
        instances.push_back(std::make_unique<Comms>(nullptr, nullptr, nullptr));
        exchange(*instances.back());
    }
    // An instance keeps its thread after its exchange is done, so none is parked until the
    // instances are stopped.
    EXPECT_EQ(parkedCommsThreads(), 0u);
    for (auto& comms : instances)
        comms->stop();
    const size_t parked = parkedCommsThreads();
    EXPECT_GT(parked, 0u);
    EXPECT_LT(parked, kInstances);

    // A later instance's thread is a parked one; its stop parks it again.
    Comms later(nullptr, nullptr, nullptr);
    exchange(later);
    exchange(later);
    // Two exchanges of one instance take a single thread from the parked ones, not one for each
    // send.
    EXPECT_EQ(parkedCommsThreads(), parked - 1);
    later.stop();
    EXPECT_EQ(parkedCommsThreads(), parked);

    endCommsThreads();
    EXPECT_EQ(parkedCommsThreads(), 0u);
    // Ending the parked threads is not final: an instance created afterwards still gets a thread
    // to work on.
    Comms afterEnd(nullptr, nullptr, nullptr);
    exchange(afterEnd);
    afterEnd.stop();
    // Eight first exchanges, two of the later instance and one after the end make 11 connections,
    // as no exchange reuses an earlier one's.
    EXPECT_EQ(peer.connections(), int(kInstances + 3));
    endCommsThreads();
}

TEST(LocalExchange, ErrorsOfTheAnswerEachGiveTheirText)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> reply;
        CommsError error;
        const char* text;
    };
    std::vector<uint8_t> badMagic = frameOf(6, {});
    // Byte 4 is the first character of the magic text. Length and type stay right, so only the
    // magic can cause the error.
    badMagic[4] = 'W';
    std::vector<uint8_t> cut = frameOf(6, { 1, 2, 3, 4, 5, 6 });
    // The header still announces 24 bytes, but the connection closes after 20: the 18 of the
    // header and two of the six payload bytes.
    cut.resize(20);
    // The length is judged before anything else. A total of 17 is one less than the header alone,
    // and 04 00 00 01 is one byte more than the 64 MiB cap. Rows with a bad length need no magic,
    // because the exchange is refused before that is looked at.
    const Case cases[] = {
        { "length 17", { 0, 0, 0, 17, 1, 2, 3 }, kErrorTooShort, "Response too short" },
        { "two bytes then closed", { 0, 0 }, kErrorLocalReceive, "Error receiving from local server" },
        // A connection closed before the whole body came.
        { "body cut short", cut, kErrorWebRead, "Error reading the response from the WEB server" },
        // Below 18 as a signed number.
        { "huge length", { 0xFF, 0xFF, 0xFF, 0xF0 }, kErrorTooShort, "Response too short" },
        // 256 MB announced: refused before the body is read.
        { "beyond the cap", { 0x10, 0, 0, 0 }, kErrorInconsistentLength, "Response has inconsistent length" },
        { "just beyond the cap", { 0x04, 0, 0, 1 }, kErrorInconsistentLength, "Response has inconsistent length" },
        { "bad magic", badMagic, kErrorUnrecognised, "Cannot recognise response" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> reply = c.reply;
        // The reply is captured by reference, so it is declared before the peer and outlives it.
        LoopbackPeer peer([&reply](const std::vector<uint8_t>& request, std::vector<uint8_t>& out) {
            if (!requestComplete(request))
                return false;
            out = reply;
            return true;
        });
        Comms comms(nullptr, nullptr, nullptr);
        ASSERT_TRUE(comms.send(localRequest(peer.port())));
        ASSERT_TRUE(waitForEvent(comms));
        EXPECT_EQ(comms.errorCode(), c.error);
        EXPECT_EQ(comms.result().type, kMessageError);
        EXPECT_EQ(resultText(comms.result()), c.text);
    }
}

TEST(LocalExchange, ErrorTextIsByteTextOfTheProcessEncodingMode)
{
    // The error texts of this module hold characters outside ASCII.
    const char* folder = std::getenv("VX_BIN_DIR");
    const std::string path = std::string(folder ? folder : ".") + "/vxnptexts.so";
    // Each byte becomes one UTF-16 unit, which gives the right name only while the path is plain
    // ASCII.
    const std::u16string widePath(path.begin(), path.end());
    HMODULE texts = LoadLibraryW(reinterpret_cast<LPCWSTR>(widePath.c_str()));
    ASSERT_NE(texts, nullptr) << path;
    // The 'e' after the second accented letter is written as \x65 because a hex escape takes in
    // every hex digit that follows: "\xA9e" would be read as one oversized escape.
    const std::string utf8Text = "Lesefehler: Antwort unvollst\xC3\xA4ndig, r\xC3\xA9\x65ssayer";
    const std::vector<qchar> characters = qcharsFromUtf8(utf8Text);
    // The last element of the vector does not count as text, so the comparisons below leave it
    // out.
    const qlong count = qlong(characters.size()) - 1;
    std::vector<uint8_t> cut = frameOf(6, { 1, 2, 3, 4, 5, 6 });
    cut.resize(20);
    for (const qbyte utf8 : { qbyte(1), qbyte(0) }) {
        SCOPED_TRACE(utf8 ? "UTF-8 mode" : "8-bit mode");
        CHRunicode::setEncodingMode(utf8);
        LoopbackPeer peer([&cut](const std::vector<uint8_t>& request, std::vector<uint8_t>& out) {
            if (!requestComplete(request))
                return false;
            out = cut;
            return true;
        });
        Comms comms(nullptr, nullptr, texts);
        ASSERT_TRUE(comms.send(localRequest(peer.port())));
        ASSERT_TRUE(waitForEvent(comms));
        ASSERT_EQ(comms.errorCode(), kErrorWebRead);
        ASSERT_EQ(comms.result().type, kMessageError);
        const std::string bytes = resultText(comms.result());
        if (utf8) {
            EXPECT_EQ(bytes, utf8Text);
        } else {
            // One byte a character, which reads back as the text in that mode.
            ASSERT_EQ(qlong(bytes.size()), count);
            std::vector<qchar> back(size_t(count) + 1);
            const qlong read = CHRunicode::encodedCharactersToChar(
                0, reinterpret_cast<qbyte*>(const_cast<char*>(bytes.data())), qlong(bytes.size()), back.data(), count);
            ASSERT_EQ(read, count);
            EXPECT_TRUE(std::equal(back.begin(), back.begin() + count, characters.begin()));
            // UTF-8 text cut off at the right number of bytes would pass the length check, so the
            // bytes must also differ from that prefix.
            EXPECT_NE(bytes, utf8Text.substr(0, bytes.size()));
        }
    }
    // The encoding mode belongs to the whole process, so it is set back for the tests that follow.
    // The module is freed last, when the instances that were given it are gone.
    CHRunicode::setEncodingMode(0);
    FreeLibrary(texts);
}

TEST(LocalExchange, RefusedTwiceGivesError16AfterOneRetry)
{
    // A port nobody listens on: take one and close it again.
    uint16_t port = 0;
    {
        LoopbackPeer peer([](const std::vector<uint8_t>&, std::vector<uint8_t>&) { return true; });
        port = peer.port();
    }
    vxClockSetManual(1000, 0);
    Comms comms(nullptr, nullptr, nullptr);
    DWORD before = GetTickCount();
    ASSERT_TRUE(comms.send(localRequest(port)));
    ASSERT_TRUE(waitForEvent(comms));
    EXPECT_EQ(comms.errorCode(), kErrorLocalConnect);
    EXPECT_EQ(resultText(comms.result()), "Could not connect to local server");
    // The two attempts have one pause of 1000 ms between them, and no other time may pass on the
    // clock.
    EXPECT_EQ(GetTickCount() - before, 1000u);
    // The instance is stopped while the manual clock is still in force, so a wait inside the stop
    // cannot mix the two clocks.
    comms.stop();
    vxClockSetReal();
}

TEST(LocalExchange, AddressInUseRetries180TimesThenTheSendFails)
{
    vxClockSetManual(1000, 0);
    Comms comms(nullptr, nullptr, nullptr);
    DWORD before = GetTickCount();
    // The fault is armed before the send and disarmed only after the event, so that it covers the
    // attempts of the whole exchange.
    vxFaultArm(VX_FAULT_SOCKET, 1, TRUE);
    ASSERT_TRUE(comms.send(localRequest(1)));
    ASSERT_TRUE(waitForEvent(comms));
    vxFaultDisarmAll();
    // Running out of these retries is reported as a send error, unlike a refused connection, which
    // gives kErrorLocalConnect.
    EXPECT_EQ(comms.errorCode(), kErrorLocalSend);
    EXPECT_EQ(GetTickCount() - before, 180u * 1000u);
    comms.stop();
    vxClockSetReal();
}

TEST(LocalExchange, SecondSendWhileBusyFailsWith3AndLeavesTheFirstAlone)
{
    // Holds back the first answer, so that the second send is certain to find the instance busy.
    // It is declared before the peer, whose handler refers to it.
    std::atomic<bool> release { false };
    LoopbackPeer peer([&release](const std::vector<uint8_t>& request, std::vector<uint8_t>& reply) {
        if (!requestComplete(request) || !release)
            return false;
        reply = frameOf(6, { 1 });
        return true;
    });
    Comms comms(nullptr, nullptr, nullptr);
    ASSERT_TRUE(comms.send(localRequest(peer.port())));
    EXPECT_FALSE(comms.send(localRequest(peer.port())));
    EXPECT_EQ(comms.errorCode(), kErrorBusy);
    release = true;
    ASSERT_TRUE(waitForEvent(comms));
    EXPECT_EQ(comms.result().type, 6);
    // The refused send had set the error code; the first exchange, finishing normally, brings it
    // back to zero.
    EXPECT_EQ(comms.errorCode(), 0);
}

TEST(LocalExchange, CancelCutsTheExchangeAndStopEndsTheThread)
{
    LoopbackPeer peer([](const std::vector<uint8_t>&, std::vector<uint8_t>&) { return false; });
    Comms comms(nullptr, nullptr, nullptr);
    EXPECT_TRUE(comms.send(localRequest(peer.port(), kMessageCancel))); // nothing in progress
    ASSERT_TRUE(comms.send(localRequest(peer.port())));
    // Without this wait the cancel could come before the connection is made, and the test would
    // not show that an exchange already under way is cut.
    peer.awaitConnections(1);
    // A cancel returns false when it cuts an exchange and true when there was none, as in the
    // first send above. The exchange it cuts still ends with an event and an error result to take.
    EXPECT_FALSE(comms.send(localRequest(peer.port(), kMessageCancel)));
    ASSERT_TRUE(waitForEvent(comms));
    EXPECT_EQ(comms.result().type, kMessageError);
    comms.stop();
    // The one result has been taken already, and stopping must not leave another behind.
    EXPECT_FALSE(comms.takeResult());
}

TEST(ResultWait, NothingPendingAnswersFalseAfterFiveSecondsOfTheClock)
{
    vxClockSetManual(500, 0);
    Comms comms(nullptr, nullptr, nullptr);
    DWORD before = GetTickCount();
    EXPECT_FALSE(comms.waitForResult());
    EXPECT_EQ(GetTickCount() - before, 5000u);
    vxClockSetReal();
}

namespace {

// Stands in for the browser side of NPAPI and records the last post. Its state is static because
// the browser's functions are plain function pointers without an object. The state therefore
// carries over from test to test, so a test clears lastUrl before it relies on it, and one that
// changes the answer puts it back.
struct FakeBrowser {
    static inline std::string lastUrl;
    static inline std::string lastBody;
    static inline void* lastNotify = nullptr;
    static inline NPError answer = NPERR_NO_ERROR;

    static NPError postUrlNotify(
        NPP, const char* url, const char* window, uint32_t len, const char* buf, NPBool file, void* notifyData)
    {
        // A null window asks the browser to stream the response to the plug-in rather than show
        // it, and a false file flag says that the buffer is the body itself and not the name of a
        // file.
        EXPECT_EQ(window, nullptr);
        EXPECT_FALSE(file);
        lastUrl = url;
        // The body is copied by its length, as it need not end with a NUL, and because the
        // caller's buffer need not outlive the call.
        lastBody.assign(buf, len);
        lastNotify = notifyData;
        return answer;
    }

    // Entries other than the post function stay null, so a test fails at once if Comms calls one
    // of them. The minor version decides whether Comms may post with notification at all.
    static NPNetscapeFuncs table(uint16_t minor = 14)
    {
        NPNetscapeFuncs funcs {};
        funcs.size = sizeof funcs;
        funcs.version = minor;
        funcs.posturlnotify = &postUrlNotify;
        return funcs;
    }
};

SendRequest webRequest(const char* url, bool secure = false)
{
    SendRequest request;
    request.url = url;
    // Two scripts separated by a comma: a send without the secure byte goes to the first, one with
    // it to the second.
    request.script = "/cgi/Run,/cgi/SecureRun";
    request.serverText = "Srv";
    request.type = 5;
    request.secure = secure;
    return request;
}

// A post of the page that the browser took (and that then failed): a
// disconnect may follow it to the same place.
void postTakenByTheBrowser(Comms& comms, const std::string& url)
{
    // The answer is shared by all tests, so it is set here and not taken for granted.
    FakeBrowser::answer = NPERR_NO_ERROR;
    ASSERT_TRUE(comms.send(webRequest(url.c_str())));
    // The failure notice ends the exchange. Without it the instance would stay busy and refuse the
    // disconnect, and without the takeResult after it the old result would still be pending.
    comms.urlNotify(NPRES_NETWORK_ERR);
    ASSERT_TRUE(comms.takeResult());
}

// Delivers a body as the browser would: stream, pieces with their offsets, then the final notice.
// Seven characters are no multiple of a Base64 group of four, so groups are split across writes
// and the receiver has to join them. The last piece may be shorter.
void answerThroughStream(Comms& comms, const char* mime, const std::string& body, size_t piece = 7)
{
    comms.streamNew(mime);
    for (size_t at = 0; at < body.size(); at += piece) {
        std::string part = body.substr(at, piece);
        EXPECT_EQ(comms.streamWrite(int32_t(at), int32_t(part.size()), part.data()), int32_t(part.size()));
    }
    comms.urlNotify(NPRES_DONE);
}

} // namespace

TEST(HttpTransport, PostGoesToHostPortAndScriptWithBase64Body)
{
    // The table is declared before the instance that is given its address, and so outlives it.
    NPNetscapeFuncs browser = FakeBrowser::table();
    Comms comms(&browser, nullptr, nullptr);
    ASSERT_TRUE(comms.send(webRequest("MyHost:8080")));
    EXPECT_EQ(FakeBrowser::lastUrl, "http://MyHost:8080/cgi/Run");
    EXPECT_EQ(FakeBrowser::lastNotify, &comms);
    std::vector<uint8_t> frame;
    ASSERT_EQ(buildRequestFrame(frame, 5, true, "Srv", nullptr, 0, kErrorWebSend), kErrorNone);
    std::string base64;
    base64Encode(frame.data(), frame.size(), base64);
    // The header block ends with a lone line feed here, while the post over the plug-in's own
    // connection ends it with CR LF CR LF. The length counts the Base64 text and not the frame.
    EXPECT_EQ(FakeBrowser::lastBody,
        "Content-type: vimox/uurequest\r\nContent-length: " + std::to_string(base64.size()) + "\r\n\n" + base64);

    std::string answer;
    std::vector<uint8_t> response = frameOf(6, { 'o', 'k' });
    base64Encode(response.data(), response.size(), answer);
    // The MIME type comes in capitals here and in small letters further down; both must be
    // recognised as a frame.
    answerThroughStream(comms, "VIMOX/UURESPONSE", answer);
    ASSERT_TRUE(comms.takeResult());
    EXPECT_EQ(comms.result().type, 6);
    EXPECT_EQ(resultText(comms.result()), "ok");

    // A later send with the secure byte raises the scheme and takes the
    // second script; the path keeps its case.
    ASSERT_TRUE(comms.send(webRequest("Web.Host/Path", true)));
    EXPECT_EQ(FakeBrowser::lastUrl, "https://web.host/Path/cgi/SecureRun");
    answerThroughStream(comms, "vimox/uuresponse", answer);
    ASSERT_TRUE(comms.takeResult());
    // ... and without it the https scheme stays.
    ASSERT_TRUE(comms.send(webRequest("https://web.host", false)));
    EXPECT_EQ(FakeBrowser::lastUrl, "https://web.host/cgi/Run");
}

TEST(HttpTransport, EachSendOfOnePageGoesWhereItsSecureByteSays)
{
    // The same page parameters send after send: the first is taken as
    // written, later ones are normalised, and the secure byte of each send
    // picks the scheme and the script, whatever the send before it chose.
    NPNetscapeFuncs browser = FakeBrowser::table();
    Comms comms(&browser, nullptr, nullptr);
    struct Case {
        bool secure;
        const char* target;
    };
    const Case cases[] = {
        { false, "http://MyHost:8080/cgi/Run" },
        { false, "http://myhost:8080/cgi/Run" },
        { true, "https://myhost:8080/cgi/SecureRun" },
        { true, "https://myhost:8080/cgi/SecureRun" },
        { false, "http://myhost:8080/cgi/Run" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        ASSERT_TRUE(comms.send(webRequest("MyHost:8080", c.secure)));
        EXPECT_EQ(FakeBrowser::lastUrl, c.target);
        // The target is all that matters here, so each round ends with a failure notice, which
        // frees the instance for the next send.
        comms.urlNotify(NPRES_NETWORK_ERR);
        ASSERT_TRUE(comms.takeResult());
    }
}

TEST(HttpTransport, HttpsPageUrlIsNeverRewritten)
{
    NPNetscapeFuncs browser = FakeBrowser::table();
    Comms comms(&browser, nullptr, nullptr);
    ASSERT_TRUE(comms.send(webRequest("HTTPS://Secure.Host")));
    comms.urlNotify(NPRES_NETWORK_ERR);
    ASSERT_TRUE(comms.takeResult());
    EXPECT_EQ(comms.errorCode(), kErrorWebRead);
    // The second send is the one that would show a rewrite, since the host of an http page is put
    // into small letters only from its second send on.
    ASSERT_TRUE(comms.send(webRequest("HTTPS://Secure.Host")));
    EXPECT_EQ(FakeBrowser::lastUrl, "HTTPS://Secure.Host/cgi/Run");
}

TEST(HttpTransport, PageInsteadOfFrameAndBadAnswers)
{
    NPNetscapeFuncs browser = FakeBrowser::table();
    Comms comms(&browser, nullptr, nullptr);
    ASSERT_TRUE(comms.send(webRequest("host")));
    answerThroughStream(comms, "text/html", "<html>down</html>");
    ASSERT_TRUE(comms.takeResult());
    EXPECT_EQ(comms.result().type, kMessageError);
    // The minus sign marks a page instead of a frame; its size of 17 is the number of characters
    // in the text, which is passed on as it came.
    EXPECT_EQ(comms.result().length, -17);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(comms.result().bytes), 17), "<html>down</html>");

    // An announced length beyond the cap is refused without allocating it:
    // it cannot be the length that arrives.
    for (const uint8_t first : { 0x7F, 0xFF }) {
        ASSERT_TRUE(comms.send(webRequest("host")));
        std::string huge;
        const uint8_t head[] = { first, 0xFF, 0xFF, 0xFF, 'V', 'I' };
        base64Encode(head, sizeof head, huge);
        answerThroughStream(comms, "vimox/uuresponse", huge);
        ASSERT_TRUE(comms.takeResult());
        EXPECT_EQ(comms.errorCode(), kErrorInconsistentLength);
        EXPECT_EQ(resultText(comms.result()), "Response has inconsistent length");
    }

    // A write far beyond the cap is dropped, not allocated.
    ASSERT_TRUE(comms.send(webRequest("host")));
    comms.streamNew("vimox/uuresponse");
    // The offset and the 16 bytes add up to 0x7FFFFF10, which still fits a signed 32-bit number,
    // so it is the cap that refuses this write and not an overflow. Nothing is kept, and the empty
    // answer then counts as inconsistent.
    comms.streamWrite(0x7FFFFF00, 16, "AAAAAAAAAAAAAAAA");
    comms.urlNotify(NPRES_DONE);
    ASSERT_TRUE(comms.takeResult());
    EXPECT_EQ(comms.errorCode(), kErrorInconsistentLength);

    // A too short frame.
    ASSERT_TRUE(comms.send(webRequest("host")));
    // The text decodes to 00 00 00 11, a frame that announces 17 bytes, one less than its header
    // needs.
    answerThroughStream(comms, "vimox/uuresponse", "AAAAEQ==");
    ASSERT_TRUE(comms.takeResult());
    EXPECT_EQ(comms.errorCode(), kErrorTooShort);
}

TEST(HttpTransport, RefusedPostAndOldBrowserGiveError10)
{
    // Posting with notification came with NPAPI minor version 9, so a browser of version 8 is
    // refused although its table holds the function.
    NPNetscapeFuncs old = FakeBrowser::table(8);
    Comms oldComms(&old, nullptr, nullptr);
    EXPECT_FALSE(oldComms.send(webRequest("host")));
    EXPECT_EQ(oldComms.errorCode(), kErrorWebSend);
    // Even a send that returns false leaves a result with the error text to be taken.
    ASSERT_TRUE(oldComms.takeResult());
    EXPECT_EQ(resultText(oldComms.result()), "Error sending HTTP request");

    NPNetscapeFuncs browser = FakeBrowser::table();
    Comms comms(&browser, nullptr, nullptr);
    FakeBrowser::answer = NPERR_GENERIC_ERROR;
    EXPECT_FALSE(comms.send(webRequest("host")));
    FakeBrowser::answer = NPERR_NO_ERROR;
    EXPECT_EQ(comms.errorCode(), kErrorWebSend);
    EXPECT_FALSE(comms.flags() & kFlagBusy);
    // The result of the failed send has not been taken, and still the next send is accepted: only
    // an exchange under way blocks it.
    EXPECT_TRUE(comms.send(webRequest("host")));
}

TEST(HttpTransport, DisconnectGoesByDirectSocketAndAlwaysReportsType4)
{
    LoopbackPeer peer([](const std::vector<uint8_t>& request, std::vector<uint8_t>& reply) {
        std::string text(request.begin(), request.end());
        // The request is complete when the blank line has come and the announced number of body
        // bytes after it. Until then the handler asks for more, since the parsing below relies on
        // a full header.
        if (text.find("\r\n\r\n") == std::string::npos)
            return false;
        size_t end = text.find("\r\n\r\n");
        std::string header = text.substr(0, end);
        size_t lengthAt = header.rfind("Content-length: ");
        // The 16 skips the characters of "Content-length: ", and the 4 in the check below stands
        // for the blank line's CR LF CR LF.
        size_t length = std::stoul(header.substr(lengthAt + 16));
        if (text.size() < end + 4 + length)
            return false;
        // One byte is enough: a disconnect reports its own result type whatever the server
        // answers.
        reply = { 'H' };
        return true;
    });
    NPNetscapeFuncs browser = FakeBrowser::table();
    Comms comms(&browser, nullptr, nullptr);
    postTakenByTheBrowser(comms, "HTTP://127.0.0.1:" + std::to_string(peer.port()));
    SendRequest request = webRequest(("HTTP://127.0.0.1:" + std::to_string(peer.port())).c_str());
    request.type = kMessageDisconnect;
    // Cleared so that an address still empty after the send proves the browser was not asked.
    FakeBrowser::lastUrl.clear();
    EXPECT_TRUE(comms.send(request));
    EXPECT_EQ(FakeBrowser::lastUrl, "");
    ASSERT_TRUE(comms.takeResult());
    EXPECT_EQ(comms.result().type, kMessageDisconnectResult);
    std::vector<uint8_t> bytes = peer.lastRequest();
    std::string sent(bytes.begin(), bytes.end());
    // Searching backwards from position 0 can match only at the start, so this tests a prefix. The
    // Host line carries the address without the port.
    EXPECT_EQ(sent.rfind("POST /cgi/Run HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-type: vimox/uurequest\r\n", 0), 0u)
        << sent;
}

namespace {

// Steps a manual clock only while the communications thread sleeps in a
// socket wait, so that exactly the stepped time passes in its exchange.
class ClockDriver {
public:
    // Takes the current number of sleeps as already seen, so the driver must be created before the
    // send whose sleeps it is to follow.
    ClockDriver()
        : m_seen(socketPassiveSleeps())
    {
    }
    // Waits until the thread sleeps after what happened last, then steps.
    void step(DWORD milliseconds)
    {
        // The order of the three steps matters. The count is read while the thread is asleep and
        // before the clock moves; read afterwards, it could include the sleep that follows the
        // step, and the next wait would look for one that never comes.
        socketAwaitAsleep(m_seen);
        m_seen = socketPassiveSleeps();
        vxClockAdvance(milliseconds);
    }
    // Call before the peer sends something: the thread must wake for it.
    void expectWake() { m_seen = socketPassiveSleeps(); }
    // Waits until the thread has taken what happened last and sleeps again.
    void settle() { socketAwaitAsleep(m_seen); }

private:
    // Number of sleeps already accounted for; a wait is over only when the thread is in a later
    // one.
    uint64_t m_seen;
};

std::vector<uint8_t> bigEndian(uint32_t value)
{
    return { uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value) };
}

} // namespace

TEST(LocalExchange, SilentOrDrippingPeerEndsWithAReceiveErrorAtTheDeadline)
{
    // Silent: the length never comes (18). Dripping: the body stops coming
    // (8).
    struct Case {
        const char* name;
        int32_t timeout; // the communications time-out, milliseconds
        bool drip; // announces 64 MiB, then one byte a second
        DWORD deadline;
    };
    // The middle row shows that a time-out given in the request replaces the default of 60
    // seconds. The dripping row shows that bytes still arriving do not put the deadline off.
    const Case cases[] = {
        { "silent, no time-out set", kCommsTimeoutUnset, false, 60000 },
        { "silent, time-out of 20 s", 20000, false, 20000 },
        { "dripping", kCommsTimeoutUnset, true, 60000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vxClockSetManual(1000, 0);
        RawPeer peer;
        Comms comms(nullptr, nullptr, nullptr);
        SendRequest request = localRequest(peer.port());
        request.timeoutMilliseconds = c.timeout;
        ClockDriver clock;
        DWORD before = GetTickCount();
        ASSERT_TRUE(comms.send(request));
        std::vector<uint8_t> expected;
        std::string text = "lib," + std::to_string(peer.port());
        ASSERT_EQ(
            buildRequestFrame(expected, 5, false, text, request.payload, request.length, kErrorLocalSend), kErrorNone);
        // Once the whole request has been read, the thread has nothing left to do but wait for an
        // answer.
        ASSERT_EQ(peer.acceptAndRead(expected.size()), expected);

        DWORD passed = 0;
        if (c.drip) {
            // The count is taken before the write, as the thread may wake and sleep again before
            // the write returns. Settling afterwards makes sure the bytes were taken before the
            // clock moves on. The announced length is exactly the cap, which is still allowed.
            clock.expectWake();
            peer.write(bigEndian(kMaxResponseLength));
            clock.settle();
        }
        // Stops short of the deadline by one step: for 60000 the loop ends at 59000, the step of
        // 999 after it reaches 59999, and the last single millisecond must end the exchange.
        while (passed + 1000 < c.deadline) {
            clock.step(1000);
            passed += 1000;
            if (c.drip) {
                clock.expectWake();
                peer.write({ 'V' });
                clock.settle();
            }
        }
        clock.step(c.deadline - passed - 1);
        clock.settle();
        // Checked after settling, when the thread has seen the 999 ms and gone back to sleep; an
        // earlier look could miss an exchange that ended too soon.
        EXPECT_FALSE(comms.takeResult()) << "ended before the deadline";
        vxClockAdvance(1);
        ASSERT_TRUE(waitForEvent(comms));
        EXPECT_EQ(GetTickCount() - before, c.deadline);
        if (c.drip) {
            EXPECT_EQ(comms.errorCode(), kErrorWebRead);
            EXPECT_EQ(resultText(comms.result()), "Error reading the response from the WEB server");
        } else {
            EXPECT_EQ(comms.errorCode(), kErrorLocalReceive);
            EXPECT_EQ(resultText(comms.result()), "Error receiving from local server");
        }
        // What was announced is not what is held: the buffer grew only with
        // what came.
        EXPECT_LE(comms.responseCapacity(), size_t(64 * 1024));
        comms.stop();
        vxClockSetReal();
    }
}

TEST(LocalExchange, StopOfAStalledExchangeWaitsTenSecondsOfTheClockThenCutsIt)
{
    vxClockSetManual(1000, 0);
    RawPeer peer;
    Comms comms(nullptr, nullptr, nullptr);
    SendRequest request = localRequest(peer.port());
    ASSERT_TRUE(comms.send(request));
    ASSERT_FALSE(peer.acceptAndRead(23).empty());
    // The stop must find the thread asleep in its read, so that the time measured from here on is
    // only what the stop itself waits.
    socketAwaitAsleep(0);
    DWORD before = GetTickCount();
    comms.stop();
    EXPECT_EQ(GetTickCount() - before, 10000u);
    // An exchange cut by the stop leaves no result to take, unlike one cut by a cancel.
    EXPECT_FALSE(comms.takeResult());
    vxClockSetReal();
}

TEST(HttpTransport, DisconnectToAStalledServerEndsAfterFiveSecondsOfTheClock)
{
    vxClockSetManual(1000, 0);
    LoopbackPeer peer([](const std::vector<uint8_t>&, std::vector<uint8_t>&) { return false; });
    NPNetscapeFuncs browser = FakeBrowser::table();
    Comms comms(&browser, nullptr, nullptr);
    postTakenByTheBrowser(comms, "127.0.0.1:" + std::to_string(peer.port()));
    SendRequest request = webRequest(("127.0.0.1:" + std::to_string(peer.port())).c_str());
    request.type = kMessageDisconnect;
    DWORD before = GetTickCount();
    // A disconnect runs inside the send itself, so the time is measured around this call. It
    // returns true although no answer came, because the request did reach the server.
    EXPECT_TRUE(comms.send(request));
    EXPECT_EQ(GetTickCount() - before, kDisconnectMilliseconds);
    ASSERT_TRUE(comms.takeResult());
    EXPECT_EQ(comms.result().type, kMessageDisconnectResult);
    comms.stop();
    vxClockSetReal();
}

TEST(HttpTransport, TheExchangeDeadlineFollowsTheTimeOutAndIsShortForADisconnect)
{
    // Zero counts as not set, so both give 60 seconds. A disconnect has a short deadline of its
    // own, and a smaller time-out such as 2000 shortens it further.
    EXPECT_EQ(exchangeMilliseconds(kCommsTimeoutUnset, 5), 60000u);
    EXPECT_EQ(exchangeMilliseconds(0, 5), 60000u);
    EXPECT_EQ(exchangeMilliseconds(45000, 5), 45000u);
    EXPECT_EQ(exchangeMilliseconds(kCommsTimeoutUnset, kMessageDisconnect), kDisconnectMilliseconds);
    EXPECT_EQ(exchangeMilliseconds(2000, kMessageDisconnect), 2000u);
}

// The authority file goes into a folder that does not exist yet, as the
// test program's data folder does not when this test runs first in a fresh
// build: the peer must make it, or the client cannot read the authority it
// is told to trust and the trusted case fails before its handshake.
TEST(HttpTransport, DisconnectOfAnHttpsPageGoesOverTlsToACheckedServer)
{
    struct Case {
        const char* name;
        bool trusted; // the test authority is named by VIMOX_CA_FILE
        const char* addressInCertificate;
        bool delivered;
    };
    // Each of the two failing rows breaks one condition only: the authority is unknown, or the
    // certificate names another address. Either one must be enough to hold the request back.
    const Case cases[] = {
        { "trusted", true, "127.0.0.1", true },
        { "unknown authority", false, "127.0.0.1", false },
        { "certificate for another address", true, "127.0.0.2", false },
    };
    const char* data = std::getenv("VIMOX_DATA_DIR");
    // The process number keeps test programs that run at the same time out of each other's folder.
    const std::string folder = std::string(data ? data : "/tmp") + "/tls-peer-" + std::to_string(getpid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TlsPeer peer(folder, c.addressInCertificate);
        if (c.trusted)
            setenv("VIMOX_CA_FILE", peer.authorityFile().c_str(), 1);
        NPNetscapeFuncs browser = FakeBrowser::table();
        Comms comms(&browser, nullptr, nullptr);
        postTakenByTheBrowser(comms, "https://127.0.0.1:" + std::to_string(peer.port()));
        SendRequest request = webRequest(("https://127.0.0.1:" + std::to_string(peer.port())).c_str());
        request.type = kMessageDisconnect;
        FakeBrowser::lastUrl.clear();
        EXPECT_EQ(comms.send(request), c.delivered);
        // Removed as soon as the send returns, or the next row, which must run without a known
        // authority, would still find it.
        unsetenv("VIMOX_CA_FILE");
        EXPECT_EQ(FakeBrowser::lastUrl, "");
        ASSERT_TRUE(comms.takeResult());
        EXPECT_EQ(comms.result().type, kMessageDisconnectResult);
        // The peer's records are read only once it is done; read earlier, they might be
        // incomplete.
        peer.awaitDone();

        // What went over the wire began with a TLS handshake record.
        std::vector<uint8_t> raw = peer.rawStart();
        ASSERT_GE(raw.size(), 3u);
        EXPECT_EQ(raw[0], 0x16);
        EXPECT_EQ(raw[1], 0x03);
        std::string sent = peer.decrypted();
        if (!c.delivered) {
            // The handshake has begun even in these rows, because a client must speak first to see
            // the certificate. Refusing it there keeps the request from being sent.
            EXPECT_EQ(sent, "");
            continue;
        }
        std::vector<uint8_t> frame;
        ASSERT_EQ(buildRequestFrame(frame, kMessageDisconnect, true, "Srv", nullptr, 0, kErrorWebSend), kErrorNone);
        std::string base64;
        base64Encode(frame.data(), frame.size(), base64);
        EXPECT_EQ(sent,
            "POST /cgi/Run HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-type: vimox/uurequest\r\nContent-length: "
                + std::to_string(base64.size()) + "\r\n\r\n" + base64);
    }
    // Removes the folder only if it is empty, so it comes after the loop, when the last peer is
    // gone.
    rmdir(folder.c_str());
}

// A control download of an https page goes over the plug-in's own
// connection, whose certificate it checks: an unknown authority sends
// nothing, and a server that takes the request and stays silent ends the
// exchange at its deadline, however the handshake went.
TEST(HttpTransport, AControlDownloadOfAnHttpsPageGoesOnlyToACheckedServerAndEndsAtItsDeadline)
{
    const char* data = std::getenv("VIMOX_DATA_DIR");
    testsupport::TestAuthority authority(data ? data : "/tmp", "127.0.0.1");
    testsupport::SilentPeer silent;
    ASSERT_TRUE(silent.listening());
    testsupport::TlsRelay front(authority, silent.port());
    NPNetscapeFuncs browser = FakeBrowser::table();
    SendRequest request = webRequest(("https://127.0.0.1:" + std::to_string(front.port())).c_str());
    // A control download finishes on the communications thread, so the tests below wait for its
    // event, where a disconnect has its result as soon as the send returns.
    request.type = kMessageControlDownload;
    request.timeoutMilliseconds = 20000;

    {
        // Not trusted: refused in the handshake, before a byte of the post.
        Comms comms(&browser, nullptr, nullptr);
        FakeBrowser::lastUrl.clear();
        ASSERT_TRUE(comms.send(request));
        ASSERT_TRUE(waitForEvent(comms));
        EXPECT_EQ(comms.errorCode(), kErrorWebSend);
        EXPECT_FALSE(comms.result().checked);
        EXPECT_EQ(front.handshakes(), 0);
        EXPECT_EQ(FakeBrowser::lastUrl, "") << "never through the browser";
    }

    // Set only now, after the untrusted case, and before the send whose handshake needs the
    // authority.
    setenv("VIMOX_CA_FILE", authority.file().c_str(), 1);
    vxClockSetManual(1000, 0);
    Comms comms(&browser, nullptr, nullptr);
    ClockDriver clock;
    const DWORD before = GetTickCount();
    ASSERT_TRUE(comms.send(request));
    // The clock stands still through the handshake, which the front answers
    // in real time; from then on the server is silent.
    front.awaitHandshakes(1);
    DWORD passed = 0;
    // Nineteen steps of 1000 and one of 999 reach 19999 ms, where the exchange must still be
    // running; one more millisecond ends it.
    while (passed + 1000 < 20000) {
        clock.step(1000);
        passed += 1000;
    }
    clock.step(20000 - passed - 1);
    clock.settle();
    EXPECT_FALSE(comms.takeResult()) << "ended before the deadline";
    vxClockAdvance(1);
    ASSERT_TRUE(waitForEvent(comms));
    // The authority stays named until the exchange is over, because the handshake happens on
    // another thread after the send has returned.
    unsetenv("VIMOX_CA_FILE");
    EXPECT_EQ(GetTickCount() - before, 20000u);
    EXPECT_EQ(front.handshakes(), 1);
    // The post went out and only the answer is lacking, hence a read error; the refused handshake
    // above gave a send error.
    EXPECT_EQ(comms.errorCode(), kErrorWebRead);
    EXPECT_FALSE(comms.result().checked);
    comms.stop();
    vxClockSetReal();
}
