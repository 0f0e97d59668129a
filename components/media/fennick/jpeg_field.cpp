/*
 * Keeps a picture as JPEG bytes in m_data, with the decoded map in m_picture and, for maps with a
 * colour table, a palette in m_palette. Setting the primary data, loading a file, pasting and undo
 * each store new bytes and then call decode, which rebuilds the map, the image size and the scroll
 * ranges. The bytes are a bare JPEG stream or one behind a header of kHeaderSize bytes: classify
 * tells them apart, headed adds the header, and decode and writeJpeg step over it. Painting and
 * scrolling work from the map and the image size, so a change of the bytes must be followed by
 * decode or freeContents. The host comes in through handleMessage, propertyMessage, methodCall and
 * the primary data calls.
 */
#include "jpeg_field.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>

#include "common/utf16.h"
#include "component_common.h"
#include "component_tables.h"
#include "jpeg_codec.h"
#include "tulbgui/bitmaps.h"
#include "tulbgui/clipping.h"
#include "tulbgui/colors.h"
#include "tulbgui/drawing.h"
#include "tulbgui/drawing_objects.h"
#include "tulbgui/geometry.h"
#include "tulbgui/pictures.h"
#include "tulbgui/window.h"
#include "tulbgui/window_services.h"
#include "tulbmain/component_messages.h"
#include "tulbmain/component_properties.h"
#include "tulbmain/edit_menu.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extres.h"
#include "user_files.h"
#include "vx/path.h"
#include "vx/win_messages.h"
#include "vx/win_user.h"

namespace fennick {

namespace {

// Nine characters are stored and compared at offset 16 of the header; the closing zero of the
// string is not part of the format.
constexpr char kTag[] = "VIMOXJPEG";

// Property ids.
constexpr qlong kPropPath = 4000;
constexpr qlong kPropPalette = 4001;
constexpr qlong kPropImageWidth = 4002;
constexpr qlong kPropImageHeight = 4003;
constexpr qlong kPropFast = 4004;
constexpr qlong kPropNoSmooth = 4005;
constexpr qlong kPropVertScrollOwn = 4006;
constexpr qlong kPropHorzScrollOwn = 4007;
constexpr qlong kPropNoScaleOwn = 4008;

constexpr qlong kMethodAbout = -1001;
constexpr qlong kMethodWriteJpeg = 1;

// Measured against the stored bytes, header included: 200 * 1024. A set of exactly this size still
// decodes without the busy cursor.
constexpr qlong kBusyCursorAbove = 204800;
// Also the size of the buffer loadPath puts on the stack.
constexpr size_t kFilePiece = 32768;

constexpr WPARAM kNotifyPictureLoaded = 30015;
constexpr qlong kMsgDrawInto = 9217;

constexpr qshort kLoadTitleText = 5000;
constexpr qshort kLoadFilterText = 5001;
constexpr qshort kAboutTitleText = 6000;
constexpr qshort kAboutText = 6001;

// The values double as one-based places in the enabled array of editMenuState, so kCut (2) is
// answered in enabled[1]. There is no command 6 here.
enum EditCommand : qlong { kUndo = 1, kCut = 2, kPaste = 3, kCopy = 4, kClear = 5, kPasteFromFile = 7 };

// The record of message 9217: a device context, one byte, then the
// destination rectangle, packed.
#pragma pack(push, 1)
struct DrawIntoRecord {
    HDC dc;
    // Not read here, but it holds its place: without it the destination would be read one byte too
    // early.
    qbyte flag;
    qrect destination;
};
#pragma pack(pop)

// Runs the busy cursor for its scope.
class BusyCursor {
public:
    // What WNDsetCursor returns is kept and handed back to it in the destructor, so the cursor is
    // put back on every way out of the scope.
    BusyCursor()
        : m_previous(WNDsetCursor(kWNDcursorWait))
    {
    }
    ~BusyCursor() { WNDsetCursor(m_previous); }
    // A copy would put the cursor back a second time, perhaps while another scope still shows its
    // own.
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    qulong m_previous;
};

// The text is indexed from 1 to its length and holds whole code points. Those from 0x10000 up
// become two UTF-16 units before the path conversion: U+1F600 goes in as D83D DE00.
std::string toUtf8(const strxxx& text)
{
    std::u16string wide;
    for (qshort i = 1; i <= text.length(); ++i) {
        const qulong c = text[i];
        if (c >= 0x10000) {
            wide.push_back(vxutf16::highSurrogate(c));
            wide.push_back(vxutf16::lowSurrogate(c));
        } else {
            wide.push_back(static_cast<char16_t>(c));
        }
    }
    return vx::pathToHost(wide);
}

// Both callers pass id 0, which makes the value the result of the call and not a numbered
// parameter.
void addResult(EXTCompInfo* info, qlong id, EXTfldval& value, qshort type)
{
    ECOaddParam(info, &value, id, type, 0, 0, 0);
}

} // namespace

// Looks at the leading bytes only, so a recognised form does not promise that the picture decodes.
// The minimum length comes first because bytes 0 to 3 are read after it.
PictureForm classify(const qbyte* bytes, qlong length)
{
    if (!bytes || length < kMinimumPicture)
        return PictureForm::None;
    // FF D8 is the start-of-image marker of JPEG. A block made by headed begins with a zero byte,
    // so it cannot be taken for a bare stream.
    if (bytes[0] == 0xFF && bytes[1] == 0xD8)
        return PictureForm::Raw;
    // The tag fills bytes 16 to 24, so the length is checked against the whole header before
    // memcmp reads that far.
    if (bytes[1] == 9 && bytes[2] == 0x41 && bytes[3] == 0x41 && length >= kHeaderSize
        && std::memcmp(bytes + 16, kTag, 9) == 0)
        return PictureForm::Headed;
    return PictureForm::None;
}

// The counterpart of the Headed test in classify; the bytes checked there and written here must
// stay the same. A null stream or a length of zero or less gives the header alone, which loadPath
// uses as the start of its block.
std::vector<qbyte> headed(const qbyte* stream, qlong length)
{
    const size_t streamBytes = stream && length > 0 ? static_cast<size_t>(length) : 0;
    // Filled with zeros, so header bytes not set below are zero.
    std::vector<qbyte> out(static_cast<size_t>(kHeaderSize) + streamBytes, 0);
    out[1] = 9;
    out[2] = 0x41;
    out[3] = 0x41;
    std::memcpy(out.data() + 16, kTag, 9);
    std::copy_n(stream, streamBytes, out.begin() + kHeaderSize);
    return out;
}

// The colours are read at once so that the first paint has them; nothing needs a repaint yet,
// hence false.
JpegField::JpegField(HWND window, qbyte creationFlags)
    : m_window(window)
    , m_creationFlags(creationFlags)
{
    readHostColours(false);
}

// freeContents leaves the undo copy alone, because cut and clear rely on it surviving, so it is
// released separately here.
JpegField::~JpegField()
{
    freeContents();
    m_undoData.setSize(0);
}

// A property the host does not answer leaves its field as it was. Up to three changes lead to a
// single repaint.
void JpegField::readHostColours(bool invalidateChanged)
{
    bool changed = false;
    auto read = [&](qshort id, auto& field) {
        EXTfldval value;
        if (!ECOgetProperty(m_window, id, value))
            return;
        // Converted to the field's own type before the comparison, so a value that only differs in
        // bits the field cannot hold does not count as a change.
        const auto next = static_cast<std::remove_reference_t<decltype(field)>>(value.getLong());
        if (next != field) {
            field = next;
            changed = true;
        }
    };
    read(static_cast<qshort>(kPropForeColor), m_foreColor);
    read(static_cast<qshort>(kPropBackColor), m_backColor);
    read(static_cast<qshort>(kPropBackPattern), m_backPattern);
    if (changed && invalidateChanged)
        invalidate();
}

// Drops the bytes and everything derived from them, but keeps the path, the decode flags and the
// undo copy. It does not repaint or reset the scroll bars; that is left to the callers.
void JpegField::freeContents()
{
    m_data.setSize(0);
    if (m_picture) {
        GDIdeleteHPIXMAP(m_picture);
        m_picture = nullptr;
    }
    if (m_palette) {
        // The window may still have the palette selected, so it is taken off before it is deleted.
        // With other creation flags the palette was never given to the window.
        if (m_creationFlags == 0 && m_window)
            GDIsetPalette(m_window, nullptr);
        GDIdeletePalette(m_palette);
        m_palette = nullptr;
    }
    m_imageWidth = 0;
    m_imageHeight = 0;
}

void JpegField::invalidate()
{
    if (m_window)
        WNDinvalidateRect(m_window, nullptr);
}

// The old map goes first, so empty bytes or a failed decode leave m_picture null. In both cases
// the image size and the palette stay as they were; a caller that wants them gone calls
// freeContents before it stores new bytes.
void JpegField::decode()
{
    if (m_picture) {
        GDIdeleteHPIXMAP(m_picture);
        m_picture = nullptr;
    }
    if (!hasData())
        return;
    const qbyte* bytes = m_data.data();
    qlong length = m_data.len();
    // decodeJpeg wants the bare stream, so pointer and length move together past the header.
    if (classify(bytes, length) == PictureForm::Headed) {
        bytes += kHeaderSize;
        length -= kHeaderSize;
    }
    m_picture = decodeJpeg(bytes, length, m_decodeFlags);
    if (!m_picture)
        return;
    HPIXMAPinfo info {};
    GDIgetHPIXMAPinfo(m_picture, &info);
    // decodeJpeg gives an 8-bit map for greyscale pictures and in fast mode. Its 32-bit maps have
    // no colour table and skip this block.
    if (info.bitsPerPixel <= 8 && info.colors > 0) {
        qColorEntry table[256] = {};
        const qshort count = GDIgetColorEntries(m_picture, 0, static_cast<qshort>(info.colors), table);
        // Same order as in freeContents: off the window first, then deleted, then replaced.
        if (m_palette) {
            if (m_creationFlags == 0 && m_window)
                GDIsetPalette(m_window, nullptr);
            GDIdeletePalette(m_palette);
        }
        m_palette = GDIcreatePalette(count, table);
        // Bit 0 of m_flags is the palette property. While it is off the palette is still built, so
        // that switching the property on can select it without a new decode.
        if (m_creationFlags == 0 && (m_flags & 1) && m_window)
            GDIsetPalette(m_window, m_palette);
    }
    m_imageWidth = info.width;
    m_imageHeight = info.height;
    if (m_creationFlags == 0)
        updateScrollRanges();
}

// Ranges and pages count scroll units, not pixels. With a unit of 8, a field 200 pixels wide and a
// picture of 800 give a page of 200 / 8 = 25 and a maximum of 801 / 8 = 100. The units must not be
// zero. A window without scroll bars is left untouched.
void JpegField::updateScrollRanges()
{
    if (!m_window)
        return;
    const qulong style = WNDgetWindowLong(m_window, GWL_STYLE);
    if (!(style & (WS_HSCROLL | WS_VSCROLL)))
        return;
    qrect client {};
    WNDgetClientRect(m_window, &client);
    if (style & WS_HSCROLL) {
        // The client rectangle includes its right edge, hence the + 1. A field narrower than one
        // unit would give a page of 0, so it is raised to 1.
        const qlong page = std::max<qlong>(1, (client.right - client.left + 1) / m_scrollUnitH);
        WNDsetScrollRange(m_window, SB_HORZ, 0, (m_imageWidth + 1) / m_scrollUnitH, page, 1);
    }
    if (style & WS_VSCROLL) {
        const qlong page = std::max<qlong>(1, (client.bottom - client.top + 1) / m_scrollUnitV);
        WNDsetScrollRange(m_window, SB_VERT, 0, (m_imageHeight + 1) / m_scrollUnitV, page, 1);
    }
}

// Copies the bytes. They must not point into m_data, which is emptied before the copy. With no
// length or no memory the field stays empty.
void JpegField::adoptBytes(const qbyte* bytes, qlong length)
{
    m_data.setSize(0);
    if (length <= 0 || !m_data.setSize(length))
        return;
    std::memcpy(m_data.data(), bytes, static_cast<size_t>(length));
    m_data.setLen(length);
}

// ---------------------------------------------------------------- primary data

qlong JpegField::setPrimaryData(EXTCompInfo* info, bool busyCursorAllowed)
{
    // The old contents go whatever comes in: with no parameter, or with bytes classify does not
    // know, the field ends up empty and the answer is 0.
    freeContents();
    tag_EXTParamInfo* param = ECOfindParamNum(info, 1);
    qlong taken = 0;
    if (param && param->value) {
        EXTfldval value(param->value);
        // This handle belongs to the method: m_data adopts it if the bytes are recognised,
        // otherwise it is freed below.
        qHandleInfo* copy = value.getHandle(1);
        if (copy && classify(copy->data, copy->len) != PictureForm::None) {
            m_data.adopt(copy);
            // Says that the bytes were accepted, and stays 1 even if decode then gets no picture
            // from them.
            taken = 1;
            if (busyCursorAllowed && m_data.len() > kBusyCursorAbove) {
                {
                    // The inner scope ends the busy cursor before the property inspector is
                    // updated.
                    BusyCursor busy;
                    decode();
                }
                ECOupdatePropInsp(nullptr, 0);
            } else {
                decode();
            }
        } else if (copy) {
            HANglobalFree(copy);
        }
    }
    if (m_window) {
        // Needed besides the call in decode, which is not reached when the field is now empty or
        // the picture failed to decode.
        updateScrollRanges();
        // Data may be set while the window is being painted; forcing another paint from inside
        // that one is avoided.
        if (!WNDisPaintInProgress()) {
            invalidate();
            WNDupdateWindow(m_window);
        }
    }
    return taken;
}

// The host is given the headed form whichever form is stored; a bare stream gets its header in a
// temporary block and m_data is not changed. An empty field answers 0 and adds no result.
qlong JpegField::getPrimaryData(EXTCompInfo* info)
{
    if (!hasData())
        return 0;
    EXTfldval value;
    if (classify(m_data.data(), m_data.len()) == PictureForm::Headed) {
        value.setBinary(fftPicture, m_data.data(), m_data.len(), 0);
    } else {
        const std::vector<qbyte> block = headed(m_data.data(), m_data.len());
        value.setBinary(fftPicture, block.data(), static_cast<qlong>(block.size()), 0);
    }
    addResult(info, 0, value, fftPicture);
    return 1;
}

// Answers 0 when there is nothing to compare, 1 for identical bytes and 2 for different ones. The
// stored bytes are compared as they lie, header included.
qlong JpegField::comparePrimaryData(EXTCompInfo* info)
{
    tag_EXTParamInfo* param = ECOfindParamNum(info, 1);
    if (!hasData() || !param || !param->value)
        return 0;
    EXTfldval value(param->value);
    // Asked for with 0 and, unlike the handle in setPrimaryData, not freed here.
    qHandleInfo* bytes = value.getHandle(0);
    if (bytes && bytes->len == m_data.len()
        && std::memcmp(bytes->data, m_data.data(), static_cast<size_t>(bytes->len)) == 0)
        return 1;
    return 2;
}

// Must agree with the size of the block getPrimaryData builds: a bare stream of 5000 bytes is
// reported as 5000 + kHeaderSize. The qlong behind lParam is written only when the answer is 1.
qlong JpegField::primaryDataLength(LPARAM lParam)
{
    // The length handed over by ECM_GETPRIMARYDATA: always headed.
    if (!hasData() || !lParam)
        return 0;
    const bool isHeaded = classify(m_data.data(), m_data.len()) == PictureForm::Headed;
    *reinterpret_cast<qlong*>(lParam) = m_data.len() + (isHeaded ? 0 : kHeaderSize);
    return 1;
}

// Right and bottom are inclusive: 640 by 480 gives 0, 0, 639, 479. An empty field has size 0 and
// gives -1 for both.
void JpegField::pictureExtent(qrect* rect)
{
    if (rect)
        *rect = qrect { 0, 0, m_imageWidth - 1, m_imageHeight - 1 };
}

// ---------------------------------------------------------------- files

bool JpegField::loadPath(const std::string& hostPath)
{
    // The old picture is dropped before the file is opened, so a path that cannot be opened leaves
    // the field empty.
    freeContents();
    if (hostPath.empty())
        return false;
    std::FILE* file = std::fopen(hostPath.c_str(), "rb");
    if (!file)
        return false;
    BusyCursor busy;
    // The block starts as a bare header and the file is appended to it, which avoids a second copy
    // just to put the header in front.
    std::vector<qbyte> bytes = headed(nullptr, 0);
    qbyte piece[kFilePiece];
    for (;;) {
        const size_t got = std::fread(piece, 1, sizeof piece, file);
        if (got == 0)
            break;
        // The block counts the bytes actually read, not the length the
        // file had when it was opened.
        bytes.insert(bytes.end(), piece, piece + got);
    }
    std::fclose(file);
    adoptBytes(bytes.data(), static_cast<qlong>(bytes.size()));
    decode();
    // Sent after decode, so a receiver that asks for the picture or its size gets the new one.
    if (m_creationFlags == 0 && m_window)
        WNDsendMessage(m_window, kMsgNotify, kNotifyPictureLoaded, 0);
    // Reports that the file was opened and read; whether it decoded shows in m_picture.
    return true;
}

// Writes the bare JPEG stream, without the field's own header, so that other programs can open the
// file.
bool JpegField::writeJpeg(const std::string& serverPath)
{
    if (!hasData())
        return false;
    std::FILE* file = openServerPathForWriting(serverPath);
    if (!file)
        return false;
    const qbyte* bytes = m_data.data();
    size_t length = static_cast<size_t>(m_data.len());
    if (classify(bytes, m_data.len()) == PictureForm::Headed) {
        bytes += kHeaderSize;
        length -= kHeaderSize;
    }
    bool written = true;
    // A stream of 70000 bytes goes out as 32768, 32768 and 4464. The first short write ends the
    // loop.
    for (size_t at = 0; at < length && written; at += kFilePiece) {
        const size_t piece = std::min(kFilePiece, length - at);
        written = std::fwrite(bytes + at, 1, piece, file) == piece;
    }
    // fclose stands first so that the file is closed even after a failed write. Its result counts
    // too, because buffered bytes may fail to reach the disk only then.
    written = std::fclose(file) == 0 && written;
    return written;
}

// ---------------------------------------------------------------- properties

namespace {

using components::kTypeBoolean;
using components::kTypeBuiltIn;
using components::kTypeInteger;
using components::kTypePicture;
using components::PropertyRow;
using components::propertyRow;

using components::booleanValue;
using components::integerValue;

// Set of a property the field shows but does not take: answered 1.
qlong ignoreValue(JpegField&, EXTfldval&)
{
    return 1;
}

} // namespace

// A scroll bar, read from and written to the window's style, under its
// built-in id (listed) or the field's own number (answered only).
template <qulong Bit>
constexpr PropertyRow<JpegField> JpegField::scrollRow(qlong id, qlong text, components::Listed listed)
{
    // Bit is a template parameter, so the lambdas need no capture and one function serves both
    // bars.
    return { .row = propertyRow(id, text, kTypeBoolean),
        .read =
            [](JpegField& field, EXTfldval& value) {
                // Without a window the bar reads as off.
                return booleanValue(value, field.m_window && (WNDgetWindowLong(field.m_window, GWL_STYLE) & Bit));
            },
        .write = [](JpegField& field, EXTfldval& value) -> qlong {
            if (field.m_window) {
                const qulong style = WNDgetWindowLong(field.m_window, GWL_STYLE);
                // Changes the one bit and keeps the rest of the style. The ranges follow at once,
                // since updateScrollRanges passes over a bar whose bit is not set.
                WNDsetWindowLong(field.m_window, GWL_STYLE, value.getLong() ? (style | Bit) : (style & ~Bit));
                field.updateScrollRanges();
            }
            return 1;
        },
        .listed = listed };
}

// Used for the built-in id and for the field's own number; both rows read and write the same
// m_noScale.
constexpr PropertyRow<JpegField> JpegField::noScaleRow(qlong id, qlong text, components::Listed listed)
{
    return { .row = propertyRow(id, text, kTypeBoolean),
        .read = [](JpegField& field, EXTfldval& value) { return booleanValue(value, field.m_noScale); },
        .write = [](JpegField& field, EXTfldval& value) -> qlong {
            // Only exactly 1 switches it on, whereas scrollRow takes any value other than zero.
            const qbyte next = value.getLong() == 1 ? 1 : 0;
            const bool changed = next != field.m_noScale;
            field.m_noScale = next;
            field.updateScrollRanges();
            if (changed)
                field.invalidate();
            return 1;
        },
        .listed = listed };
}

// Writing goes through setDecodeFlag, because a changed flag means the stored bytes have to be
// decoded again.
template <qlong Bit> constexpr PropertyRow<JpegField> JpegField::decodeRow(qlong id)
{
    return { .row = propertyRow(id, id, kTypeBoolean),
        .read = [](JpegField& field, EXTfldval& value) { return booleanValue(value, field.m_decodeFlags & Bit); },
        .write = [](JpegField& field, EXTfldval& value) -> qlong {
            field.setDecodeFlag(Bit, value.getLong() == 1);
            return 1;
        } };
}

// The picture field's properties. Its colours are the web client's: get
// and set answer 0 for them. Set answers 1 without a value; every id
// without a row may be assigned and reads as an empty value.
constexpr PropertyRow<JpegField> JpegField::kPropertyRows[] = {
    { .row = propertyRow(kPropPath, 0),
        .read = [](JpegField& field, EXTfldval& value) -> qlong {
            // The path last picked through kPasteFromFile; pastePixmap clears it.
            value.setChar(field.m_path, 0);
            return fftCharacter;
        },
        .write = ignoreValue,
        .listed = components::Listed::No },
    { .row = propertyRow(kPropPalette, kPropPalette, kTypeBoolean),
        .read = [](JpegField& field, EXTfldval& value) { return booleanValue(value, field.m_flags & 1); },
        .write = [](JpegField& field, EXTfldval& value) -> qlong {
            // Replaces bit 0 alone and keeps the other bits of m_flags. decode looks at the same
            // bit when it makes a new palette.
            field.m_flags = static_cast<qushort>((field.m_flags & ~1u) | (value.getLong() ? 1u : 0u));
            if (field.m_creationFlags == 0 && field.m_window) {
                // Switching off gives the window no palette but keeps m_palette for a later switch
                // on.
                GDIsetPalette(field.m_window, (field.m_flags & 1) ? field.m_palette : nullptr);
                field.invalidate();
            }
            return 1;
        } },
    { .row = propertyRow(kPropImageWidth, kPropImageWidth, kTypeInteger),
        .read = [](JpegField& field, EXTfldval& value) { return integerValue(value, field.m_imageWidth); },
        .write = ignoreValue,
        .canAssign = 0 },
    { .row = propertyRow(kPropImageHeight, kPropImageHeight, kTypeInteger),
        .read = [](JpegField& field, EXTfldval& value) { return integerValue(value, field.m_imageHeight); },
        .write = ignoreValue,
        .canAssign = 0 },
    decodeRow<kDecodeFast>(kPropFast),
    decodeRow<kDecodeNoSmooth>(kPropNoSmooth),
    scrollRow<WS_VSCROLL>(kPropVertScroll, 4006, components::Listed::Yes),
    scrollRow<WS_HSCROLL>(kPropHorzScroll, 4007, components::Listed::Yes),
    noScaleRow(kPropNoScale, 4008, components::Listed::Yes),
    { .row = propertyRow(kPropDataName, 5000, kTypePicture, components::kFlagDataName), .passOn = true },
    components::booleanMemberRow<&JpegField::m_allowClipboard>(
        propertyRow(components::kPropAllowClipboard, 5024, kTypeBoolean, 0x40000000)),
    { .row = propertyRow(kPropBackColor, 4020, kTypeBuiltIn) },
    { .row = propertyRow(kPropForeColor, 4021, kTypeBuiltIn) },
    { .row = propertyRow(kPropBackPattern, 4022, kTypeBuiltIn) },
    { .row = propertyRow(kPropKeepAspect, 4010, kTypeBoolean),
        .read = [](JpegField& field, EXTfldval& value) { return booleanValue(value, field.m_keepAspectRatio); },
        .write = [](JpegField& field, EXTfldval& value) -> qlong {
            const qbyte next = value.getLong() != 0 ? 1 : 0;
            if (next != field.m_keepAspectRatio) {
                field.m_keepAspectRatio = next;
                field.invalidate();
            }
            return 1;
        } },
    { .row = propertyRow(kPropPictureAlign, 4011, kTypeInteger, components::kFlagHostConstants, 1088, 1096),
        .read = [](JpegField& field, EXTfldval& value) { return integerValue(value, field.m_pictureAlign); },
        .write = [](JpegField& field, EXTfldval& value) -> qlong {
            // The low 16 bits are kept, so 65537 is stored as 1. The comparison uses the stored
            // form, and an unchanged value causes no repaint.
            const auto next = static_cast<qshort>(value.getLong() & 0xFFFF);
            if (next != field.m_pictureAlign) {
                field.m_pictureAlign = next;
                field.invalidate();
            }
            return 1;
        } },
    scrollRow<WS_VSCROLL>(kPropVertScrollOwn, 0, components::Listed::No),
    scrollRow<WS_HSCROLL>(kPropHorzScrollOwn, 0, components::Listed::No),
    noScaleRow(kPropNoScaleOwn, 0, components::Listed::No),
};

std::span<ECOproperty> JpegField::propertyTable()
{
    return components::reportedTable<JpegField>();
}

// The rows are tried first. An empty optional means that none of them answered, and only then does
// the catch-all for unlisted ids reply.
qlong JpegField::propertyMessage(qlong message, EXTCompInfo* info)
{
    if (const std::optional<qlong> answer
        = components::answerProperty<JpegField>(kPropertyRows, *this, message, info, { .setWithoutValue = 1 }))
        return *answer;
    return components::answerAnyIdAsEmpty(message, info);
}

// With flags of 1, setting bit 2 gives 3. An unchanged result returns early, which saves a full
// decode. Without data the flag is only kept and takes effect at the next decode.
void JpegField::setDecodeFlag(qlong bit, bool on)
{
    const qlong next = on ? (m_decodeFlags | bit) : (m_decodeFlags & ~bit);
    if (next == m_decodeFlags)
        return;
    m_decodeFlags = next;
    if (hasData()) {
        BusyCursor busy;
        decode();
        if (m_creationFlags == 0)
            invalidate();
    }
}

void JpegField::methodCall(EXTCompInfo* info)
{
    // A call without parameters gets id 0, which matches neither method and is ignored.
    const qlong id = info && info->params ? info->params->id : 0;
    if (id == kMethodAbout) {
        about();
        return;
    }
    if (id != kMethodWriteJpeg)
        return;
    tag_EXTParamInfo* param = ECOfindParamNum(info, 1);
    if (!param || !param->value)
        return;
    EXTfldval argument(param->value);
    str255 path;
    argument.getChar(path, 0);
    EXTfldval result;
    // The boolean is passed as 2 for written and 1 for not written.
    result.setBool(writeJpeg(toUtf8(path)) ? 2 : 1);
    addResult(info, 0, result, fftBoolean);
}

void JpegField::about()
{
    // The about box is a message box with the title and the acknowledgement.
    qulong title[256] = {};
    qulong text[256] = {};
    const qlong titleLength = RESloadString(components::moduleHandle(), kAboutTitleText, title, 255);
    const qlong textLength = RESloadString(components::moduleHandle(), kAboutText, text, 255);
    // Each 32-bit character becomes one UTF-16 unit, so both texts must stay within U+FFFF.
    std::u16string wideTitle(title, title + titleLength);
    std::u16string wideText(text, text + textLength);
    MessageBoxW(
        m_window, reinterpret_cast<LPCWSTR>(wideText.c_str()), reinterpret_cast<LPCWSTR>(wideTitle.c_str()), MB_OK);
}

// ---------------------------------------------------------------- drawing

void JpegField::fillBackground(HDC dc, const qrect& rect)
{
    qrect area = rect;
    // The pattern is drawn in the text and background colours of the device context, so these are
    // set before the fill and put back after it for whatever the caller draws next.
    const qulong oldText = GDIsetTextColor(dc, m_foreColor);
    const qulong oldBack = GDIsetBkColor(dc, m_backColor);
    if (void* brush = GDIcreateBrush(m_backPattern)) {
        GDIfillRect(dc, &area, brush);
        GDIdeleteObject(brush);
    }
    GDIsetTextColor(dc, oldText);
    GDIsetBkColor(dc, oldBack);
}

// False only when painting could not begin. Every later way out must pass WNDendPaint.
bool JpegField::paint()
{
    WNDpaintStruct paintState {};
    if (!WNDbeginPaint(m_window, &paintState))
        return false;
    HDC dc = paintState.dc;
    qrect client {};
    WNDgetClientRect(m_window, &client);
    // In design mode the field shows its name, number and knobs instead of the picture.
    if (ECOisDesign(m_window)) {
        ECOdrawDesignName(m_window, dc);
        ECOdrawNumber(m_window, dc);
        ECOdrawMultiKnobs(m_window, dc);
        WNDendPaint(m_window, &paintState);
        return true;
    }
    if (!m_picture) {
        fillBackground(dc, client);
    } else {
        const qulong style = WNDgetWindowLong(m_window, GWL_STYLE);
        const bool horizontalBar = (style & WS_HSCROLL) != 0;
        const bool verticalBar = (style & WS_VSCROLL) != 0;
        // A scroll bar rules scaling out, whatever m_noScale says: a picture fitted to the field
        // would leave nothing to scroll.
        const bool scale = !m_noScale && !horizontalBar && !verticalBar;
        // The picture's full size placed at the client origin, for the alignment only; the drawing
        // below uses map coordinates instead.
        qrect source { client.left, client.top, client.left + m_imageWidth - 1, client.top + m_imageHeight - 1 };
        qrect destination = client;
        if (horizontalBar || verticalBar || !scale) {
            int x = 0;
            int y = 0;
            WNDgetScrollPos(m_window, SB_HORZ, &x);
            WNDgetScrollPos(m_window, SB_VERT, &y);
            // Scroll positions count units: position 3 with a unit of 8 moves the picture 24
            // pixels to the left.
            destination.left -= m_scrollUnitH * x;
            destination.top -= m_scrollUnitV * y;
        }
        GDIalignPicture(destination, source, m_pictureAlign, scale, m_keepAspectRatio, horizontalBar, verticalBar);
        // A picture stretched without regard to its proportions fills the whole field, so the
        // background can be left out.
        if (!scale || m_keepAspectRatio) {
            // The picture may not cover the field: the rest gets the
            // background.
            qrect clip = client;
            const RECT& update = paintState.paint;
            // A RECT excludes its right and bottom edges while a qrect includes them: an update
            // from 0 to 200 becomes 0 to 199.
            qrect painted { update.left, update.top, update.right - 1, update.bottom - 1 };
            clip.left = std::max(clip.left, painted.left);
            clip.top = std::max(clip.top, painted.top);
            clip.right = std::min(clip.right, painted.right);
            clip.bottom = std::min(clip.bottom, painted.bottom);
            GDIsetClipRect(dc, &clip);
            qrect covered = destination;
            // Cutting the picture's area out of the clip keeps the background from being painted
            // beneath it, which would flicker.
            GDIexcludeClipRect(dc, &covered);
            fillBackground(dc, client);
            // The clip must be lifted before the picture is drawn, since it excludes exactly the
            // area the picture goes to.
            GDIsetClipRgn(dc, nullptr);
        }
        qrect whole { 0, 0, m_imageWidth - 1, m_imageHeight - 1 };
        GDIdrawHPIXMAP(dc, m_picture, &whole, &destination, scale);
    }
    ECOdrawMultiKnobs(m_window, dc);
    WNDendPaint(m_window, &paintState);
    return true;
}

// Draws the picture into a context and rectangle the sender chooses. Unlike paint it applies no
// scroll position and fills no background.
void JpegField::drawIntoContext(LPARAM lParam)
{
    if (!m_picture || !lParam)
        return;
    DrawIntoRecord record {};
    // The record is packed, so it is copied out and not read in place, where its fields may be
    // misaligned.
    std::memcpy(&record, reinterpret_cast<const void*>(lParam), sizeof record);
    // Without a window there are no scroll bars, and m_noScale alone decides about scaling.
    const qulong style = m_window ? WNDgetWindowLong(m_window, GWL_STYLE) : 0;
    const bool horizontalBar = (style & WS_HSCROLL) != 0;
    const bool verticalBar = (style & WS_VSCROLL) != 0;
    const bool scale = !m_noScale && !horizontalBar && !verticalBar;
    qrect source { 0, 0, m_imageWidth - 1, m_imageHeight - 1 };
    qrect destination = record.destination;
    GDIalignPicture(destination, source, m_pictureAlign, scale, m_keepAspectRatio, horizontalBar, verticalBar);
    GDIdrawHPIXMAP(record.dc, m_picture, &source, &destination, scale);
}

// False is returned only for code 8; a position that does not change still counts as handled.
bool JpegField::scroll(qlong message, qlong code, qlong position)
{
    const qshort bar = message == WM_VSCROLL ? SB_VERT : SB_HORZ;
    int current = 0;
    int minimum = 0;
    int maximum = 0;
    int page = 0;
    WNDgetScrollPos(m_window, bar, &current);
    WNDgetScrollRange(m_window, bar, &minimum, &maximum, &page);
    int usable = maximum;
    // The last position that still shows a full page: with a range of 0 to 100 and a page of 25 it
    // is 76.
    if (maximum > minimum)
        usable = maximum + 1 - page;
    qrect client {};
    WNDgetClientRect(m_window, &client);
    const qlong unit = bar == SB_VERT ? m_scrollUnitV : m_scrollUnitH;
    // Counted in scroll units despite its name: 200 pixels with a unit of 8 make 25.
    const int pagePixels
        = static_cast<int>((bar == SB_VERT ? client.bottom - client.top + 1 : client.right - client.left + 1) / unit);
    int next = 0;
    // The numbers are the Windows scroll codes: 0 and 1 step one unit, 2 and 3 one page, 4 and 5
    // carry the thumb's position, 6 and 7 go to the ends and 8 ends the scrolling.
    switch (code) {
    case 0:
        next = current - 1;
        break;
    case 1:
        next = current + 1;
        break;
    case 2:
        next = current - pagePixels;
        break;
    case 3:
        next = current + pagePixels;
        break;
    case 4:
    case 5:
        next = static_cast<int>(position);
        break;
    case 6:
        next = minimum;
        break;
    case 7:
        next = usable;
        break;
    case 8:
        return false;
    default:
        next = 0;
        break;
    }
    // The lower limit is applied last, so it wins when the page is larger than the range: 0 to 10
    // with a page of 25 gives a usable end of -14, and the position stays at 0.
    next = std::max(minimum, std::min(next, usable));
    if (next == current)
        return true;
    WNDsetScrollPos(m_window, bar, next, 1);
    // The contents move against the position: going from 3 to 5 with a unit of 8 shifts them by
    // -16 pixels.
    const int shift = static_cast<int>((current - next) * unit);
    if (bar == SB_VERT)
        WNDscrollWindow(m_window, 0, shift);
    else
        WNDscrollWindow(m_window, shift, 0);
    return true;
}

// ---------------------------------------------------------------- edit commands

void JpegField::editMenuState(LPARAM lParam)
{
    auto* state = reinterpret_cast<WNDeditMenuState*>(lParam);
    EXTfldval enabledValue;
    // A host that does not answer the property counts as active.
    const bool enabled = ECOgetProperty(m_window, kPropActive, enabledValue) ? enabledValue.getLong() != 0 : true;
    // Bytes that did not decode are content too, so they can still be cut or cleared.
    const bool content = m_picture || hasData();
    // Undo and copy do not ask whether the field is active, while cut, both pastes and clear do.
    state->enabled[kUndo - 1] = m_hasUndo ? 1 : 0;
    state->enabled[kCut - 1] = enabled && content ? 1 : 0;
    state->enabled[kPaste - 1] = enabled && ECOclipboardHasFormat(eClipPicture) ? 1 : 0;
    state->enabled[kCopy - 1] = content ? 1 : 0;
    state->enabled[kClear - 1] = state->enabled[kCut - 1];
    state->enabled[kPasteFromFile - 1] = enabled ? 1 : 0;
    std::memset(state->reserved2, 0, 3);
}

// Replaces the undo copy with the present bytes. An empty field keeps the older copy.
void JpegField::keepUndoCopy()
{
    if (!hasData())
        return;
    handle copy;
    // The new copy is complete before the old one is released, so running out of memory costs
    // nothing already held.
    if (!copy.setSize(m_data.len() + 4))
        return; // the old undo copy stays
    std::memcpy(copy.data(), m_data.data(), static_cast<size_t>(m_data.len()));
    // The handle is four bytes larger than the data; the length is set to the data's own so that
    // undo brings back exactly the same bytes.
    copy.setLen(m_data.len());
    m_undoData.setSize(0);
    m_undoData.adopt(copy.detach());
    m_hasUndo = true;
}

// The map stays the caller's and is only read here.
void JpegField::pastePixmap(HPIXMAP map)
{
    // The picture is encoded in memory; nothing is written to any folder.
    freeContents();
    m_path.set();
    const std::vector<qbyte> stream = encodeJpegToMemory(map);
    // The old contents are already gone, so a map that cannot be encoded leaves the field empty.
    if (stream.empty())
        return;
    const std::vector<qbyte> block = headed(stream.data(), static_cast<qlong>(stream.size()));
    adoptBytes(block.data(), static_cast<qlong>(block.size()));
    decode();
}

void JpegField::editCommand(qlong command)
{
    switch (command) {
    case kUndo:
        if (m_hasUndo) {
            // Current bytes and undo copy change places, so a second undo restores what the first
            // one replaced; m_hasUndo therefore stays set. The copy is detached first because the
            // next line puts the current bytes in its place.
            qHandleInfo* previous = m_undoData.detach();
            m_undoData.adopt(m_data.detach());
            m_data.adopt(previous);
            m_dataChange = 2;
            decode();
            // After a swap with an empty copy decode returns early and leaves the old size, which
            // would give wrong scroll ranges.
            if (!hasData()) {
                m_imageWidth = 0;
                m_imageHeight = 0;
            }
            updateScrollRanges();
            invalidate();
        }
        break;
    case kCut:
        if (hasData()) {
            // The undo copy and the clipboard copy both read the contents, so they must come
            // before freeContents.
            keepUndoCopy();
            editCommand(kCopy);
            freeContents();
            m_dataChange = 2;
            invalidate();
            updateScrollRanges();
        }
        break;
    case kPaste: {
        qHandleInfo* clip = nullptr;
        ECOclipboardGetPicture(clip);
        if (clip) {
            // The map made from the clipboard is encoded by pastePixmap and deleted here. If none
            // can be made, the field keeps its contents.
            if (HPIXMAP map = GDIHPIXMAPfromSharedPicture(clip->data, clip->len)) {
                pastePixmap(map);
                m_dataChange = 2;
                invalidate();
                GDIdeleteHPIXMAP(map);
            }
            HANglobalFree(clip);
        }
        break;
    }
    case kCopy:
        // The clipboard gets the decoded picture, not the JPEG bytes, so bytes that failed to
        // decode put nothing there.
        if (m_picture) {
            qHandleInfo* shared = nullptr;
            if (GDIpixmapToColorShared(m_picture, shared, qtrue) && shared)
                ECOclipboardSetPicture(shared);
            // Freed here even if the conversion reported failure after making a handle.
            if (shared)
                HANglobalFree(shared);
        }
        break;
    case kClear:
        if (hasData()) {
            keepUndoCopy();
            freeContents();
            m_dataChange = 2;
            invalidate();
        }
        break;
    case kPasteFromFile: {
        str255 path;
        // Leaving the dialog without a file changes neither the path nor the picture.
        if (!ECOloadFileDialog(components::moduleHandle(), m_window, kLoadTitleText, kLoadFilterText, path, nullptr, 0))
            break;
        // A file the user picked may lie anywhere.
        m_path.set(path);
        loadPath(toUtf8(m_path));
        m_dataChange = 2;
        invalidate();
        ECOupdatePropInsp(nullptr, 0);
        break;
    }
    default:
        break;
    }
}

// ---------------------------------------------------------------- messages

bool JpegField::handleMessage(qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo*, qlong& answer)
{
    // True means the message is dealt with and answer holds the reply; false passes it on.
    switch (message) {
    case WM_PAINT:
        answer = paint() ? 1 : 0;
        return true;
    case WM_ERASEBKGND:
        // Only a field without picture and bytes is erased here; wParam carries the device
        // context.
        if (!m_picture && !hasData()) {
            qrect client {};
            WNDgetClientRect(m_window, &client);
            fillBackground(reinterpret_cast<HDC>(wParam), client);
            answer = 1;
            return true;
        }
        // Reported as erased without drawing, because paint covers the whole field itself and
        // erasing first would flicker.
        if (m_creationFlags == 0 && !ECOisDesign(m_window)) {
            answer = 1;
            return true;
        }
        return false;
    case WM_WINDOWPOSCHANGED:
        // A scaled or aligned picture depends on the whole field's size, so all of it is
        // repainted. False lets the message go on to its usual handling.
        invalidate();
        return false;
    case WM_HSCROLL:
    case WM_VSCROLL:
        // The low 16 bits of wParam are the scroll code and lParam is the thumb position. A
        // handled scroll answers 0.
        answer = scroll(message, static_cast<qlong>(wParam & 0xFFFF), static_cast<qlong>(lParam)) ? 0 : 1;
        return true;
    case kMsgColoursChanged:
        readHostColours(true);
        answer = 1;
        return true;
    case kMsgEditMenuState:
        // Both edit messages need wParam to be 2 and the clipboard property to be on; otherwise
        // they are passed on.
        if (wParam == 2 && m_allowClipboard && lParam) {
            editMenuState(lParam);
            answer = 1;
            return true;
        }
        return false;
    case kMsgEditCommand:
        if (wParam == 2 && m_allowClipboard) {
            editCommand(static_cast<qlong>(lParam));
            answer = 1;
            return true;
        }
        return false;
    case kMsgDrawInto:
        drawIntoContext(lParam);
        answer = 1;
        return true;
    default:
        return false;
    }
}

} // namespace fennick
