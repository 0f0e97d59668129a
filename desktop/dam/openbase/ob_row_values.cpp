// Row decoding and the text forms of money, date, time and date-time values.

#include "ob_connection.h"

#include "vx/clock.h"
#include "vx/win_time.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Takes the first free slot, one whose letter is 0, so columns are bound from left to right in the
// order of the calls; with no slot free the call does nothing. The buffer is kept as a bare
// pointer and must outlive the decoding, and its type must fit the letter as OBDecodeRow reads it.
void OBBindColumn(OBResultSet& set, char letter, void* buffer)
{
    for (OBBinding& binding : set.bindings) {
        if (binding.letter == 0) {
            binding.letter = letter;
            binding.buffer = buffer;
            return;
        }
    }
}

// Widths are in bytes: the longer of the title and the longest raw text in the current block. Raw
// means before OBDecodeRow formats it, so a money or date column may print wider or narrower. The
// read position is not touched.
void OBMeasureColumns(OBResultSet& set)
{
    const size_t columns = set.columnCount();
    set.widths.assign(columns, 0);
    for (size_t i = 0; i < columns && i < set.titles.size(); ++i)
        set.widths[i] = set.titles[i].size();
    if (set.blocks.empty() || columns == 0)
        return;
    const std::string& block = set.blocks[set.block < set.blocks.size() ? set.block : 0];
    size_t column = 0;
    for (size_t at = 0; at < block.size();) {
        const size_t end = block.find('\0', at);
        if (end == std::string::npos)
            break;
        if (end - at > set.widths[column])
            set.widths[column] = end - at;
        at = end + 1;
        // Values lie row after row without a row mark, so the column number wraps to 0 after the
        // last one.
        column = (column + 1) % columns;
    }
}

// Reads one row of zero-terminated texts at the current position into the bound buffers. Gives 1
// for a row and 0 at the end or for a broken block; set.broken tells the two apart.
int OBDecodeRow(OBResultSet& set)
{
    if (set.blocks.empty() || set.block >= set.blocks.size() || set.blocks[set.block].empty())
        return 0;
    if (set.position >= set.blocks[set.block].size()) {
        if (set.block + 1 >= set.blocks.size() || set.blocks[set.block + 1].empty())
            return 0;
        // A used-up block gives its memory back at once, so earlier rows cannot be read again. The
        // block itself stays in the list, empty, to keep the indexes valid.
        set.blocks[set.block].clear();
        set.blocks[set.block].shrink_to_fit();
        ++set.block;
        set.position = 0;
    }
    const size_t columns = set.columnCount();
    if (columns == 0)
        return 1;
    const std::string& block = set.blocks[set.block];
    // A row whose texts run past the end of the block is a broken block.
    {
        // This pass only looks for the terminators. A broken row is found before a buffer is
        // written or the position moves, and the second pass can rely on finding each terminator.
        size_t at = set.position;
        for (size_t i = 0; i < columns; ++i) {
            const size_t end = block.find('\0', at);
            if (end == std::string::npos) {
                set.broken = true;
                set.more = false;
                set.error = "The server's result broke off before its last row.";
                return 0;
            }
            at = end + 1;
        }
    }
    for (size_t i = 0; i < columns; ++i) {
        const size_t end = block.find('\0', set.position);
        const std::string text = block.substr(set.position, end - set.position);
        set.position = end + 1;
        set.nulls[i] = false;
        // An unbound column is still stepped over, but its null flag stays false whatever its text
        // was.
        if (i >= set.bindings.size() || set.bindings[i].letter == 0 || !set.bindings[i].buffer)
            continue;
        // NULL arrives as a text of exactly one marker byte. An empty text is an empty value, not
        // NULL.
        const bool isNull = text.size() == 1 && text[0] == kOBNull;
        const char type = i < set.types.size() ? set.types[i] : 'C';
        void* buffer = set.bindings[i].buffer;
        set.nulls[i] = isNull;
        switch (set.bindings[i].letter) {
        case 'F':
        case '!':
        case 'S': {
            // Money arrives in cents, so "1250" becomes 12.5 here. The integer letters below do
            // not scale and would give 1250.
            double n = isNull ? 0 : std::strtod(text.c_str(), nullptr);
            if (type == 'M')
                n *= 0.01;
            std::memcpy(buffer, &n, sizeof n);
            break;
        }
        case 'I':
        case 'L':
        case 'b': {
            int32_t n = isNull ? 0 : static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
            if (set.bindings[i].letter == 'b')
                n = n != 0 ? 1 : 0;
            // The buffer must have room for four bytes, and for eight with 'Q' and the floating
            // point letters. Copying bytes asks no alignment of it.
            std::memcpy(buffer, &n, sizeof n);
            break;
        }
        case 'Q': {
            const int64_t n = isNull ? 0 : OBParseInt64(text);
            std::memcpy(buffer, &n, sizeof n);
            break;
        }
        // The raw text, whatever the column type; the default case below is the one that formats.
        case 'B':
            *static_cast<std::string*>(buffer) = isNull ? std::string() : text;
            break;
        // The buffer must point to a living std::string, since it is assigned to and not
        // constructed here.
        default: {
            std::string& out = *static_cast<std::string*>(buffer);
            if (isNull)
                out.clear();
            else if (type == '!' || type == 'S')
                out = OBDateTimeText(text);
            else if (type == 'D')
                out = OBFormatDate(text);
            else if (type == 'T')
                out = OBFormatTime(text);
            else if (type == 'M')
                out = OBFormatMoney(OBParseInt64(text), "$", "");
            else
                out = text;
            break;
        }
        }
    }
    return 1;
}

std::string OBFormatInt64(int64_t value, char separator)
{
    // The magnitude as unsigned, so that the most negative value has one.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::string digits;
    // Runs at least once, so that 0 gives "0" and not an empty text.
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A separator goes before a digit when the digits left are a multiple of three: 1234567
        // with ',' gives "1,234,567". A zero separator turns grouping off.
        if (separator && i != 0 && (digits.size() - i) % 3 == 0)
            out += separator;
        out += digits[i];
    }
    return value < 0 ? "-" + out : out;
}

int64_t OBParseInt64(const std::string& text)
{
    // Meant for digit strings with an optional sign: from the first digit
    // or "-" on, every other character adds its distance from "0" as a
    // digit would, and a "-" anywhere makes the value negative.
    size_t i = 0;
    while (i < text.size() && !(text[i] >= '0' && text[i] <= '9') && text[i] != '-')
        ++i;
    // Unsigned, so that a value too long for 64 bits wraps round instead of overflowing a signed
    // type.
    uint64_t total = 0;
    bool negative = false;
    for (; i < text.size(); ++i) {
        if (text[i] == '-') {
            negative = true;
            continue;
        }
        // For "12.5" the '.' counts as -2, which makes 12 into 118 and the result 1185: a text
        // with a decimal point belongs in OBMoneyValue.
        total = total * 10 + static_cast<uint64_t>(static_cast<int64_t>(text[i]) - '0');
    }
    return static_cast<int64_t>(negative ? 0 - total : total);
}

// The sign stands between prefix and number: -123456 with "$" gives "$-1,234.56".
std::string OBFormatMoney(int64_t cents, const std::string& prefix, const std::string& suffix)
{
    uint64_t magnitude = cents < 0 ? 0 - static_cast<uint64_t>(cents) : static_cast<uint64_t>(cents);
    std::string digits = std::to_string(magnitude);
    // Three digits at least leave one for the whole part: 5 becomes "005" and then "0.05".
    while (digits.size() < 3)
        digits.insert(digits.begin(), '0');
    const std::string whole = digits.substr(0, digits.size() - 2);
    std::string grouped;
    for (size_t i = 0; i < whole.size(); ++i) {
        if (i != 0 && (whole.size() - i) % 3 == 0)
            grouped += ',';
        grouped += whole[i];
    }
    const std::string number = grouped + "." + digits.substr(digits.size() - 2);
    return prefix + (cents < 0 ? "-" : "") + number + suffix;
}

// Drops currency signs, blanks and grouping commas before reading, so "$1,234.50" gives 1234.5.
// The result is in whole units, not cents, and 0 when nothing readable is left.
double OBMoneyValue(const std::string& text)
{
    std::string kept;
    for (const char c : text) {
        if ((c >= '0' && c <= '9') || c == '.' || c == '-')
            kept += c;
    }
    return std::strtod(kept.c_str(), nullptr);
}

namespace {

// Reads up to count digits and gives -1 at the first other character. A text that ends early just
// yields fewer digits, so callers check the length first.
int number(const std::string& text, size_t from, size_t count)
{
    int n = 0;
    for (size_t i = from; i < from + count && i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        n = n * 10 + (text[i] - '0');
    }
    return n;
}

} // namespace

// Picks the digits by place, without checking the separators: "@2024-03-05" gives "5.3.2024". A
// text of another shape comes back unchanged.
std::string OBFormatDate(const std::string& text)
{
    if (text.size() < 11 || text[0] != '@')
        return text;
    const int year = number(text, 1, 4), month = number(text, 6, 2), day = number(text, 9, 2);
    if (year < 0 || month < 0 || day < 0)
        return text;
    char out[40];
    std::snprintf(out, sizeof out, "%d.%d.%4d", day, month, year);
    return out;
}

// The first character is skipped unchecked and seconds are dropped: "@09:05:30" gives "09:05".
std::string OBFormatTime(const std::string& text)
{
    if (text.size() < 6)
        return text;
    const int hour = number(text, 1, 2), minute = number(text, 4, 2);
    if (hour < 0 || minute < 0)
        return text;
    char out[32];
    std::snprintf(out, sizeof out, "%02d:%02d", hour, minute);
    return out;
}

std::string OBOffsetText(int minutesEast)
{
    // Division rounds toward zero, so hours and minutes carry the same sign: -90 gives -1 and -30,
    // then -130, printed as "-0130".
    const int h = minutesEast / 60;
    const int r = minutesEast - 60 * h;
    int value = 100 * h + r;
    // An offset beyond 24 hours either way is written as "+0000".
    if (value < -2400 || value > 2400)
        value = 0;
    char out[16];
    if (value >= 1000)
        std::snprintf(out, sizeof out, "+%04d", value);
    else if (value >= 0)
        std::snprintf(out, sizeof out, "+0%03d", value);
    else if (value > -1000)
        std::snprintf(out, sizeof out, "-0%03d", -value);
    else
        std::snprintf(out, sizeof out, "-%04d", -value);
    return out;
}

namespace {

// Minutes east of UTC of the zone's standard time.
int standardMinutesEast()
{
    TIME_ZONE_INFORMATION zone {};
    const DWORD id = GetTimeZoneInformation(&zone);
    LONG west = zone.Bias;
    // An unknown id means a zone without daylight saving time, where StandardBias does not apply;
    // it is also left out when the call fails.
    if (id != TIME_ZONE_ID_UNKNOWN && id != TIME_ZONE_ID_INVALID)
        west += zone.StandardBias;
    return -static_cast<int>(west);
}

} // namespace

// The daylight text is made even for a zone that has no daylight saving time. Half an hour west
// gives "-0030" and "+0030".
void OBInitTimeZone(std::string& standardText, std::string& daylightText)
{
    const int east = standardMinutesEast();
    standardText = OBOffsetText(east);
    // The daylight text is one hour on from the standard one, counted in
    // minutes: adding 100 to the written hours and minutes would give
    // "+0070" for half an hour west of UTC.
    daylightText = OBOffsetText(east + 60);
}

namespace {

// Seconds from 2001-01-01 00:00:00 UTC to 1970's epoch.
constexpr int64_t kEpoch2001 = 978307200;

// The civil date of a day count from 1970-01-01.
void civilFromDays(int64_t days, int& year, int& month, int& day)
{
    // Moves the count's start to 1 March of year 0, so that leap days end their years. Day 0
    // becomes 719468, which is era 4, year 369, day 306, and comes out as 1 January 1970.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February close the March-based year, so they belong to the next calendar year.
    year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

} // namespace

// Takes seconds since the start of 2001 in UTC and writes local time with its offset: "0" in a
// zone one hour east gives "2001-01-01 01:00:00 +0100". A text that is no number reads as 0 and
// gives that same instant.
std::string OBDateTimeText(const std::string& seconds)
{
    double value = std::strtod(seconds.c_str(), nullptr);
    // Far outside any date the host shows: kept to a range whose day count
    // cannot overflow.
    if (!std::isfinite(value) || value > 1e13 || value < -1e13)
        value = 0;
    const int64_t since2001 = static_cast<int64_t>(std::floor(value));
    const int64_t utc = since2001 + kEpoch2001;
    // Standard time first; daylight saving time, when it applies at this
    // instant, moves the hour on by one and takes the daylight offset, but
    // only below 23:00, so that the date stays that of standard time. Both
    // forms name the same instant.
    const int east = standardMinutesEast();
    const int64_t local = utc + static_cast<int64_t>(east) * 60;
    int64_t days = local / 86400;
    int64_t rest = local % 86400;
    // The remainder is negative for times before 1970: one second before gives day 0 and -1, put
    // right to day -1 and 86399.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    int year = 0, month = 0, day = 0;
    civilFromDays(days, year, month, day);
    int hour = static_cast<int>(rest / 3600);
    const bool summer = -static_cast<int>(vxClockBiasAt(utc * 1000)) > east;
    int offset = east;
    if (summer && hour < 23) {
        ++hour;
        offset = east + 60;
    }
    char out[80];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d %s", year, month, day, hour,
        static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60), OBOffsetText(offset).c_str());
    return out;
}
