// Character maps of a session ($maptable, $charmap 2): two 256-byte tables
// read from the files <name>.out and <name>.in, applied to every text that
// goes to the server and every character value that comes from it. Also
// the session's type map and the completion of dates from $defaultdate.

#include "dam/dam_session.h"

#include "dam/dam_codes.h"
#include "dam/dam_values.h"

namespace {

constexpr qlong kOutExtension = 12025;
constexpr qlong kInExtension = 12026;

std::string moduleText(qlong id)
{
    str255 text;
    RESloadString(ECOglobals().moduleInstance, id, text);
    return text.cstring();
}

std::string upper(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

bool existsFile(const std::string& path)
{
    if (path.size() > 255)
        return false;
    str255 name(reinterpret_cast<const qbyte*>(path.data()), static_cast<qlong>(path.size()));
    return FILEexists(&name, 0) != 0;
}

// Byte 0 is a count N of bytes to skip; then the first mapped code F and
// the new values of the codes F to 255. Answers 0 or the error code.
qlong readMap(const std::string& path, DamCharMap& map)
{
    map = DamCharMap {};
    str255 name(reinterpret_cast<const qbyte*>(path.data()), static_cast<qlong>(path.size()));
    void* file = FILEnew();
    if (!file)
        return dam::kErrorHostService;
    if (FILEopen(file, &name, 1, 0) != 0) {
        FILEdispose(file);
        return dam::kErrorOpenFile;
    }
    const qlong size = FILEgetSize(file);
    qlong error = dam::kErrorMapRead;
    qbyte count = 0;
    if (size >= 2 && FILEread(file, &count, 0, 1) == 0 && size >= 2 + count) {
        qbyte first = 0;
        if (FILEread(file, &first, 1 + count, 1) == 0) {
            const qlong wanted = 256 - first;
            if (size >= 2 + count + wanted
                && (wanted == 0 || FILEread(file, map.table + first, 2 + count, wanted) == 0)) {
                map.first = first;
                map.loaded = true;
                map.fileName = path;
                error = 0;
            }
        }
    }
    FILEclose(file);
    FILEdispose(file);
    if (error != 0)
        map = DamCharMap {};
    return error;
}

// name + extension, else name + the extension in capitals.
qlong readMapFile(const std::string& name, qlong extensionId, DamCharMap& map)
{
    const std::string extension = moduleText(extensionId);
    std::string path = name + extension;
    if (!existsFile(path)) {
        path = name + upper(extension);
        if (!existsFile(path))
            return dam::kErrorMapMissing;
    }
    return readMap(path, map);
}

void apply(const DamCharMap& map, std::string& text)
{
    for (char& c : text) {
        const qbyte b = static_cast<qbyte>(c);
        if (b >= map.first)
            c = static_cast<char>(map.table[b]);
    }
}

} // namespace

DamCharMap::DamCharMap()
{
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<qbyte>(i);
}

bool DamSession::setMapTable(const std::string& name)
{
    if (name.empty()) {
        reportError(dam::kErrorEmptyValue);
        return false;
    }
    DamCharMap outgoing, incoming;
    qlong error = readMapFile(name, kOutExtension, outgoing);
    if (error == 0)
        error = readMapFile(name, kInExtension, incoming);
    if (error != 0) {
        reportError(error);
        return false;
    }
    m_outgoingMap = outgoing;
    m_incomingMap = incoming;
    m_mapTableName = name;
    return true;
}

// The texts the framework has are in the external's native set already
// (the host converts at each value read), so modes 0 and 1 leave them as
// they are; mode 2 maps them through the loaded tables.
bool DamSession::mapOutgoing(std::string& text) const
{
    if (m_charMapMode != 2)
        return true;
    if (!m_outgoingMap.loaded)
        return false;
    apply(m_outgoingMap, text);
    return true;
}

bool DamSession::mapIncoming(std::string& text) const
{
    if (m_charMapMode != 2)
        return true;
    if (!m_incomingMap.loaded)
        return false;
    apply(m_incomingMap, text);
    return true;
}

DamTypeMap::DamTypeMap()
{
    // Bind kind, buffer kind, element size, precision flag.
    for (size_t row = 0; row < kRows; ++row)
        rows[row] = { 2, DamBufferKind::Characters, 255, 0, std::string() };
    rows[1] = { 2, DamBufferKind::Boolean, 10, 0, std::string() };
    rows[2] = { 0, DamBufferKind::DateTime, 40, 0, std::string() };
    rows[3] = { 0, DamBufferKind::Date, 40, 0, std::string() };
    rows[4] = { 0, DamBufferKind::Time, 40, 0, std::string() };
    rows[5] = rows[9] = { 2, DamBufferKind::Integer, 40, 0, std::string() };
    rows[6] = rows[7] = rows[8] = { 2, DamBufferKind::Double, 40, 255, std::string() };
    rows[10] = { 2, DamBufferKind::UnsignedTiny, 40, 0, std::string() };
    for (size_t row = 11; row <= 16; ++row)
        rows[row] = { 2, DamBufferKind::Bytes, 255, 0, std::string() };
}

size_t DamTypeMap::rowOf(qlong type, qshort subtype)
{
    switch (type) {
    case 21:
        return 0;
    case 22:
        return 1;
    case 23:
        if (subtype & 0x8000)
            return 2;
        return subtype >= 0 && subtype < 3 ? 3 : subtype == 6 ? 4 : 2;
    case 24:
        return 5;
    case 25:
        if (subtype & 0x20)
            return 7;
        return (subtype & 0x1F) < 15 ? 6 : 8;
    case 26:
        return subtype == 32 ? 10 : 9;
    case 27:
        return 11;
    case 28:
        return 12;
    case 29:
        return 13;
    case 36:
        return 14;
    case 37:
        return 15;
    case 33:
        return 16;
    default:
        return 17;
    }
}

void DamSession::completeDate(datestamp& date) const
{
    const datestamp& fill = m_defaultDate;
    if (!date.hasDate && fill.hasDate) {
        if (date.year <= 0)
            date.year = fill.year;
        if (date.month == 0)
            date.month = fill.month;
        if (date.day == 0)
            date.day = fill.day;
        date.hasDate = 1;
    }
    if (!date.hasTime && fill.hasTime) {
        date.hour = fill.hour;
        date.minute = fill.minute;
        date.hasTime = 1;
    }
    if (!date.hasSeconds && fill.hasSeconds) {
        date.second = fill.second;
        date.hasSeconds = 1;
    }
    if (!date.hasHundredths && fill.hasHundredths) {
        date.hundredths = fill.hundredths;
        date.hasHundredths = 1;
    }
}
