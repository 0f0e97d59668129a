#pragma once

// The JPEG picture field: keeps the JPEG bytes of its primary data (raw, or
// behind the 25-byte "VIMOXJPEG" header), shows the decoded picture scaled
// into the field or scrolled at its own size, writes the bytes back to a
// file, and offers undo, cut, copy, paste, clear and paste from file.
//
// Ownership: the field owns data, undoData, picture and palette and frees
// them when it is destroyed.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/qtypes.h"
#include "handles/handle.h"
#include "property_rows.h"
#include "tulbgui/pixmap.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/strxxx.h"
#include "vx/win_types.h"

namespace fennick {

// The header in front of a stored JPEG stream.
constexpr qlong kHeaderSize = 25;
// Below this many bytes a block is no picture.
constexpr qlong kMinimumPicture = 12;

enum class PictureForm { None, Raw, Headed };
// Classifies a block: raw (FF D8 ...), headed, or no picture.
PictureForm classify(const qbyte* bytes, qlong length);
// A copy of the JPEG stream with the header in front.
std::vector<qbyte> headed(const qbyte* stream, qlong length);

class JpegField {
public:
    JpegField(HWND window, qbyte creationFlags);
    virtual ~JpegField();
    JpegField(const JpegField&) = delete;
    JpegField& operator=(const JpegField&) = delete;

    virtual qlong dataChangeState() { return m_dataChange; }
    virtual void resetDataChange() { m_dataChange = 1; }

    // Messages of the field's window that the entry procedure hands on;
    // false when the default procedure answers instead.
    bool handleMessage(qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info, qlong& answer);
    qlong propertyMessage(qlong message, EXTCompInfo* info);
    void methodCall(EXTCompInfo* info);
    qlong setPrimaryData(EXTCompInfo* info, bool busyCursorAllowed);
    qlong getPrimaryData(EXTCompInfo* info);
    qlong comparePrimaryData(EXTCompInfo* info);
    qlong primaryDataLength(LPARAM lParam);
    void pictureExtent(qrect* rect);

    // The field's properties, declared once: the table fennick reports
    // (propertyTable) and the answers to can-assign, get and set.
    static const components::PropertyRow<JpegField> kPropertyRows[];
    static std::span<ECOproperty> propertyTable();

private:
    template <qulong Bit>
    static constexpr components::PropertyRow<JpegField> scrollRow(qlong id, qlong text, components::Listed listed);
    static constexpr components::PropertyRow<JpegField> noScaleRow(qlong id, qlong text, components::Listed listed);
    template <qlong Bit> static constexpr components::PropertyRow<JpegField> decodeRow(qlong id);
    void setDecodeFlag(qlong bit, bool on);
    bool hasData() const { return m_data.info() && m_data.len() > 0; }
    void freeContents();
    void decode();
    void updateScrollRanges();
    void invalidate();
    void readHostColours(bool invalidateChanged);
    void fillBackground(HDC dc, const qrect& rect);
    bool paint();
    void drawIntoContext(LPARAM lParam);
    bool scroll(qlong message, qlong code, qlong position);
    void editMenuState(LPARAM lParam);
    void editCommand(qlong command);
    void keepUndoCopy();
    void pastePixmap(HPIXMAP map);
    bool loadPath(const std::string& hostPath);
    bool writeJpeg(const std::string& hostPath);
    void adoptBytes(const qbyte* bytes, qlong length);
    void about();

    HWND m_window;
    qbyte m_creationFlags;
    str255 m_path;
    HPIXMAP m_picture = nullptr;
    qushort m_flags = 0;
    void* m_palette = nullptr;
    qlong m_imageHeight = 0;
    qlong m_imageWidth = 0;
    qlong m_decodeFlags = 0;
    handle m_data;
    qcol m_backColor = 0;
    qcol m_foreColor = 0;
    qushort m_backPattern = 0;
    qbyte m_keepAspectRatio = 0;
    qbyte m_noScale = 0;
    qshort m_pictureAlign = 0;
    qlong m_scrollUnitH = 8;
    qlong m_scrollUnitV = 8;
    qbyte m_allowClipboard = 0;
    handle m_undoData;
    // An undo copy exists (it may be empty: undo after clear and undo
    // again clears once more).
    bool m_hasUndo = false;
    qlong m_dataChange = 1;
};

} // namespace fennick
