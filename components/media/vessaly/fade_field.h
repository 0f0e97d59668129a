#pragma once

// The fading picture field: renders each new picture into an off-screen
// bitmap and changes the window from what it shows to the new picture by
// one of 35 transition styles, frame by frame on window timer 101 (or all
// frames within the call, without the timer), then raises fadeFinished.
//
// Bitmaps and regions are the drawing layer's; the field owns all of them
// and deletes them when it is destroyed.

#include <array>
#include <span>
#include <vector>

#include "common/qtypes.h"
#include "dissolve_regions.h"
#include "property_rows.h"
#include "tulbgui/colors.h"
#include "tulbmain/extcomp.h"
#include "vx/win_types.h"

namespace vessaly {

constexpr UINT_PTR kFadeTimer = 101;
constexpr qshort kStyleBoxOut = 12;

// Text ids of the fade styles' constant names.
constexpr qlong kFirstConstantText = 7000;
constexpr qlong kLastConstantText = 7034;

class FadeField {
public:
    explicit FadeField(HWND window);
    ~FadeField();
    FadeField(const FadeField&) = delete;
    FadeField& operator=(const FadeField&) = delete;

    qlong propertyMessage(qlong message, EXTCompInfo* info);
    void methodCall(EXTCompInfo* info);
    void takePicture(EXTCompInfo* info);
    bool paint();
    void timerTick();
    void rebuildDissolveRegions();

    // The field's properties, declared once: the table vessaly reports
    // (propertyTable) and the answers to can-assign, get and set.
    static const components::PropertyRow<FadeField> kPropertyRows[];
    static std::span<ECOproperty> propertyTable();

private:
    qlong setStyle(qshort style);
    // The styles' setup and frames live in fade_styles.cpp.
    void startFade();
    // Stops a running fade where it stands, without drawing or the event.
    void stopFade();
    void runFrame();
    void endFade();
    void setUpStyle(HDC dc);
    // Runs the style's frame; wash and bounce end the fade by setting the
    // step count to the frame counter.
    void styleFrame(HDC dc);
    // The new image (the fill colour when fading to fill) from its source
    // rectangle into the target, stretched when the sizes differ.
    void drawNewImage(HDC dc, const RECT& source, const RECT& target);
    void drawPicture(HDC dc);
    void drawImage(HDC dc, HBITMAP image, const RECT& source, const RECT& target);
    void copyScreenToOldImage(HDC dc);
    void selectRegion(HDC dc, HRGN region);
    void setClip(HRGN region);
    RECT client() const;
    HBITMAP renderColour(qcol colour);
    COLORREF fillColour() const;

    HWND m_window;
    qlong m_lastLength = 0;
    bool m_running = false;
    qrect m_bounds {};
    qshort m_frame = 0;
    qshort m_steps = 0;
    HRGN m_clip = nullptr;
    qshort m_style = kStyleBoxOut;
    qshort m_savedStyle = 0;
    HBITMAP m_newImage = nullptr;
    HBITMAP m_oldImage = nullptr;
    // The rectangles a style moves from step to step: the sliding, wiping
    // or stretching area alone, the moving area and the whole field for a
    // squeeze, the two halves of a half stretch, the four quarters (or
    // their centres as they grow) of the quarter styles.
    std::array<RECT, 4> m_pieces {};
    // How far a style moves its rectangles each frame; a style that moves
    // them across and down alike takes m_step across and m_verticalStep
    // down.
    int m_step = 0;
    int m_verticalStep = 0;
    bool m_noEvent = false;
    bool m_fadeOnDataChange = true;
    int m_dissolveSize = 8;
    std::array<HRGN, kDissolveRegions> m_dissolve {};
    qcol m_fillColor = kBlack;
    bool m_stretch = true;
    qcol m_designFade = kWhite;
    int m_borderH = 20;
    int m_borderV = 20;
    std::vector<qshort> m_washProgress;
    bool m_useTimer = true;
    bool m_synchronous = false;
    int m_timerInterval = 50;
    bool m_toFill = false;
    double m_angle = 0;
    double m_size = 0;
    double m_radius = 0;
    bool m_firstFade = true;
    bool m_falling = true;
};

} // namespace vessaly
