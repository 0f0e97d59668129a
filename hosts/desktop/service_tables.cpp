// The component services table (EXTCompInfo +24), the file table (+56) and
// the data access and character set table (+68).

#include "vxdesktop/desktop_host.h"

#include "tulbgui/chr.h"
#include "tulbmain/fldval.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace vxdesktop {

namespace {

// Callbacks below reach their shared state, the current host, through this call and leave their
// traces in its record. The host can be null, so they test it before use and then do nothing or
// answer 0, null or an empty text. It is asked for afresh at each use and not kept between calls.
DesktopHost* host()
{
    return DesktopHost::current();
}

// Reads exactly mLength bytes, so the string needs no terminator. A null pointer reads as an empty
// text.
std::string stringUtf8(const EXTstringBytes* s)
{
    return s ? unicodeToUtf8(nativeToUnicode(s->mChars, s->mLength)) : std::string();
}

// The inverse of stringUtf8. Text longer than mMax is cut, not refused: with room for 255 bytes,
// 300 converted bytes leave the first 255. The cut is made after conversion, because the limit
// counts native bytes and not UTF-8 bytes.
void putNative(EXTstringBytes* out, const std::string& utf8)
{
    if (!out)
        return;
    const std::string bytes = unicodeToNative(utf8ToUnicode(utf8));
    const size_t n = bytes.size() < out->mMax ? bytes.size() : out->mMax;
    std::memcpy(out->mChars, bytes.data(), n);
    out->mLength = static_cast<qbyte>(n);
}

// ---- component services

qbyte sendCompEvent(void*, EXTCompInfo* eci, qlong eventId, qbyte flag)
{
    if (!host())
        return 0;
    // The hook runs before the event is recorded, so whatever it records itself comes earlier in
    // the log. It gets eci as passed, which may be null.
    if (host()->eventHook())
        host()->eventHook()(eci, eventId);
    std::string text;
    // Values are joined in list order and a parameter without a value leaves no gap: 1, none, 3 is
    // recorded as "1,3".
    for (tag_EXTParamInfo* p = eci ? eci->mParamFirst : nullptr; p; p = p->mNext) {
        if (!p->mValue)
            continue;
        if (!text.empty())
            text += ',';
        text += showValue(*static_cast<fldval*>(p->mValue)).text;
    }
    host()->record("event", text, eventId);
    (void)flag;
    return 1;
}
void addTraceLine(const EXTstringBytes* line)
{
    if (host())
        host()->record("trace", stringUtf8(line));
}
// qfnt as the external lays it out: 16-bit number, size, extra, set,
// pitch and family, zero.
void getFont(void*, qbyte* font, qshort index, qshort size)
{
    if (!host() || !font)
        return;
    // The index goes through two lookups: the font table gives an entry, and the entry gives the
    // number stored.
    const qshort number = host()->fontNumber(host()->fontTableEntry(index));
    // Copied bytewise because font is a plain byte pointer with no promised alignment for a
    // qshort.
    std::memcpy(font, &number, 2);
    font[2] = static_cast<qbyte>(size);
    font[3] = 0;
    font[4] = 0;
    font[5] = 0x22;
    font[6] = 0;
}
void setError(qlong code, const EXTstringBytes* text)
{
    if (host())
        host()->record("error", stringUtf8(text), code);
}
// The block holds one zeroed byte more than asked for, so a size of 0 still gets a real block and
// the data is followed by a zero. A size of 10 takes 11 bytes, while allocSize and len both say
// 10.
EXThandleRecord* globalAlloc(qlong size, qbyte)
{
    // Tested before the cast to size_t, where -1 plus the spare byte would wrap round to 0.
    if (size < 0)
        return nullptr;
    auto* record = new (std::nothrow) EXThandleRecord {};
    if (!record)
        return nullptr;
    record->data = static_cast<qbyte*>(std::calloc(static_cast<size_t>(size) + 1, 1));
    if (!record->data) {
        delete record;
        return nullptr;
    }
    record->allocSize = size;
    record->len = size;
    return record;
}
// The record stays where it is and only its data may move, so a data pointer taken earlier must be
// read again after a success.
qbyte globalReAlloc(EXThandleRecord** handle, qlong size)
{
    if (!handle || !*handle || size < 0)
        return 0;
    auto* data = static_cast<qbyte*>(std::realloc((*handle)->data, static_cast<size_t>(size) + 1));
    // A failed realloc leaves the old block valid, so the record is left untouched and still owns
    // it.
    if (!data)
        return 0;
    (*handle)->data = data;
    (*handle)->allocSize = size;
    (*handle)->len = size;
    return 1;
}
// Data comes from calloc or realloc and the record from new, hence the two different releases. The
// data goes first, since the record holds the only pointer to it here.
void globalFree(EXThandleRecord* handle)
{
    if (!handle)
        return;
    std::free(handle->data);
    delete handle;
}
// Slot 40: the host object of a calculation context, here the host itself
// (the context it gives every message); slot 160 fills a field of the
// caller's with that object's library preference for Java results.
void* hostObject(void* calcContext)
{
    return host() && calcContext == host() ? host() : nullptr;
}
// Returns the new object's key, or 0 when there is no host, no eci or the construction fails. The
// call is recorded before construction, so a failed attempt shows in the log too.
qlong getInstance(void* window, EXTCompInfo* eci, qlong)
{
    if (!host() || !eci)
        return 0;
    host()->record("call", "getInstance", eci->mCompId);
    const qlong key = host()->newObjectKey();
    // The construct message reaches the external before the key returns.
    return host()->constructObject(eci->mCompId, key, static_cast<HWND__*>(window)) ? key : 0;
}
// Slot 68: a method of a host object; the call is recorded with the texts
// of its parameters and answered with the host's set answer.
qshort callHostMethod(qlong objectKey, const EXTstringBytes* name, EXTCompInfo* eci, qlong)
{
    if (!host())
        return 0;
    HostMethodCall call;
    call.objectKey = objectKey;
    call.method = stringUtf8(name);
    // Parameters are looked up by number, so list order does not matter, and the first missing
    // number ends the search: 1, 2, 4 gives two parameters. The bound stays below 255 because a
    // qbyte cannot count past it.
    for (qbyte number = 1; number < 255; ++number) {
        tag_EXTParamInfo* found = nullptr;
        for (tag_EXTParamInfo* p = eci ? eci->mParamFirst : nullptr; p; p = p->mNext) {
            // No break here: if a number occurs twice, the later list entry wins.
            if (p->mNumber == number)
                found = p;
        }
        if (!found)
            break;
        // A parameter without a value is passed on as an empty text, so that the ones after it
        // keep their positions, unlike in sendCompEvent.
        call.parameters.push_back(found->mValue ? showValue(*static_cast<fldval*>(found->mValue)).text : std::string());
    }
    host()->recordMethodCall(std::move(call));
    return host()->methodCallAnswer();
}
// Slot 104: the declared type, subtype, length and name of the variable
// passed in a parameter: 16-bit type, 16-bit subtype, 32-bit length, then
// a 255-character string.
struct ValueInfo {
    qshort type;
    qshort subtype;
    qlong length;
    EXTstringBytes name;
};
// Returns 0 with the record untouched if anything needed is null.
qbyte getValueInfo(tag_EXTParamInfo* parameter, void* record)
{
    auto* out = static_cast<ValueInfo*>(record);
    if (!parameter || !out || !parameter->mValue)
        return 0;
    auto* value = static_cast<fldval*>(parameter->mValue);
    out->type = static_cast<qshort>(value->type);
    out->subtype = value->subtype;
    out->length = value->getBinLen();
    // The host finds the name by the address of the fldval, so the parameter's own pointer is
    // passed and not a copy. Without a host the name is empty and the call still succeeds.
    putNative(&out->name, host() ? host()->variableNameOf(value) : std::string());
    return 1;
}
// Answers 0, the value getInstance gives when there is no object.
qlong objectKey(void*)
{
    return 0;
}
void classCacheChanged(const EXTstringBytes* text)
{
    if (host())
        host()->record("call", "classCacheChanged " + stringUtf8(text));
}
// Acts only on the pointer hostObject hands out, the current host itself.
void setHostObjectField(void* object, void* field)
{
    if (!host() || object != host() || !field)
        return;
    host()->record("call", "setHostObjectField");
    const qlong preference = host()->javaReturnsNative() ? 1 : 0;
    // Writes a whole qlong, so the field must have room for one, though the value is just 0 or 1.
    std::memcpy(field, &preference, sizeof preference);
}

EXThostSlot g_components[kEcoTableSlots];

// ---- files

struct HostFile {
    std::FILE* stream = nullptr;
    std::string path;
};

// Replacing byte by byte works on UTF-8 because a backslash byte never occurs inside a multibyte
// character.
std::string hostPath(const EXTstringBytes* s)
{
    std::string path = stringUtf8(s);
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    return path;
}

// Results: 0 success, otherwise an error code in the low 16 bits.
constexpr qlong kFileError = 1;

void* fileNew()
{
    return new (std::nothrow) HostFile;
}
// Clearing the stream makes a second close harmless, which fileDispose, fileCreate and fileOpen
// rely on. The object itself stays usable.
void fileClose(void* file)
{
    auto* f = static_cast<HostFile*>(file);
    if (f && f->stream) {
        std::fclose(f->stream);
        f->stream = nullptr;
    }
}
void fileDispose(void* file)
{
    fileClose(file);
    delete static_cast<HostFile*>(file);
}
qlong fileCreate(void* file, const EXTstringBytes* path, qlong)
{
    auto* f = static_cast<HostFile*>(file);
    if (!f)
        return kFileError;
    fileClose(f);
    f->path = hostPath(path);
    // Mode w+b empties a file that already exists. Binary mode keeps offsets equal to byte counts
    // on Windows as well.
    f->stream = std::fopen(f->path.c_str(), "w+b");
    return f->stream ? 0 : kFileError;
}
// Neither mode creates a file, so a missing one gives kFileError. The path is stored before the
// attempt and stays set after a failure.
qlong fileOpen(void* file, const EXTstringBytes* path, qlong, qlong write)
{
    auto* f = static_cast<HostFile*>(file);
    if (!f)
        return kFileError;
    fileClose(f);
    f->path = hostPath(path);
    f->stream = std::fopen(f->path.c_str(), write ? "r+b" : "rb");
    return f->stream ? 0 : kFileError;
}
void fileDelete(const EXTstringBytes* path)
{
    std::remove(hostPath(path).c_str());
}
// Tests by opening for reading, so a file that cannot be read counts as absent.
qlong fileExists(const EXTstringBytes* path, qlong)
{
    std::FILE* stream = std::fopen(hostPath(path).c_str(), "rb");
    if (!stream)
        return 0;
    std::fclose(stream);
    return 1;
}
// A negative position means to go on from the current one. Fewer bytes than asked for is an error
// even though they are in the buffer: 10 bytes at position 95 of a 100-byte file delivers 5 and
// returns kFileError.
qlong fileRead(void* file, qbyte* buffer, qlong position, qlong length)
{
    auto* f = static_cast<HostFile*>(file);
    if (!f || !f->stream || !buffer || length < 0)
        return kFileError;
    if (position >= 0 && std::fseek(f->stream, position, SEEK_SET) != 0)
        return kFileError;
    return std::fread(buffer, 1, static_cast<size_t>(length), f->stream) == static_cast<size_t>(length) ? 0
                                                                                                        : kFileError;
}
qlong fileWrite(void* file, const qbyte* buffer, qlong position, qlong length)
{
    auto* f = static_cast<HostFile*>(file);
    if (!f || !f->stream || !buffer || length < 0)
        return kFileError;
    // Position follows the same rule as in fileRead. The seek also meets the C requirement to
    // reposition a stream between reading and writing.
    if (position >= 0 && std::fseek(f->stream, position, SEEK_SET) != 0)
        return kFileError;
    return std::fwrite(buffer, 1, static_cast<size_t>(length), f->stream) == static_cast<size_t>(length) ? 0
                                                                                                         : kFileError;
}
// A result of 0 means either the start of the file or no open stream.
qlong fileGetPosition(void* file)
{
    auto* f = static_cast<HostFile*>(file);
    return f && f->stream ? static_cast<qlong>(std::ftell(f->stream)) : 0;
}
void fileSetPosition(void* file, qlong position)
{
    auto* f = static_cast<HostFile*>(file);
    if (f && f->stream)
        std::fseek(f->stream, position, SEEK_SET);
}
// Measures by seeking to the end, then goes back, so that reads and writes with a negative
// position carry on where they were. At 40 in a 100-byte file it returns 100 and leaves the
// position at 40.
qlong fileGetSize(void* file)
{
    auto* f = static_cast<HostFile*>(file);
    if (!f || !f->stream)
        return 0;
    const long at = std::ftell(f->stream);
    std::fseek(f->stream, 0, SEEK_END);
    const long size = std::ftell(f->stream);
    std::fseek(f->stream, at, SEEK_SET);
    return static_cast<qlong>(size);
}
// Empties the whole file whatever the current position, by reopening its stored path. Since
// freopen closes the old stream even on failure, its result must replace the pointer; a null then
// marks the file closed.
void fileTruncate(void* file)
{
    auto* f = static_cast<HostFile*>(file);
    if (f && f->stream)
        f->stream = std::freopen(f->path.c_str(), "w+b", f->stream);
}
void fileGetPathName(void* file, EXTstringBytes* out, qlong)
{
    auto* f = static_cast<HostFile*>(file);
    putNative(out, f ? f->path : std::string());
}
void fileGetHostFolder(void*, EXTstringBytes* out)
{
    putNative(out, host() ? host()->hostFolder() : std::string());
}

EXThostSlot g_files[kFileTableSlots];

// ---- data access and character sets

// Converts 8-bit text in place between the Vimox set (1) and the external's
// native set, code page 1252 (2).
void convertCharSet(qlong from, qlong to, qbyte* text, qlong length)
{
    if (!text || length <= 0 || from == to)
        return;
    const CHRcharsetMap* map = CHRinitCharsetMap();
    for (qlong i = 0; i < length; ++i) {
        if (from == 1 && to == 2) {
            // Both directions go through Unicode. Here the table gives the byte's code point,
            // which is then written as a native byte.
            const std::string native = unicodeToNative(std::u32string(1, static_cast<char32_t>(CHR8bitTable[text[i]])));
            text[i] = static_cast<qbyte>(native[0]);
        } else if (from == 2 && to == 1 && map) {
            // The reverse path: native byte 0x80 becomes U+20AC, and the map turns that into its
            // own byte. Without a map the text stays unconverted.
            const std::u32string code = nativeToUnicode(reinterpret_cast<const char*>(text + i), 1);
            text[i] = map->toByte(code[0]);
        }
    }
}

EXThostSlot g_dam[kDamTableSlots];

} // namespace

// Slots are filled on the first call, and later calls return the same array. The flag has no lock,
// so the first call must finish before another thread asks for the table.
EXThostTable componentTable()
{
    static bool filled = false;
    if (!filled) {
        filled = true;
        EXTputSlot<extslot::components::SendCompEvent>(g_components, &sendCompEvent);
        EXTputSlot<extslot::components::AddTraceLine>(g_components, &addTraceLine);
        EXTputSlot<extslot::components::GetFont>(g_components, &getFont);
        EXTputSlot<extslot::components::SetError>(g_components, &setError);
        EXTputSlot<extslot::components::GlobalAlloc>(g_components, &globalAlloc);
        EXTputSlot<extslot::components::GlobalReAlloc>(g_components, &globalReAlloc);
        EXTputSlot<extslot::components::GlobalFree>(g_components, &globalFree);
        EXTputSlot<extslot::components::GetHostObject>(g_components, &hostObject);
        EXTputSlot<extslot::components::GetInstance>(g_components, &getInstance);
        EXTputSlot<extslot::components::CallHostMethod>(g_components, &callHostMethod);
        EXTputSlot<extslot::components::GetValueInfo>(g_components, &getValueInfo);
        EXTputSlot<extslot::components::GetObjectKey>(g_components, &objectKey);
        EXTputSlot<extslot::components::ClassCacheChanged>(g_components, &classCacheChanged);
        EXTputSlot<extslot::components::SetHostObjectField>(g_components, &setHostObjectField);
    }
    return g_components;
}

EXThostTable fileTable()
{
    static bool filled = false;
    if (!filled) {
        filled = true;
        EXTputSlot<extslot::files::New>(g_files, &fileNew);
        EXTputSlot<extslot::files::Dispose>(g_files, &fileDispose);
        EXTputSlot<extslot::files::Create>(g_files, &fileCreate);
        EXTputSlot<extslot::files::Open>(g_files, &fileOpen);
        EXTputSlot<extslot::files::Close>(g_files, &fileClose);
        EXTputSlot<extslot::files::Delete>(g_files, &fileDelete);
        EXTputSlot<extslot::files::Exists>(g_files, &fileExists);
        EXTputSlot<extslot::files::Read>(g_files, &fileRead);
        EXTputSlot<extslot::files::Write>(g_files, &fileWrite);
        EXTputSlot<extslot::files::GetPosition>(g_files, &fileGetPosition);
        EXTputSlot<extslot::files::SetPosition>(g_files, &fileSetPosition);
        EXTputSlot<extslot::files::GetSize>(g_files, &fileGetSize);
        EXTputSlot<extslot::files::Truncate>(g_files, &fileTruncate);
        EXTputSlot<extslot::files::GetPathName>(g_files, &fileGetPathName);
        // Two slots share one function, so both answer with the host folder.
        EXTputSlot<extslot::files::GetHostPath>(g_files, &fileGetHostFolder);
        EXTputSlot<extslot::files::GetHostFolder>(g_files, &fileGetHostFolder);
    }
    return g_files;
}

EXThostTable damTable()
{
    static bool filled = false;
    if (!filled) {
        filled = true;
        // Runs before the slot below is put, so convertCharSet holds its slot even if this call
        // fills the same one.
        fillDataAccessSlots(g_dam);
        EXTputSlot<extslot::data_access::ConvertCharSet>(g_dam, &convertCharSet);
    }
    return g_dam;
}

} // namespace vxdesktop
