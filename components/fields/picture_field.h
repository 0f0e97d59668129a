#pragma once

// The picture field: shows the shared picture of its data, scaled to the
// field or at its own size with scroll bars, raises click and double click
// with the point in picture coordinates, and offers the edit commands
// (undo, cut, copy, paste, clear, load from a bitmap file) when
// $allowclipboard is set.

#include <cstdint>
#include <span>
#include <vector>

#include "field_object.h"
#include "property_rows.h"
#include "tulbgui/pixmap.h"

namespace fields {

class PictureField : public FieldObject {
public:
    explicit PictureField(HWND window);
    ~PictureField() override;

    void init() override;
    bool paint(HWND window, WNDpaintStruct* paint) override;
    qlong handleMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info) override;
    qlong propertyMessage(qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info) override;
    bool mouse(HWND window, qlong message, qkey* key, qpoint* point) override;
    bool key(HWND window, qlong message, qkey* key) override;
    bool hasPrimaryData() override { return true; }
    bool eraseBackground(HWND window, HDC dc) override;
    bool isButtonOrPicture() override { return true; }
    bool getPrimaryData(EXTCompInfo* info) override;
    void dataChanged(bool redrawNow) override;
    bool scroll(HWND window, qlong message, qlong code, qlong position) override;

    // The picture's own properties, declared once: wobrel's table for it
    // and the answers to can-assign, get and set.
    static const components::PropertyRow<PictureField> kPropertyRows[];

private:
    template <auto Member, bool Flag, bool FreesCache = false>
    static constexpr components::PropertyRow<PictureField> settingRow(ECOproperty row);
    template <qulong Bit> static constexpr components::PropertyRow<PictureField> scrollRow(ECOproperty row);
    // Redraws a set-up field after a set that changed it; answers 1.
    qlong redrawIfChanged(bool changed);
    // Shows or hides a scroll bar; false when it already was so.
    bool setScrollBar(qulong bit, bool on);
    bool hasPicture() const { return m_text.info() && m_text.len() > 0; }
    bool scaled() const;
    void updateScrollRanges();
    void editCommand(qlong command);
    void keepUndo();
    void pastePicture(qHandleInfo* picture);
    void loadFromFile();
    void freeCache();

    qbyte m_keepAspect = 0;
    qshort m_pictureAlign = 0;
    qbyte m_cachePicture = 1;
    HPIXMAP m_cachedPixmap = nullptr;
    qbyte m_focusHidden = 0;
    qrect m_pictureBounds {};
    handle m_undoPicture;
    bool m_hasUndo = false;
    qbyte m_allowClipboard = 0;
    qbyte m_noScale = 0;
};

// The picture's property table, made from its rows.
std::span<ECOproperty> pictureProperties();

} // namespace fields
