#pragma once

// ulbrest's value rules that need no server: type names and codes, the
// host's SQL type texts, money decimal places, the server's date-time form,
// bind variables and the command text with literals put in.

#include "desktop/desktop_records.h"

#include <ctpublic.h>

#include <cstdint>
#include <string>
#include <vector>

// CT-Library data type codes.
enum SybType : CS_INT {
    kSybChar = 0,
    kSybBinary = 1,
    kSybLongChar = 2,
    kSybText = 4,
    kSybImage = 5,
    kSybTinyInt = 6,
    kSybSmallInt = 7,
    kSybInt = 8,
    kSybReal = 9,
    kSybFloat = 10,
    kSybBit = 11,
    kSybDateTime = 12,
    kSybDateTime4 = 13,
    kSybMoney = 14,
    kSybMoney4 = 15,
    kSybNumeric = 16,
    kSybDecimal = 17,
};

// The name of a CT-Library type ("UNKNOWN" for codes without one).
const char* sybTypeName(CS_INT type);
// The CT-Library type of a system table type character (syscolumns.type as
// a character), with the column's length for the integer family; -1 when
// unknown.
CS_INT sybTypeOfCharacter(unsigned char code, CS_INT length);
// The server's SQL type text for a host type; false when there is none.
bool sybHostTypeText(qlong type, qshort subtype, qlong length, std::string& text);
// $moneydps: the low four bits, and above 6 the lowest bit dropped.
qlong sybMoneyDecimals(qlong value);

// A host date as the server's date-time: days since 1 January 1900 and the
// time of day in 1/300 seconds. False for years before 1753, which the
// server's date-time cannot hold, and for parts out of range.
bool sybDateToDatetime(const datestamp& date, CS_DATETIME& out);

// Whether a name may go into SQL text as it stands: letters, digits, "_",
// "#", "@" and "$", not beginning with a digit, with one optional owner
// part before a point.
bool sybIsIdentifier(const std::string& name);
// A text between apostrophes with each apostrophe doubled.
std::string sybQuoted(const std::string& text);

// A bind variable as the host describes it.
struct SybBindVariable {
    // Host buffer kinds: 0 character, 1 and 2 short numbers, 4 integer,
    // 6 float, 8 tinyint, 9 binary, 10-12 dates, 14 boolean.
    qlong bufferKind = 0;
    qlong decimals = 0;
    bool shortNumber = false; // subtype bit 0x20
    qlong passType = 1; // 1 in, 2 out, 3 in and out
    qlong bindKind = 3; // 3: put into the command text as a literal
    qlong phase = 3;
    bool isNull = false;
    std::string bytes; // character and binary values
    // The bytes the host's variable can hold: a long variable is TEXT or
    // IMAGE even while its value (or null) is short.
    qlong declaredLength = 0;
    double number = 0;
    int32_t integer = 0;
    datestamp date {};
    // What describeParameters chose.
    CS_INT sybaseType = kSybChar;
    CS_INT maxLength = 0;
    CS_INT precision = 0;
    CS_INT scale = 0;
};

// describeParameters for one variable: its CT-Library type, length,
// precision and scale, bind kind and phase. `procedureCall` is true for
// remote procedure calls. Returns 0, or the module message number that
// fails it (20000 no type, 20030 text or image in a call).
int sybDescribeParameter(SybBindVariable& variable, bool procedureCall, bool shortZeroAsSmallint);

// The literal of a variable of bind kind 3, in pieces: text values are cut
// into pieces of at most `chunk` bytes of the value, each apostrophe
// doubled in the piece that holds it. False for a date the server cannot
// hold.
bool sybLiteralPieces(
    const SybBindVariable& variable, size_t chunk, bool emptyDateIsNull, std::vector<std::string>& pieces);

// The command text in pieces: the SQL text cut at each placeholder, each
// variable of bind kind 3 replaced by its literal and every other variable
// by the placeholder and its 1-based number. False when a literal cannot be
// made or the text holds fewer placeholders than variables.
bool sybCommandPieces(const std::string& sql, char placeholder, const std::vector<SybBindVariable>& variables,
    size_t chunk, bool emptyDateIsNull, std::vector<std::string>& pieces);
