// Outgoing messages: Create, Send and their handles through the command
// host; the SMTP submission of our Simple MAPI library to a loopback peer.
#include "postwright_fixture.h"
#include "smtp_peer.h"

#include "mapi/mapi.h"

#include "codecs/maker_codecs.h"

#include "vx/win_module.h"

#include "testsupport/silent_peer.h"

#include <chrono>

namespace pwtest {
namespace {

// Each refused Create returns 103 and leaves the handle field at 0, so a caller can tell from the
// field alone that no message was begun.
TEST_F(PostwrightTest, CreateNeedsTypeAndSubject)
{
    ASSERT_EQ(logon(), 0);
    // The field starts at 0, so a handle found there later must have been stored by a Create that
    // succeeded.
    m_host.setField("mh", HostValue::ofNumber(0));
    EXPECT_EQ(call(11, { ref("mh"), text("IPM"), text(""), text("body") }), 103);
    EXPECT_EQ(m_host.field("mh")->asNumber(), 0);
    EXPECT_EQ(call(11, { ref("mh"), text(""), text("Hello"), text("body") }), 103);
    // Leaving out the body altogether gives the same 103 as an empty type or subject.
    EXPECT_EQ(call(11, { ref("mh"), text("IPM"), text("Hello") }), 103);
    EXPECT_EQ(m_host.field("mh")->asNumber(), 0);
    EXPECT_EQ(call(11, { ref("mh"), text("IPM"), text("Hello"), text("body") }), 0);
    // The number is kept aside because Send, called through the field reference, sets the field
    // back to 0, and the checks below still need the old handle.
    const double handle = m_host.field("mh")->asNumber();
    EXPECT_NE(handle, 0);
    // Without recipients Send reports the unknown recipient and still ends
    // the message.
    EXPECT_EQ(call(8, { ref("mh") }), 14);
    EXPECT_EQ(m_host.field("mh")->asNumber(), 0);
    // A handle whose message has ended, a zero and a number that was not handed out here all give
    // 17. A call with no argument at all is a parameter error instead, 103.
    EXPECT_EQ(call(8, { number(handle) }), 17);
    EXPECT_EQ(call(8, { number(0) }), 17);
    EXPECT_EQ(call(8, { number(12345) }), 17);
    EXPECT_EQ(call(8, {}), 103);
}

// The refusals are told apart by changing one argument at a time: 104 for a name that matches no
// field, 17 for a bad handle, 103 for too few arguments and 14 once the arguments themselves are
// accepted.
TEST_F(PostwrightTest, AddressAndEnclosuresCheckTheirFields)
{
    ASSERT_EQ(logon(), 0);
    m_host.setField("mh", HostValue::ofNumber(0));
    ASSERT_EQ(call(11, { ref("mh"), text("IPM"), text("Hello"), text("body") }), 0);
    const double handle = m_host.field("mh")->asNumber();
    HostValue list;
    ASSERT_TRUE(cmdhost::parseHostValue("list:name,kind", list));
    // The three fields are set before any call, so the 104 results below can come only from the
    // names that were not set, "nothing" and "none".
    m_host.setField("rcpts", list);
    m_host.setField("name", HostValue::ofText(""));
    m_host.setField("kind", HostValue::ofNumber(1));
    EXPECT_EQ(call(10, { number(handle), text("rcpts"), text("name"), text("nothing") }), 104);
    EXPECT_EQ(call(10, { number(handle), text("rcpts"), text("name"), text("kind") }), 14);
    // The field names are the ones that just gave 14. With nothing but the handle changed to 0,
    // the 17 must come from the handle.
    EXPECT_EQ(call(10, { number(0), text("rcpts"), text("name"), text("kind") }), 17);
    // Entry 9 needs one argument more than entry 10: the same four that entry 10 accepts are too
    // few here, and a fifth that names no field gives 104.
    EXPECT_EQ(call(9, { number(handle), text("rcpts"), text("name"), text("kind") }), 103);
    EXPECT_EQ(call(9, { number(handle), text("rcpts"), text("name"), text("kind"), text("none") }), 104);
    // The failed calls above have not ended the message. A lost message would give 17 here, while
    // 14 shows that Send still found it and missed its recipients.
    EXPECT_EQ(call(8, { number(handle) }), 14);
}

// Our Simple MAPI library called directly, as Postwright calls it.
class MapiLibrary {
public:
    // Resolves the four entry points by name. GetProcAddress gives null for a name that is not
    // exported, and the pointers may be called only while this object holds its module.
    MapiLibrary()
    {
        m_module = LoadLibraryA("MAPI32.DLL");
        logon = reinterpret_cast<LPMAPILOGON>(GetProcAddress(m_module, "MAPILogon"));
        logoff = reinterpret_cast<LPMAPILOGOFF>(GetProcAddress(m_module, "MAPILogoff"));
        sendMail = reinterpret_cast<LPMAPISENDMAIL>(GetProcAddress(m_module, "MAPISendMail"));
        freeBuffer = reinterpret_cast<LPMAPIFREEBUFFER>(GetProcAddress(m_module, "MAPIFreeBuffer"));
    }
    // Gives back the reference taken by the constructor. No pointer copied out of this object may
    // be called after that.
    ~MapiLibrary() { FreeLibrary(m_module); }
    LPMAPILOGON logon = nullptr;
    LPMAPILOGOFF logoff = nullptr;
    LPMAPISENDMAIL sendMail = nullptr;
    LPMAPIFREEBUFFER freeBuffer = nullptr;

private:
    HMODULE m_module = nullptr;
};

// Undoes the transfer encoding of one MIME part. The line breaks are taken out first, because the
// encoded text is split into lines and they are not part of the data.
std::string decodeBase64Lines(const std::string& text)
{
    std::string joined;
    for (char c : text)
        if (c != '\r' && c != '\n')
            joined += c;
    std::string out(maker::base64DecodedSize(joined.size()) + 1, '\0');
    // The decoder runs first, as the argument, and writes into the full-size buffer. The resize
    // then cuts the string to the length it returned, so no filler zeros remain to upset the
    // comparison with the original bytes.
    out.resize(maker::base64Decode(joined.data(), joined.size(), reinterpret_cast<uint8_t*>(out.data()), out.size()));
    return out;
}

// One message with two recipients and one file goes through a real socket. The envelope, the
// headers and the decoded parts are then compared with what was handed in.
TEST(MapiSendMail, SubmitsOneMimeMessageToTheRelay)
{
    testsmtp::SmtpPeer peer;
    writeProfile("relay", peer.port());
    const std::string enclosurePath = std::string(vxSettingsFolder()) + "/enclosure.bin";
    std::string enclosureBytes;
    // The cast keeps the low byte of i * 7. As 7 and 256 share no factor, 256 steps run through
    // every byte value, zero, CR and LF among them, and 3000 steps do so more than eleven times.
    for (int i = 0; i < 3000; ++i)
        enclosureBytes += static_cast<char>(i * 7);
    // The stream is a temporary that is destroyed at the end of this statement, so the file is
    // written out and closed before the library opens it.
    std::ofstream(enclosurePath, std::ios::binary) << enclosureBytes;

    MapiLibrary mapi;
    ASSERT_NE(mapi.sendMail, nullptr);
    LHANDLE session = 0;
    // The texts are arrays and not literals because the MAPI calls and structures take pointers to
    // non-const characters.
    char profile[] = "relay";
    ASSERT_EQ(mapi.logon(0, profile, nullptr, MAPI_NEW_SESSION, 0, &session), SUCCESS_SUCCESS);

    char subject[] = "Quarterly figures";
    // The text is chosen to suffer if it were sent as it is: a line with a lone dot would end the
    // SMTP data early, and the bare line feeds and trailing blanks could be changed on the way.
    // The decoded part must match it exactly.
    char body[] = "Here they are.\n.\nBye   ";
    char type[] = "IPM";
    char ann[] = "Ann Archer";
    char bob[] = "Bob";
    char bobAddress[] = "SMTP:bob@example.test";
    char path[256];
    std::snprintf(path, sizeof path, "%s", enclosurePath.c_str());
    char name[] = "figures.bin";
    // Ann comes without an address, so the library has to find it from her name. Bob brings his
    // own, with the SMTP: prefix that must be gone in the envelope and in the Cc header.
    MapiRecipDesc recipients[2]
        = { { 0, MAPI_TO, ann, nullptr, 0, nullptr }, { 0, MAPI_CC, bob, bobAddress, 0, nullptr } };
    // The third value is the position of the enclosure in the text. "Here they are." has 14
    // characters, so index 14 is the first line feed.
    MapiFileDesc files[1] = { { 0, 0, 14, path, name, nullptr } };
    MapiMessage message {};
    message.lpszSubject = subject;
    message.lpszNoteText = body;
    message.lpszMessageType = type;
    message.nRecipCount = 2;
    message.lpRecips = recipients;
    message.nFileCount = 1;
    message.lpFiles = files;
    ASSERT_EQ(mapi.sendMail(session, 0, &message, 0, 0), SUCCESS_SUCCESS);

    // The peer stores a message before it answers 250, so a submission that has succeeded is
    // already in this copy and no waiting is needed.
    const std::vector<testsmtp::Received> received = peer.messages();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].from, "<me@example.test>");
    // The envelope lists the To and the Cc recipient alike, in the order of the array.
    EXPECT_EQ(received[0].recipients, (std::vector<std::string> { "<ann@example.test>", "<bob@example.test>" }));
    const std::string& data = received[0].data;
    EXPECT_NE(data.find("\r\nSubject: Quarterly figures\r\n"), std::string::npos) << data;
    EXPECT_NE(data.find("To: \"Ann Archer\" <ann@example.test>\r\n"), std::string::npos) << data;
    EXPECT_NE(data.find("Cc: \"Bob\" <bob@example.test>\r\n"), std::string::npos) << data;
    EXPECT_NE(data.find("MIME-Version: 1.0\r\n"), std::string::npos);
    // The plain type "IPM" leaves no header of its own in the message.
    EXPECT_EQ(data.find("X-Message-Type"), std::string::npos);
    // The parts: the text, then the enclosure with its bytes.
    const size_t boundaryAt = data.find("boundary=\"");
    ASSERT_NE(boundaryAt, std::string::npos);
    // The 10 is the length of boundary=" with its quote. If that text starts at 100 and the
    // closing quote is at 113, the boundary is 113 - 100 - 10 = 3 characters, starting at 110.
    const std::string boundary = data.substr(boundaryAt + 10, data.find('"', boundaryAt + 10) - boundaryAt - 10);
    std::vector<std::string> parts;
    // The header that names the boundary does not match here, since there it is followed by a
    // quote and not by a line end.
    size_t at = data.find("--" + boundary + "\r\n");
    while (at != std::string::npos) {
        // The 4 covers the two dashes before the boundary and the CR LF after it, so the part
        // begins at its own first header.
        const size_t start = at + boundary.size() + 4;
        const size_t next = data.find("\r\n--" + boundary, start);
        ASSERT_NE(next, std::string::npos);
        // The CR LF in front of the next delimiter stays in the part. That does no harm, as
        // decodeBase64Lines drops line breaks.
        parts.push_back(data.substr(start, next + 2 - start));
        // A delimiter followed by CR LF opens another part. The closing one is followed by two
        // dashes instead, so it compares unequal and ends the loop.
        at = data.compare(next + 2, boundary.size() + 4, "--" + boundary + "\r\n") == 0 ? next + 2 : std::string::npos;
    }
    ASSERT_EQ(parts.size(), 2u);
    // The part's headers end at the first blank line, and the 4 skips the two line ends that form
    // it.
    EXPECT_EQ(decodeBase64Lines(parts[0].substr(parts[0].find("\r\n\r\n") + 4)), body);
    // The name is the one given in the file description, figures.bin, and not the enclosure.bin of
    // the path on disk.
    EXPECT_NE(parts[1].find("filename*=UTF-8''figures.bin"), std::string::npos);
    EXPECT_EQ(decodeBase64Lines(parts[1].substr(parts[1].find("\r\n\r\n") + 4)), enclosureBytes);
    // The 6 counts two dashes before the boundary, two after it and the final CR LF. Nothing may
    // follow the closing delimiter.
    EXPECT_EQ(data.substr(data.size() - boundary.size() - 6), "--" + boundary + "--\r\n");
    EXPECT_EQ(mapi.logoff(session, 0, 0, 0), SUCCESS_SUCCESS);
}

TEST(MapiSendMail, HeadersCannotBeInjected)
{
    testsmtp::SmtpPeer peer;
    writeProfile("relay2", peer.port());
    MapiLibrary mapi;
    LHANDLE session = 0;
    char profile[] = "relay2";
    ASSERT_EQ(mapi.logon(0, profile, nullptr, 0, 0, &session), SUCCESS_SUCCESS);
    // Copied as it is, this subject would start a header line of its own. The checks below
    // therefore look for the name right after a line end, since the same characters inside a line
    // would be harmless.
    char subject[] = "Hi\r\nBcc: eve@example.test";
    char body[] = "x";
    char name[] = "Ann\r\nX-Evil: 1";
    char goodAddress[] = "ann@example.test";
    MapiRecipDesc good { 0, MAPI_TO, name, goodAddress, 0, nullptr };
    MapiMessage message {};
    message.lpszSubject = subject;
    message.lpszNoteText = body;
    message.nRecipCount = 1;
    message.lpRecips = &good;
    // Addresses with a line break, a blank or brackets are refused and
    // nothing is sent.
    const char* badAddresses[]
        = { "ann@example.test\r\nRCPT TO:<eve@x>", "a b@example.test", "<ann@example.test>", "no-at-sign", "SMTP:" };
    // The last entry is a bare prefix, which leaves no address once it is taken off.
    for (const char* bad : badAddresses) {
        // The copy gives the recipient a writable buffer, and it lives until the end of the round,
        // past the call that reads it.
        std::string copy = bad;
        MapiRecipDesc recipient { 0, MAPI_TO, name, copy.data(), 0, nullptr };
        message.lpRecips = &recipient;
        EXPECT_NE(mapi.sendMail(session, 0, &message, 0, 0), SUCCESS_SUCCESS) << bad;
    }
    // This is checked before the good message is sent, so anything found here could come only from
    // a refused address.
    EXPECT_TRUE(peer.messages().empty());
    // After the loop the pointer still refers to a recipient that no longer exists, so it has to
    // be set again before the next send.
    message.lpRecips = &good;
    ASSERT_EQ(mapi.sendMail(session, 0, &message, 0, 0), SUCCESS_SUCCESS);
    const std::vector<testsmtp::Received> received = peer.messages();
    ASSERT_EQ(received.size(), 1u);
    const std::string& data = received[0].data;
    EXPECT_EQ(data.find("\r\nBcc:"), std::string::npos) << data;
    EXPECT_EQ(data.find("\r\nX-Evil"), std::string::npos) << data;
    // The line break makes the library write the whole subject as a base64 encoded word, which
    // keeps it on one header line.
    EXPECT_NE(data.find("Subject: =?UTF-8?B?"), std::string::npos) << data;
    // The Bcc text inside the subject must not have added a recipient to the envelope either.
    EXPECT_EQ(received[0].recipients, std::vector<std::string> { "<ann@example.test>" });
    EXPECT_EQ(mapi.logoff(session, 0, 0, 0), SUCCESS_SUCCESS);
    // The session number is dead after the logoff, although the message and its recipient are
    // still the ones that were accepted above.
    EXPECT_EQ(mapi.sendMail(session, 0, &message, 0, 0), MAPI_E_INVALID_SESSION);
    // Only what the library handed out is freed.
    int notOurs = 0;
    // A pointer to a local variable is refused with a failure code, while null counts as nothing
    // to free and succeeds.
    EXPECT_EQ(mapi.freeBuffer(&notOurs), MAPI_E_FAILURE);
    EXPECT_EQ(mapi.freeBuffer(nullptr), SUCCESS_SUCCESS);
}

// A relay that takes the connection and never says a word: the profile's
// time-out (here 200 ms) ends the whole exchange with a network failure.
TEST(MapiSendMail, ASilentRelayEndsAtTheProfilesTimeOut)
{
    const testsupport::SilentPeer relay;
    ASSERT_TRUE(relay.listening());
    writeProfile("silent", relay.port());
    // The line is appended to what writeProfile wrote, so the test relies on the later timeout_ms
    // taking effect.
    std::ofstream(profileFolder("silent") + "/profile", std::ios::app) << "timeout_ms=200\n";

    MapiLibrary mapi;
    LHANDLE session = 0;
    char profile[] = "silent";
    ASSERT_EQ(mapi.logon(0, profile, nullptr, 0, 0, &session), SUCCESS_SUCCESS);
    char subject[] = "Hi";
    char body[] = "x";
    char name[] = "Ann";
    char to[] = "ann@example.test";
    MapiRecipDesc recipient { 0, MAPI_TO, name, to, 0, nullptr };
    MapiMessage message {};
    message.lpszSubject = subject;
    message.lpszNoteText = body;
    message.nRecipCount = 1;
    message.lpRecips = &recipient;
    // The limit of 10 s checked below lies far above the 200 ms set here and well under the
    // earlier 20 s. A slow machine still passes, but the old time-out would not.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(mapi.sendMail(session, 0, &message, 0, 0), MAPI_E_NETWORK_FAILURE);
    // Not the 20 s the profile said before.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(mapi.logoff(session, 0, 0, 0), SUCCESS_SUCCESS);
}

// The logon's name and password log in to a submission server over
// STARTTLS, the certificate checked; a password never goes in the clear
// unless the profile allows it.
TEST(MapiSendMail, LogsInOverStartTlsOnly)
{
    // Each row sets up one peer, one profile and one password, and gives the result of the send
    // together with the logins the peer must have seen.
    const struct Case {
        const char* label;
        bool startTls;
        bool authInClear; // the server offers AUTH without TLS
        bool profileAllowsClear;
        // When false, the client is not told of the peer's fresh authority, so the handshake must
        // fail before any password is sent.
        bool trustAuthority;
        // An empty text is handed to the logon as a null password.
        const char* password;
        MAPI_ULONG result;
        int logins; // AUTH commands the server saw
        // Compared for each recorded login, so it has no effect in rows that expect none.
        bool loginOverTls;
    } cases[] = {
        { "STARTTLS then AUTH", true, false, false, true, "secret", SUCCESS_SUCCESS, 1, true },
        { "wrong password", true, false, false, true, "wrong", MAPI_E_LOGIN_FAILURE, 1, true },
        { "untrusted certificate", true, false, false, false, "secret", MAPI_E_NETWORK_FAILURE, 0, false },
        { "no STARTTLS, no login in the clear", false, true, false, true, "secret", MAPI_E_NETWORK_FAILURE, 0, false },
        { "no STARTTLS, the profile allows it", false, true, true, true, "secret", SUCCESS_SUCCESS, 1, false },
        { "no password, no login", true, false, false, true, "", MAPI_E_NETWORK_FAILURE, 0, false },
    };
    MapiLibrary mapi;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        testsmtp::Options options;
        options.startTls = test.startTls;
        options.authInClear = test.authInClear;
        options.user = "submit";
        options.password = "secret";
        options.folder = std::string(vxDataFolder()) + "/authority";
        // Each round has a new peer with empty records and a port of its own, so the profile is
        // written again every time.
        testsmtp::SmtpPeer peer(options);
        writeProfile("submit", peer.port());
        if (test.profileAllowsClear)
            std::ofstream(profileFolder("submit") + "/profile", std::ios::app) << "smtp_auth_without_tls=1\n";
        if (test.trustAuthority)
            setenv("VIMOX_CA_FILE", peer.authorityFile().c_str(), 1);
        LHANDLE session = 0;
        char profile[] = "submit";
        std::string password = test.password;
        // The logon succeeds even with the wrong password or none. The name and password are put
        // to the test only when a message is sent.
        ASSERT_EQ(
            mapi.logon(0, profile, password.empty() ? nullptr : password.data(), 0, 0, &session), SUCCESS_SUCCESS);
        char subject[] = "Hi";
        char body[] = "x";
        char address[] = "ann@example.test";
        char name[] = "Ann";
        MapiRecipDesc recipient { 0, MAPI_TO, name, address, 0, nullptr };
        MapiMessage message {};
        message.lpszSubject = subject;
        message.lpszNoteText = body;
        message.nRecipCount = 1;
        message.lpRecips = &recipient;
        EXPECT_EQ(mapi.sendMail(session, 0, &message, 0, 0), test.result);
        // The environment outlives the round. A path left here would name a file that the peer
        // removes when it is destroyed, and it would reach the row that must run without it.
        unsetenv("VIMOX_CA_FILE");
        EXPECT_EQ(mapi.logoff(session, 0, 0, 0), SUCCESS_SUCCESS);

        const std::vector<testsmtp::AuthAttempt> logins = peer.authAttempts();
        // The peer records an attempt before it judges it, so the wrong password counts as one
        // login too.
        ASSERT_EQ(logins.size(), static_cast<size_t>(test.logins));
        for (const testsmtp::AuthAttempt& login : logins) {
            EXPECT_EQ(login.overTls, test.loginOverTls);
            // The peer offers both mechanisms, and the client is free to choose.
            EXPECT_TRUE(login.mechanism == "PLAIN" || login.mechanism == "LOGIN") << login.mechanism;
            EXPECT_EQ(login.user, "submit");
            EXPECT_EQ(login.password, test.password);
        }
        EXPECT_EQ(peer.messages().size(), test.result == SUCCESS_SUCCESS ? 1u : 0u);
    }
}

} // namespace
} // namespace pwtest

// A client that writes its verbs in lower case, as SMTP allows: the peer
// answers each as it answers the upper-case verb and keeps the message.
TEST(SmtpPeerVerbs, AreTakenInAnyCase)
{
    testsmtp::SmtpPeer peer;
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(peer.port()));
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // One read may bring half a reply or more than one, so whatever is left over stays here for
    // the next call.
    std::string pending;
    // The code of the next reply's last line.
    const auto reply = [&]() {
        for (;;) {
            const size_t end = pending.find("\r\n");
            if (end != std::string::npos) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 2);
                // A dash after the code marks a line with more to follow. For EHLO the peer sends
                // "250-peer" and then "250 SIZE 8000000", and the code is taken from the second.
                if (line.size() >= 4 && line[3] == '-')
                    continue;
                return line.substr(0, 3);
            }
            char buffer[512];
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            // A closed or broken connection gives a word that equals no reply code, so the
            // comparison fails instead of the loop going on.
            if (got <= 0)
                return std::string("closed");
            pending.append(buffer, static_cast<size_t>(got));
        }
    };
    // True only when the socket took all the bytes. MSG_NOSIGNAL turns a write to a closed
    // connection into an error, where SIGPIPE would end the test program.
    const auto send = [&](const std::string& line) {
        const std::string bytes = line + "\r\n";
        return ::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    };
    // The greeting comes unasked and has to be read first, or each later reply would be matched
    // with the wrong line.
    EXPECT_EQ(reply(), "220");
    const struct {
        const char* line;
        const char* code;
    } exchange[] = {
        { "ehlo client", "250" },
        { "Mail From:<ann@example.test>", "250" },
        { "rcpt to:<bo@example.test>", "250" },
        { "data", "354" },
        { "Subject: tea\r\n\r\nAt four.\r\n.", "250" },
        { "noop", "250" },
        { "rSeT", "250" },
        { "quit", "221" },
    };
    // The message text goes out as one step: its last line is the lone dot, to which send adds the
    // line end, so the peer answers once for all of it.
    for (const auto& step : exchange) {
        ASSERT_TRUE(send(step.line)) << step.line;
        EXPECT_EQ(reply(), step.code) << step.line;
    }
    ::close(client);
    const std::vector<testsmtp::Received> received = peer.messages();
    // The noop and the reset came after the message was accepted, and neither may take it away
    // again.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].from, "<ann@example.test>");
    EXPECT_EQ(received[0].recipients, std::vector<std::string> { "<bo@example.test>" });
}
