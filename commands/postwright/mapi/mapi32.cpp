// Our Simple MAPI library (mapi32.so): profiles in folders under the
// settings folder, an address book, sending over SMTP with libcurl.
//
// A profile named P is the folder <settings>/mail/P holding:
//   profile       lines "key=value": from (the sender's address), smtp_host,
//                 smtp_port, timeout_ms (the whole SMTP exchange),
//                 smtp_auth_without_tls (1 lets the login go to a server
//                 that offers no STARTTLS)
//   addressbook   lines "name<TAB>address"
//   Maildir/      tmp, new and cur (received mail)
//
// Submission upgrades to TLS with STARTTLS whenever the server offers it,
// the server's certificate checked against the system's authorities and
// the PEM file that VIMOX_CA_FILE names. When MAPILogon was given a
// password, the logon's name and password log in (AUTH, the mechanism
// chosen from what the server offers) over TLS only, unless the profile
// allows a login without it. The password lives in memory for the session
// and is wiped at logoff; it is never written anywhere.

#include "maildir_store.h"
#include "mapi.h"
#include "message_reader.h"
#include "mime_writer.h"

#include "vx/data_folder.h"
#include "vx/export.h"
#include "vx/win_time.h"

#include <curl/curl.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#define MAPI_ENTRY VX_EXTERN_C VX_EXPORT

namespace {

// A text whose bytes are overwritten before its memory is given back.
class WipedText {
public:
    WipedText() = default;
    explicit WipedText(std::string text)
        : m_text(std::move(text))
    {
    }
    WipedText(const WipedText& other)
        : m_text(other.m_text)
    {
    }
    WipedText& operator=(const WipedText& other)
    {
        if (this != &other) {
            wipe();
            m_text = other.m_text;
        }
        return *this;
    }
    ~WipedText() { wipe(); }
    const std::string& text() const { return m_text; }
    bool empty() const { return m_text.empty(); }

private:
    void wipe()
    {
        volatile char* bytes = m_text.data();
        for (size_t index = 0; index < m_text.size(); ++index)
            bytes[index] = 0;
        m_text.clear();
    }
    std::string m_text;
};

struct Profile {
    std::string folder;
    std::string from;
    std::string smtpHost = "127.0.0.1";
    long smtpPort = 25;
    long timeoutMs = 30000;
    bool authWithoutTls = false;
    // The logon's name and password, for the SMTP login.
    std::string user;
    WipedText password;
};

std::mutex g_lock;
std::map<LHANDLE, Profile> g_sessions;
LHANDLE g_nextSession = 1;
// Every buffer handed out, with what releases it.
std::map<void*, std::function<void()>> g_buffers;
MAPI_FLAGS g_lastLogonFlags = 0;

// The answers of the dialogs this library would show (logon, address,
// send), in order; a dialog without an answer confirms what it was given.
struct DialogAnswer {
    MAPI_ULONG result; // 0 confirm, 1 cancel
    std::string text; // logon: a profile; address: "name<TAB>address" lines
};
std::deque<DialogAnswer> g_answers;

bool nextAnswer(DialogAnswer& answer)
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_answers.empty())
        return false;
    answer = g_answers.front();
    g_answers.pop_front();
    return true;
}

// A buffer handed to the caller, to be released with MAPIFreeBuffer.
void* allocateBuffer(size_t bytes)
{
    void* block = std::calloc(1, bytes == 0 ? 1 : bytes);
    if (block != nullptr) {
        std::lock_guard<std::mutex> guard(g_lock);
        g_buffers[block] = [block] { std::free(block); };
    }
    return block;
}

bool validProfileName(const std::string& name)
{
    if (name.empty() || name.size() > 64 || name[0] == '.')
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
            || c == '.' || c == ' ';
    });
}

std::string trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool loadProfile(const std::string& name, Profile& profile)
{
    if (!validProfileName(name))
        return false;
    profile.folder = std::string(vxSettingsFolder()) + "/mail/" + name;
    struct stat info { };
    if (stat(profile.folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    std::ifstream file(profile.folder + "/profile");
    std::string line;
    int lines = 0;
    while (lines++ < 200 && std::getline(file, line)) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = trim(line.substr(0, equals));
        const std::string value = trim(line.substr(equals + 1));
        if (key == "from")
            profile.from = value;
        else if (key == "smtp_host")
            profile.smtpHost = value;
        else if (key == "smtp_port")
            profile.smtpPort = std::strtol(value.c_str(), nullptr, 10);
        else if (key == "timeout_ms")
            profile.timeoutMs = std::clamp(std::strtol(value.c_str(), nullptr, 10), 100L, 600000L);
        else if (key == "smtp_auth_without_tls")
            profile.authWithoutTls = value == "1";
    }
    return true;
}

bool sessionProfile(LHANDLE session, Profile& profile)
{
    std::lock_guard<std::mutex> guard(g_lock);
    auto found = g_sessions.find(session);
    if (found == g_sessions.end())
        return false;
    profile = found->second;
    return true;
}

struct BookEntry {
    std::string name;
    std::string address;
};

std::vector<BookEntry> readAddressBook(const Profile& profile)
{
    std::vector<BookEntry> entries;
    std::ifstream file(profile.folder + "/addressbook");
    std::string line;
    while (entries.size() < 10000 && std::getline(file, line)) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        entries.push_back({ trim(line.substr(0, tab)), trim(line.substr(tab + 1)) });
    }
    return entries;
}

bool equalNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// The address book entry of a name: an exact name (case ignored) wins,
// else a unique entry whose name begins with it. 14 none, 21 several.
MAPI_ULONG lookUp(const Profile& profile, const std::string& name, BookEntry& found)
{
    const std::vector<BookEntry> book = readAddressBook(profile);
    for (const BookEntry& entry : book)
        if (equalNoCase(entry.name, name)) {
            found = entry;
            return SUCCESS_SUCCESS;
        }
    int matches = 0;
    for (const BookEntry& entry : book)
        if (entry.name.size() > name.size() && equalNoCase(entry.name.substr(0, name.size()), name)) {
            found = entry;
            ++matches;
        }
    if (matches == 1)
        return SUCCESS_SUCCESS;
    return matches == 0 ? MAPI_E_UNKNOWN_RECIPIENT : MAPI_E_AMBIGUOUS_RECIPIENT;
}

std::string textOf(const char* text)
{
    return text == nullptr ? std::string() : std::string(text, strnlen(text, 65536));
}

// The SMTP address of a recipient: its address (an "SMTP:" prefix dropped),
// else the address book's, else the name itself when it looks like one.
MAPI_ULONG recipientAddress(const Profile& profile, const MapiRecipDesc& recipient, std::string& address)
{
    address = textOf(recipient.lpszAddress);
    if (address.size() > 5 && equalNoCase(address.substr(0, 5), "SMTP:"))
        address = address.substr(5);
    if (address.empty()) {
        const std::string name = textOf(recipient.lpszName);
        BookEntry entry;
        if (lookUp(profile, name, entry) == SUCCESS_SUCCESS)
            address = entry.address;
        else if (name.find('@') != std::string::npos)
            address = name;
        else
            return MAPI_E_UNKNOWN_RECIPIENT;
    }
    return mime::validAddress(address) ? SUCCESS_SUCCESS : MAPI_E_INVALID_RECIPS;
}

struct Upload {
    const std::string* data;
    size_t offset = 0;
};

size_t readUpload(char* buffer, size_t size, size_t count, void* context)
{
    auto* upload = static_cast<Upload*>(context);
    const size_t left = upload->data->size() - upload->offset;
    const size_t take = std::min(left, size * count);
    std::memcpy(buffer, upload->data->data() + upload->offset, take);
    upload->offset += take;
    return take;
}

enum class Login {
    None, // no AUTH; STARTTLS when offered
    OverTlsOnly, // STARTTLS required, then AUTH
    EvenInClear, // STARTTLS when offered, then AUTH either way
};

CURLcode perform(const Profile& profile, Login login, const std::string& from,
    const std::vector<std::string>& recipients, const std::string& message)
{
    CURL* curl = curl_easy_init();
    if (curl == nullptr)
        return CURLE_OUT_OF_MEMORY;
    const std::string url = "smtp://" + profile.smtpHost + ":" + std::to_string(profile.smtpPort);
    const std::string mailFrom = "<" + from + ">";
    curl_slist* rcpt = nullptr;
    for (const std::string& address : recipients)
        rcpt = curl_slist_append(rcpt, ("<" + address + ">").c_str());
    Upload upload { &message };
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, mailFrom.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, std::min(profile.timeoutMs, 10000L));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, profile.timeoutMs);
    curl_easy_setopt(curl, CURLOPT_USE_SSL, login == Login::OverTlsOnly ? CURLUSESSL_ALL : CURLUSESSL_TRY);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    const char* extraAuthorities = std::getenv("VIMOX_CA_FILE");
    if (extraAuthorities != nullptr && extraAuthorities[0] != '\0') {
        // The file replaces the default bundle; the system's folder of
        // authorities stays trusted beside it.
        curl_easy_setopt(curl, CURLOPT_CAINFO, extraAuthorities);
        curl_easy_setopt(curl, CURLOPT_CAPATH, "/etc/ssl/certs");
    }
    if (login != Login::None) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, profile.user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, profile.password.text().c_str());
    }
    const CURLcode result = curl_easy_perform(curl);
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(curl);
    return result;
}

MAPI_ULONG submit(const Profile& profile, const std::string& from, const std::vector<std::string>& recipients,
    const std::string& message)
{
    CURLcode result;
    if (profile.password.empty() || profile.user.empty()) {
        result = perform(profile, Login::None, from, recipients, message);
    } else if (profile.authWithoutTls) {
        result = perform(profile, Login::EvenInClear, from, recipients, message);
    } else {
        // The login goes over TLS only. A server that offers no STARTTLS is
        // tried once more without a login: a relay that takes mail without
        // one still gets it, one that wants a login refuses it, and the
        // password never crosses in the clear.
        result = perform(profile, Login::OverTlsOnly, from, recipients, message);
        if (result == CURLE_USE_SSL_FAILED)
            result = perform(profile, Login::None, from, recipients, message);
    }
    switch (result) {
    case CURLE_OK:
        return SUCCESS_SUCCESS;
    case CURLE_OUT_OF_MEMORY:
        return MAPI_E_INSUFFICIENT_MEMORY;
    case CURLE_LOGIN_DENIED:
        return MAPI_E_LOGIN_FAILURE;
    default:
        return MAPI_E_NETWORK_FAILURE;
    }
}

} // namespace

MAPI_ENTRY MAPI_ULONG MAPILogon(
    uintptr_t, char* profileName, char* password, MAPI_FLAGS flags, MAPI_ULONG, LPLHANDLE session)
{
    try {
        if (session == nullptr)
            return MAPI_E_FAILURE;
        *session = 0;
        {
            std::lock_guard<std::mutex> guard(g_lock);
            g_lastLogonFlags = flags;
        }
        std::string name = profileName == nullptr ? std::string("default") : textOf(profileName);
        DialogAnswer answer;
        if ((flags & MAPI_LOGON_UI) != 0 && nextAnswer(answer)) {
            if (answer.result != 0)
                return MAPI_USER_ABORT;
            if (!answer.text.empty())
                name = answer.text;
        }
        Profile profile;
        if (!loadProfile(name, profile))
            return MAPI_E_LOGIN_FAILURE;
        profile.user = name;
        profile.password = WipedText(textOf(password));
        std::lock_guard<std::mutex> guard(g_lock);
        const LHANDLE id = g_nextSession++;
        g_sessions[id] = profile;
        *session = id;
        return SUCCESS_SUCCESS;
    } catch (...) {
        // Nothing leaves the MAPI entry; a throw here (out of memory) answers MAPI_E_INSUFFICIENT_MEMORY.
        return MAPI_E_INSUFFICIENT_MEMORY;
    }
}

MAPI_ENTRY MAPI_ULONG MAPILogoff(LHANDLE session, uintptr_t, MAPI_FLAGS, MAPI_ULONG)
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_sessions.erase(session) ? SUCCESS_SUCCESS : MAPI_E_INVALID_SESSION;
}

MAPI_ENTRY MAPI_ULONG MAPIFreeBuffer(void* buffer)
{
    if (buffer == nullptr)
        return SUCCESS_SUCCESS;
    std::function<void()> release;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        // Only what this library handed out is freed.
        auto found = g_buffers.find(buffer);
        if (found == g_buffers.end())
            return MAPI_E_FAILURE;
        release = std::move(found->second);
        g_buffers.erase(found);
    }
    release();
    return SUCCESS_SUCCESS;
}

MAPI_ENTRY MAPI_ULONG MAPIResolveName(
    LHANDLE session, uintptr_t, char* name, MAPI_FLAGS, MAPI_ULONG, MapiRecipDesc** recipient)
{
    try {
        if (recipient == nullptr)
            return MAPI_E_FAILURE;
        *recipient = nullptr;
        Profile profile;
        if (!sessionProfile(session, profile))
            return MAPI_E_INVALID_SESSION;
        const std::string wanted = textOf(name);
        if (wanted.empty())
            return MAPI_E_UNKNOWN_RECIPIENT;
        BookEntry entry;
        const MAPI_ULONG result = lookUp(profile, wanted, entry);
        if (result != SUCCESS_SUCCESS)
            return result;
        const std::string address = "SMTP:" + entry.address;
        // One buffer: the record, then the name and the address.
        const size_t bytes = sizeof(MapiRecipDesc) + entry.name.size() + 1 + address.size() + 1;
        auto* block = static_cast<char*>(allocateBuffer(bytes));
        if (block == nullptr)
            return MAPI_E_INSUFFICIENT_MEMORY;
        auto* record = reinterpret_cast<MapiRecipDesc*>(block);
        char* text = block + sizeof(MapiRecipDesc);
        std::memcpy(text, entry.name.c_str(), entry.name.size() + 1);
        record->lpszName = text;
        text += entry.name.size() + 1;
        std::memcpy(text, address.c_str(), address.size() + 1);
        record->lpszAddress = text;
        record->ulRecipClass = MAPI_TO;
        *recipient = record;
        return SUCCESS_SUCCESS;
    } catch (...) {
        // Nothing leaves the MAPI entry; a throw here (out of memory) answers MAPI_E_INSUFFICIENT_MEMORY.
        return MAPI_E_INSUFFICIENT_MEMORY;
    }
}

MAPI_ENTRY MAPI_ULONG MAPISendMail(LHANDLE session, uintptr_t, MapiMessage* message, MAPI_FLAGS flags, MAPI_ULONG)
{
    try {
        Profile profile;
        if (!sessionProfile(session, profile))
            return MAPI_E_INVALID_SESSION;
        if (message == nullptr)
            return MAPI_E_FAILURE;
        DialogAnswer answer;
        if ((flags & MAPI_DIALOG) != 0 && nextAnswer(answer) && answer.result != 0)
            return MAPI_USER_ABORT;
        if (message->nRecipCount == 0 || message->lpRecips == nullptr)
            return MAPI_E_UNKNOWN_RECIPIENT;
        if (!mime::validAddress(profile.from))
            return MAPI_E_FAILURE;
        mime::Message out;
        out.from = profile.from;
        out.subject = textOf(message->lpszSubject);
        out.body = textOf(message->lpszNoteText);
        out.messageType = textOf(message->lpszMessageType);
        out.receipt = (message->flFlags & MAPI_RECEIPT_REQUESTED) != 0;
        std::vector<std::string> envelope;
        for (MAPI_ULONG i = 0; i < message->nRecipCount; ++i) {
            const MapiRecipDesc& recipient = message->lpRecips[i];
            if (recipient.ulRecipClass < MAPI_TO || recipient.ulRecipClass > MAPI_BCC)
                return MAPI_E_BAD_RECIPTYPE;
            std::string address;
            const MAPI_ULONG result = recipientAddress(profile, recipient, address);
            if (result != SUCCESS_SUCCESS)
                return result;
            envelope.push_back(address);
            if (recipient.ulRecipClass != MAPI_BCC)
                out.recipients.push_back({ textOf(recipient.lpszName), address, recipient.ulRecipClass == MAPI_CC });
        }
        for (MAPI_ULONG i = 0; i < message->nFileCount && message->lpFiles != nullptr; ++i) {
            const MapiFileDesc& file = message->lpFiles[i];
            mime::Enclosure enclosure;
            if (!mime::readEnclosure(textOf(file.lpszPathName), enclosure.bytes))
                return MAPI_E_ATTACHMENT_NOT_FOUND;
            enclosure.name = textOf(file.lpszFileName);
            if (enclosure.name.empty()) {
                const std::string path = textOf(file.lpszPathName);
                enclosure.name = path.substr(path.find_last_of('/') + 1);
            }
            out.enclosures.push_back(std::move(enclosure));
        }
        return submit(profile, profile.from, envelope, mime::compose(out));
    } catch (...) {
        // Nothing leaves the MAPI entry; a throw here (out of memory) answers MAPI_E_INSUFFICIENT_MEMORY.
        return MAPI_E_INSUFFICIENT_MEMORY;
    }
}

MAPI_ENTRY MAPI_ULONG MAPISendDocuments(uintptr_t, char*, char*, char*, MAPI_ULONG)
{
    return MAPI_E_NOT_SUPPORTED;
}

namespace {

// An empty wanted type selects the interpersonal messages: the class "IPM"
// and every class below it ("IPM.Note", "IPM.Note.Other"). Message classes
// ignore case.
bool typeMatches(const std::string& type, const std::string& wanted)
{
    if (!wanted.empty())
        return type == wanted;
    return equalNoCase(type, "IPM") || (type.size() > 4 && equalNoCase(type.substr(0, 4), "IPM."));
}

} // namespace

MAPI_ENTRY MAPI_ULONG MAPIFindNext(
    LHANDLE session, uintptr_t, char* messageType, char* seed, MAPI_FLAGS, MAPI_ULONG, char* messageId)
{
    try {
        if (messageId == nullptr)
            return MAPI_E_FAILURE;
        messageId[0] = '\0';
        Profile profile;
        if (!sessionProfile(session, profile))
            return MAPI_E_INVALID_SESSION;
        const std::string wanted = textOf(messageType);
        const std::string after = textOf(seed);
        const std::vector<maildir::Entry> entries = maildir::list(profile.folder);
        size_t index = 0;
        if (!after.empty()) {
            while (index < entries.size() && entries[index].id != after)
                ++index;
            if (index == entries.size())
                return MAPI_E_INVALID_MESSAGE;
            ++index;
        }
        for (; index < entries.size(); ++index) {
            std::string bytes;
            if (!maildir::readBytes(entries[index].path, size_t { 256 } * 1024, bytes))
                continue;
            if (!typeMatches(mailread::messageTypeOf(bytes), wanted))
                continue;
            // Ids are at most 200 characters; the caller's buffer holds 256.
            std::memcpy(messageId, entries[index].id.c_str(), entries[index].id.size() + 1);
            return SUCCESS_SUCCESS;
        }
        return MAPI_E_NO_MESSAGES;
    } catch (...) {
        // Nothing leaves the MAPI entry; a throw here (out of memory) answers MAPI_E_INSUFFICIENT_MEMORY.
        return MAPI_E_INSUFFICIENT_MEMORY;
    }
}

namespace {

// A read message and everything it points to, released as one buffer.
struct ReadBuffer {
    MapiMessage message {};
    MapiRecipDesc originator {};
    std::vector<MapiRecipDesc> recipients;
    std::vector<MapiFileDesc> files;
    std::deque<std::string> texts;
    std::string folder; // the private folder of the enclosure files
    std::vector<std::string> paths;

    char* keep(const std::string& text)
    {
        texts.push_back(text);
        return texts.back().data();
    }
    ~ReadBuffer()
    {
        for (const std::string& path : paths)
            unlink(path.c_str());
        if (!folder.empty())
            rmdir(folder.c_str());
    }
};

// "yyyy/mm/dd hh:mm" of a file time, in the platform's local time.
std::string localDateText(const timespec& time)
{
    // File times count 100 ns from 1601; the Unix epoch is 11644473600 s later.
    const uint64_t ticks = (static_cast<uint64_t>(time.tv_sec) + 11644473600ull) * 10000000ull
        + static_cast<uint64_t>(time.tv_nsec) / 100;
    const FILETIME utc { static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32) };
    FILETIME local {};
    SYSTEMTIME fields {};
    if (time.tv_sec < 0 || !FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &fields))
        return {};
    char text[32];
    std::snprintf(text, sizeof text, "%04u/%02u/%02u %02u:%02u", fields.wYear % 10000u, fields.wMonth, fields.wDay,
        fields.wHour, fields.wMinute);
    return text;
}

std::string temporaryRoot()
{
    const char* root = std::getenv("TMPDIR");
    return root != nullptr && root[0] == '/' ? root : "/tmp";
}

bool writeFile(const std::string& path, const std::string& bytes, const timespec times[2])
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0) {
            close(fd);
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    futimens(fd, times);
    return close(fd) == 0;
}

} // namespace

MAPI_ENTRY MAPI_ULONG MAPIReadMail(
    LHANDLE session, uintptr_t, char* messageId, MAPI_FLAGS flags, MAPI_ULONG, MapiMessage** message)
{
    try {
        if (message == nullptr)
            return MAPI_E_FAILURE;
        *message = nullptr;
        Profile profile;
        if (!sessionProfile(session, profile))
            return MAPI_E_INVALID_SESSION;
        maildir::Entry entry;
        if (!maildir::find(profile.folder, textOf(messageId), entry))
            return MAPI_E_INVALID_MESSAGE;
        std::string bytes;
        if (!maildir::readBytes(entry.path, mailread::kMaxMessageBytes, bytes))
            return MAPI_E_INVALID_MESSAGE;
        const bool envelopeOnly = (flags & MAPI_ENVELOPE_ONLY) != 0;
        const bool writeEnclosures = !envelopeOnly && (flags & MAPI_SUPPRESS_ATTACH) == 0;
        mailread::Message parsed;
        if (!mailread::readMessage(bytes, writeEnclosures, parsed))
            return MAPI_E_INVALID_MESSAGE;

        auto read = std::make_unique<ReadBuffer>();
        MapiMessage& out = read->message;
        out.lpszSubject = read->keep(parsed.subject);
        out.lpszNoteText = envelopeOnly ? nullptr : read->keep(parsed.body);
        out.lpszMessageType = read->keep(parsed.messageType);
        struct stat source { };
        const bool delivery = stat(entry.path.c_str(), &source) == 0;
        // A message without a Date: header is dated when the Maildir got
        // it: the file's time, in local time.
        std::string received = parsed.date;
        if (received.empty() && delivery)
            received = localDateText(source.st_mtim);
        out.lpszDateReceived = received.empty() ? nullptr : read->keep(received);
        out.flFlags = (entry.seen ? 0 : MAPI_UNREAD) | (parsed.receiptRequested ? MAPI_RECEIPT_REQUESTED : 0);
        if (parsed.hasFrom) {
            read->originator.ulRecipClass = MAPI_ORIG;
            read->originator.lpszName = read->keep(parsed.from.name.empty() ? parsed.from.address : parsed.from.name);
            read->originator.lpszAddress = read->keep("SMTP:" + parsed.from.address);
            out.lpOriginator = &read->originator;
        }
        for (const mailread::Recipient& recipient : parsed.recipients) {
            MapiRecipDesc desc {};
            desc.ulRecipClass = recipient.recipientClass;
            desc.lpszName = read->keep(recipient.who.name.empty() ? recipient.who.address : recipient.who.name);
            desc.lpszAddress = read->keep("SMTP:" + recipient.who.address);
            read->recipients.push_back(desc);
        }
        out.nRecipCount = static_cast<MAPI_ULONG>(read->recipients.size());
        out.lpRecips = read->recipients.empty() ? nullptr : read->recipients.data();
        // Enclosure files are dated at the message's delivery.
        timespec delivered[2] = { { 0, UTIME_NOW }, { 0, UTIME_NOW } };
        if (delivery) {
            delivered[0] = source.st_mtim;
            delivered[1] = source.st_mtim;
        }
        if (writeEnclosures && !parsed.enclosures.empty()) {
            std::string pattern = temporaryRoot() + "/postwright-XXXXXX";
            if (mkdtemp(pattern.data()) == nullptr)
                return MAPI_E_ATTACHMENT_WRITE_FAILURE;
            read->folder = pattern;
        }
        for (size_t i = 0; i < parsed.enclosures.size(); ++i) {
            MapiFileDesc file {};
            file.nPosition = static_cast<MAPI_ULONG>(-1);
            file.lpszFileName = read->keep(parsed.enclosures[i].fileName);
            if (writeEnclosures) {
                // A generated name in the private folder: the sender's file
                // name never becomes a path.
                const std::string path = read->folder + "/enclosure-" + std::to_string(i + 1);
                if (!writeFile(path, parsed.enclosures[i].bytes, delivered))
                    return MAPI_E_ATTACHMENT_WRITE_FAILURE;
                read->paths.push_back(path);
                file.lpszPathName = read->keep(path);
            } else {
                file.lpszPathName = read->keep("");
            }
            read->files.push_back(file);
        }
        out.nFileCount = static_cast<MAPI_ULONG>(read->files.size());
        out.lpFiles = read->files.empty() ? nullptr : read->files.data();
        if ((flags & MAPI_PEEK) == 0)
            maildir::markSeen(profile.folder, entry);

        MapiMessage* handed = &read->message;
        ReadBuffer* owner = read.release();
        std::lock_guard<std::mutex> guard(g_lock);
        g_buffers[handed] = [owner] { delete owner; };
        *message = handed;
        return SUCCESS_SUCCESS;
    } catch (...) {
        // Nothing leaves the MAPI entry; a throw here (out of memory) answers MAPI_E_INSUFFICIENT_MEMORY.
        return MAPI_E_INSUFFICIENT_MEMORY;
    }
}

MAPI_ENTRY MAPI_ULONG MAPISaveMail(LHANDLE, uintptr_t, MapiMessage*, MAPI_FLAGS, MAPI_ULONG, char*)
{
    return MAPI_E_NOT_SUPPORTED;
}

MAPI_ENTRY MAPI_ULONG MAPIDeleteMail(LHANDLE session, uintptr_t, char* messageId, MAPI_FLAGS, MAPI_ULONG)
{
    try {
        Profile profile;
        if (!sessionProfile(session, profile))
            return MAPI_E_INVALID_SESSION;
        maildir::Entry entry;
        if (!maildir::find(profile.folder, textOf(messageId), entry))
            return MAPI_E_INVALID_MESSAGE;
        return maildir::remove(entry) ? SUCCESS_SUCCESS : MAPI_E_FAILURE;
    } catch (...) {
        // Nothing leaves the MAPI entry; a throw here (out of memory) answers MAPI_E_INSUFFICIENT_MEMORY.
        return MAPI_E_INSUFFICIENT_MEMORY;
    }
}

MAPI_ENTRY MAPI_ULONG MAPIAddress(LHANDLE session, uintptr_t, char*, MAPI_ULONG, char*, MAPI_ULONG recipCount,
    MapiRecipDesc* recips, MAPI_FLAGS, MAPI_ULONG, MAPI_ULONG* newCount, MapiRecipDesc** newRecips)
{
    try {
        if (newCount == nullptr || newRecips == nullptr)
            return MAPI_E_FAILURE;
        *newCount = 0;
        *newRecips = nullptr;
        Profile profile;
        if (!sessionProfile(session, profile))
            return MAPI_E_INVALID_SESSION;
        // The dialog's list: the scripted one, or what it was given.
        std::vector<std::pair<MAPI_ULONG, BookEntry>> chosen;
        DialogAnswer answer;
        if (nextAnswer(answer)) {
            if (answer.result != 0)
                return MAPI_USER_ABORT;
            size_t start = 0;
            while (start < answer.text.size() && chosen.size() < 1000) {
                const size_t end = std::min(answer.text.find('\n', start), answer.text.size());
                const std::string line = answer.text.substr(start, end - start);
                const size_t tab = line.find('\t');
                if (!line.empty())
                    chosen.push_back(
                        { MAPI_TO, { line.substr(0, tab), tab == std::string::npos ? "" : line.substr(tab + 1) } });
                start = end + 1;
            }
        } else {
            for (MAPI_ULONG i = 0; i < recipCount && recips != nullptr && i < 1000; ++i)
                chosen.push_back(
                    { recips[i].ulRecipClass, { textOf(recips[i].lpszName), textOf(recips[i].lpszAddress) } });
        }
        if (chosen.empty())
            return SUCCESS_SUCCESS;
        size_t bytes = chosen.size() * sizeof(MapiRecipDesc);
        for (const auto& item : chosen)
            bytes += item.second.name.size() + item.second.address.size() + 2;
        auto* block = static_cast<char*>(allocateBuffer(bytes));
        if (block == nullptr)
            return MAPI_E_INSUFFICIENT_MEMORY;
        auto* records = reinterpret_cast<MapiRecipDesc*>(block);
        char* text = block + chosen.size() * sizeof(MapiRecipDesc);
        for (size_t i = 0; i < chosen.size(); ++i) {
            records[i].ulRecipClass = chosen[i].first;
            std::memcpy(text, chosen[i].second.name.c_str(), chosen[i].second.name.size() + 1);
            records[i].lpszName = text;
            text += chosen[i].second.name.size() + 1;
            std::memcpy(text, chosen[i].second.address.c_str(), chosen[i].second.address.size() + 1);
            records[i].lpszAddress = chosen[i].second.address.empty() ? nullptr : text;
            text += chosen[i].second.address.size() + 1;
        }
        *newCount = static_cast<MAPI_ULONG>(chosen.size());
        *newRecips = records;
        return SUCCESS_SUCCESS;
    } catch (...) {
        // Nothing leaves the MAPI entry; a throw here (out of memory) answers MAPI_E_INSUFFICIENT_MEMORY.
        return MAPI_E_INSUFFICIENT_MEMORY;
    }
}

MAPI_ENTRY MAPI_ULONG MAPIDetails(LHANDLE, uintptr_t, MapiRecipDesc*, MAPI_FLAGS, MAPI_ULONG)
{
    return MAPI_E_NOT_SUPPORTED;
}

// For tests and diagnostics: the flags of the last MAPILogon.
MAPI_ENTRY MAPI_ULONG vxMapiLastLogonFlags()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_lastLogonFlags;
}

// Scripts the next answer of this library's dialogs (logon with
// MAPI_LOGON_UI, MAPIAddress, sending with MAPI_DIALOG): result 0 confirms
// (with a profile name, or "name<TAB>address" lines for the address
// dialog), 1 cancels. Null text with result -1 clears every answer.
MAPI_ENTRY void vxMapiScriptDialog(int result, const char* text)
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (result < 0) {
        g_answers.clear();
        return;
    }
    g_answers.push_back({ static_cast<MAPI_ULONG>(result), text == nullptr ? std::string() : std::string(text) });
}
