#pragma once

// The picture field: shows the shared picture of its data, scaled to the
// field or at its own size with scroll bars, raises click and double click
// with the point in picture coordinates, and offers the edit commands
// (undo, cut, copy, paste, clear, load from a bitmap file) when
// $allowclipboard is set.

#include <cstdint>
#include <vector>

#include "field_object.h"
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

private:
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

} // namespace fields
