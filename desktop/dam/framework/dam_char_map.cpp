// Character maps of a session ($maptable, $charmap 2): two 256-byte tables
// read from the files <name>.out and <name>.in, applied to every text that
// goes to the server and every character value that comes from it.

#include "dam/dam_session.h"

#include "dam/dam_codes.h"
#include "dam/dam_values.h"

namespace {

constexpr qlong kErrorMapMissing = -18;
constexpr qlong kErrorMapOpen = -21;
constexpr qlong kErrorMapRead = -22;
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
    map = DamCharMap{};
    str255 name(reinterpret_cast<const qbyte*>(path.data()), static_cast<qlong>(path.size()));
    void* file = FILEnew();
    if (!file)
        return dam::kErrorHostService;
    if (FILEopen(file, &name, 1, 0) != 0) {
        FILEdispose(file);
        return kErrorMapOpen;
    }
    const qlong size = FILEgetSize(file);
    qlong error = kErrorMapRead;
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
        map = DamCharMap{};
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
            return kErrorMapMissing;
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

}  // namespace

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
