#pragma once

// tTULBpicture: a client-only windowless object (kind 72) that paints a
// picture of the form definition, scaled into its rectangle or tiled.

#include <vector>

#include "forms/remote_form.h"
#include "tulbgui/pixmap.h"

class tTULBpicture : public tTULBobj {
public:
    tTULBpicture(FormHost* inst, tTULBobj* parent);
    ~tTULBpicture() override;

    bool create(HWND parentWindow, lsttype& attributes) override;
    void paintPart(HWND window, const WNDpaintStruct& paint) override;
    bool isOpaque() override { return !m_alpha; }
    bool getProperty(qshort id, fldval& value) override;
    bool setProperty(qshort id, fldval& value) override;

    bool tiled() const { return m_tiled; }
    // Copies of the picture the last paint drew.
    qlong lastPaintCopies() const { return m_lastCopies; }

private:
    HPIXMAP m_pixmap = nullptr;
    // An alpha picture is drawn from its own bytes.
    std::vector<qbyte> m_alphaData;
    bool m_alpha = false;
    bool m_tiled = false;
    qlong m_width = 0;
    qlong m_height = 0;
    qlong m_lastCopies = 0;
};

tTULBobj* makePictureObject(FormHost* inst, tTULBobj* parent);
