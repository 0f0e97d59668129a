#pragma once

// SQL literals of bound values: the server has no parameter binding on the
// wire, so every value goes into the command text as a literal that the
// server's lexer reads back byte for byte.

#include "desktop/desktop_records.h"

#include <cstdint>
#include <string>

class OBConnection;

// A bound value by its buffer kind: 0 character, 1-4 and 7-8 integers, 5,
// 6 and 13 floating point (host type 25 only), 9 binary, 10 date, 11 time,
// 12 date-time, 14 boolean.
struct ObLiteralValue {
    int kind = 0;
    bool isNull = false;
    qlong hostType = 25;
    std::string text; // character text or binary bytes
    int64_t integer = 0;
    double number = 0;
    datestamp date {};
    bool emptyIsNull = false;
};

// The literal, or false: a text with a zero byte (it would cut the command
// short at the server), a number that is not finite, a kind it has no form
// for, or a binary value whose store failed.
bool obFormatLiteral(const ObLiteralValue& value, OBConnection* connection, std::string& literal);
// A character literal: backslashes doubled, quotes escaped, between single
// quotes.
bool obQuoteText(const std::string& text, std::string& literal);

// The time zone suffix (" +HHMM") for a local date and time, with the offset
// that applies on that date.
std::string obTimeZoneSuffix(int year, int month, int day, int hour, int minute);
// The suffix of the present moment.
std::string obTimeZoneSuffixNow();
