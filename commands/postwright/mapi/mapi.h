/*
 * Fixes the binary contract between the library and callers that load it at run time. MAPILogon
 * yields a session handle, which the find, read, send and delete calls take until MAPILogoff ends
 * it. Records handed out by the library go back through MAPIFreeBuffer. Because the functions are
 * reached through pointers, the compiler does not compare these typedefs with the definitions in
 * mapi32.cpp, so a signature must change in both places, and field order and widths must stay as
 * they are.
 */
#pragma once
// Simple MAPI as the mail external sees it: the published record layouts,
// flags, result numbers and the twelve entry points of our own mapi32.so.
// ULONG is 32-bit; pointers and LHANDLE are pointer-sized.

#include <cstdint>

// unsigned long has 64 bits on 64-bit Linux, which would shift the fields of each record.
typedef uint32_t MAPI_ULONG;
typedef MAPI_ULONG MAPI_FLAGS;
// MAPILogon stores 0 before it tries anything and numbers sessions from 1, so 0 after a call means
// no session.
typedef uintptr_t LHANDLE;
typedef LHANDLE* LPLHANDLE;

struct MapiFileTagExt {
    MAPI_ULONG ulReserved;
    MAPI_ULONG cbTag;
    unsigned char* lpTag;
    MAPI_ULONG cbEncoding;
    unsigned char* lpEncoding;
};

struct MapiFileDesc {
    MAPI_ULONG ulReserved;
    MAPI_ULONG flFlags;
    // MAPIReadMail sets this to 0xFFFFFFFF, the MAPI value for an attachment without a position in
    // the text.
    MAPI_ULONG nPosition;
    // After MAPIReadMail this names a temporary file that is deleted when the message is freed, or
    // is empty if no file was written.
    char* lpszPathName;
    // When empty on sending, the last part of the path is used: "/tmp/a.txt" is sent as "a.txt".
    char* lpszFileName;
    void* lpFileType;
};

struct MapiRecipDesc {
    MAPI_ULONG ulReserved;
    MAPI_ULONG ulRecipClass;
    char* lpszName;
    // Records from MAPIReadMail and MAPIResolveName carry an "SMTP:" prefix, which sending strips
    // again. If this is empty, sending looks lpszName up in the address book.
    char* lpszAddress;
    MAPI_ULONG ulEIDSize;
    void* lpEntryID;
};

struct MapiMessage {
    MAPI_ULONG ulReserved;
    char* lpszSubject;
    char* lpszNoteText;
    char* lpszMessageType;
    char* lpszDateReceived;
    char* lpszConversationID;
    MAPI_FLAGS flFlags;
    // Null after reading a message without a sender. MAPISendMail ignores it and uses the
    // profile's address.
    MapiRecipDesc* lpOriginator;
    MAPI_ULONG nRecipCount;
    MapiRecipDesc* lpRecips;
    MAPI_ULONG nFileCount;
    MapiFileDesc* lpFiles;
};

// Recipient classes.
constexpr MAPI_ULONG MAPI_ORIG = 0;
// These three must stay consecutive, because MAPISendMail checks the class as a range from MAPI_TO
// to MAPI_BCC.
constexpr MAPI_ULONG MAPI_TO = 1;
constexpr MAPI_ULONG MAPI_CC = 2;
constexpr MAPI_ULONG MAPI_BCC = 3;

// Flags.
constexpr MAPI_FLAGS MAPI_LOGON_UI = 0x1;
constexpr MAPI_FLAGS MAPI_NEW_SESSION = 0x2;
constexpr MAPI_FLAGS MAPI_DIALOG = 0x8;
// Shares 0x1 with MAPI_LOGON_UI and MAPI_OLE without conflict, since this one belongs in a
// message's flFlags and the others in different flag words.
constexpr MAPI_FLAGS MAPI_UNREAD = 0x1;
constexpr MAPI_FLAGS MAPI_RECEIPT_REQUESTED = 0x2;
constexpr MAPI_FLAGS MAPI_SENT = 0x4;
constexpr MAPI_FLAGS MAPI_ENVELOPE_ONLY = 0x40;
// Without this flag, MAPIReadMail also marks the message as seen.
constexpr MAPI_FLAGS MAPI_PEEK = 0x80;
constexpr MAPI_FLAGS MAPI_GUARANTEE_FIFO = 0x100;
constexpr MAPI_FLAGS MAPI_SUPPRESS_ATTACH = 0x800;
constexpr MAPI_FLAGS MAPI_OLE = 0x1;
constexpr MAPI_FLAGS MAPI_OLE_STATIC = 0x2;

// Results.
enum : MAPI_ULONG {
    SUCCESS_SUCCESS = 0,
    MAPI_USER_ABORT = 1,
    MAPI_E_FAILURE = 2,
    MAPI_E_LOGIN_FAILURE = 3,
    MAPI_E_DISK_FULL = 4,
    MAPI_E_INSUFFICIENT_MEMORY = 5,
    MAPI_E_ACCESS_DENIED = 6,
    MAPI_E_TOO_MANY_SESSIONS = 8,
    MAPI_E_TOO_MANY_FILES = 9,
    MAPI_E_TOO_MANY_RECIPIENTS = 10,
    MAPI_E_ATTACHMENT_NOT_FOUND = 11,
    MAPI_E_ATTACHMENT_OPEN_FAILURE = 12,
    MAPI_E_ATTACHMENT_WRITE_FAILURE = 13,
    MAPI_E_UNKNOWN_RECIPIENT = 14,
    MAPI_E_BAD_RECIPTYPE = 15,
    MAPI_E_NO_MESSAGES = 16,
    MAPI_E_INVALID_MESSAGE = 17,
    MAPI_E_TEXT_TOO_LARGE = 18,
    MAPI_E_INVALID_SESSION = 19,
    MAPI_E_TYPE_NOT_SUPPORTED = 20,
    MAPI_E_AMBIGUOUS_RECIPIENT = 21,
    MAPI_E_MESSAGE_IN_USE = 22,
    MAPI_E_NETWORK_FAILURE = 23,
    MAPI_E_INVALID_EDITFIELDS = 24,
    MAPI_E_INVALID_RECIPS = 25,
    MAPI_E_NOT_SUPPORTED = 26,
};

// The entry points, resolved by name from mapi32.so.
typedef MAPI_ULONG (*LPMAPILOGON)(
    uintptr_t ui, char* profile, char* password, MAPI_FLAGS flags, MAPI_ULONG reserved, LPLHANDLE session);
typedef MAPI_ULONG (*LPMAPILOGOFF)(LHANDLE session, uintptr_t ui, MAPI_FLAGS flags, MAPI_ULONG reserved);
typedef MAPI_ULONG (*LPMAPISENDMAIL)(
    LHANDLE session, uintptr_t ui, MapiMessage* message, MAPI_FLAGS flags, MAPI_ULONG reserved);
typedef MAPI_ULONG (*LPMAPISENDDOCUMENTS)(uintptr_t ui, char* delimiter, char* paths, char* names, MAPI_ULONG reserved);
// An empty seed starts at the oldest message. The id is written with no size passed, so messageId
// must hold at least 201 bytes.
typedef MAPI_ULONG (*LPMAPIFINDNEXT)(LHANDLE session, uintptr_t ui, char* messageType, char* seed, MAPI_FLAGS flags,
    MAPI_ULONG reserved, char* messageId);
typedef MAPI_ULONG (*LPMAPIREADMAIL)(
    LHANDLE session, uintptr_t ui, char* messageId, MAPI_FLAGS flags, MAPI_ULONG reserved, MapiMessage** message);
typedef MAPI_ULONG (*LPMAPISAVEMAIL)(
    LHANDLE session, uintptr_t ui, MapiMessage* message, MAPI_FLAGS flags, MAPI_ULONG reserved, char* messageId);
typedef MAPI_ULONG (*LPMAPIDELETEMAIL)(
    LHANDLE session, uintptr_t ui, char* messageId, MAPI_FLAGS flags, MAPI_ULONG reserved);
// Takes only the outer pointer the library returned; names and addresses inside a record are
// released with it.
typedef MAPI_ULONG (*LPMAPIFREEBUFFER)(void* buffer);
typedef MAPI_ULONG (*LPMAPIADDRESS)(LHANDLE session, uintptr_t ui, char* caption, MAPI_ULONG editFields, char* labels,
    MAPI_ULONG recipCount, MapiRecipDesc* recips, MAPI_FLAGS flags, MAPI_ULONG reserved, MAPI_ULONG* newCount,
    MapiRecipDesc** newRecips);
typedef MAPI_ULONG (*LPMAPIDETAILS)(
    LHANDLE session, uintptr_t ui, MapiRecipDesc* recip, MAPI_FLAGS flags, MAPI_ULONG reserved);
typedef MAPI_ULONG (*LPMAPIRESOLVENAME)(
    LHANDLE session, uintptr_t ui, char* name, MAPI_FLAGS flags, MAPI_ULONG reserved, MapiRecipDesc** recip);
