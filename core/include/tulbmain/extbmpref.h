#pragma once

// Icons and cursors of a remote form instance. The server sends its icons
// as icon pages (pictures holding up to twenty icons in fixed cells); the
// instance keeps them in an icon page cache, and components reach them
// through two handle classes: EXTBMPref draws an icon, its mask or a copy
// of it, EXTCURref makes a mouse cursor of one.
//
// Icon ids fold the wanted picture size into their top bits: the icon
// number is the low 28 bits; size 1 (16 x 16) sets bit 28, 2 (32 x 32) bit
// 29, 3 (48 x 48) bit 30 (addBmpSize and getBmpSize).
//
// A reference holds one pointer to a shared record. Copies share it; the
// record (and its hold on the page) goes with the last of them.

#include "common/qtypes.h"
#include "tulbgui/gdi_types.h"
#include "vx/export.h"

class tTULBinst;
typedef tTULBinst tqappfile;

enum ePicSize : qlong {
    ePicSizeOwn = 0, // the icon's own size
    ePicSize16 = 1,
    ePicSize32 = 2,
    ePicSize48 = 3,
};

enum ePicModes : qlong {
    ePicModeNormal = 0,
    ePicMode1 = 1,
    ePicMode2 = 2,
    ePicMode3 = 3,
};

struct EXTBMPrecord;
struct EXTCURrecord;

class VX_EXPORT EXTBMPref {
public:
    // Finds the icon in the instance's cache when an instance is given and
    // the id's icon number is not 0; the second argument is not used.
    EXTBMPref(qlong iconId, qlong unused, tqappfile* instance);
    EXTBMPref(const EXTBMPref& other);
    ~EXTBMPref();
    EXTBMPref& operator=(const EXTBMPref& other);
    qbool operator!() const;

    qlong getIconId() const;
    qbool hasSize(ePicSize size) const;
    qbool hasMode(ePicModes mode) const;
    qbool isAlpha() const;
    // The picture's bounds for a page that is one icon, else the inclusive
    // rectangle of cell 0 of that size (0: the icon's own size).
    void getRect(qrect* rect, ePicSize size) const;
    qcol transparentColor() const;

    // Draws the icon into the rectangle: unstretched it is placed by the two
    // justifications (0 left/top, 1 right/bottom one pixel inside, 2 centred)
    // and the rectangle becomes the placed one. highlight -1 is none.
    void draw(void* dc, qrect* rect, ePicSize size, ePicModes mode, qbyte disabled, qulong highlight, qbyte stretch,
        qjst horizontal, qjst vertical);
    void drawMask(void* dc, qrect* rect, ePicSize size, ePicModes mode, qbyte stretch, qjst horizontal, qjst vertical);
    // New bitmaps of the icon's size (the caller deletes them); null without
    // a page.
    void* copyMask(ePicSize size);
    void* copyImage(qulong color, ePicSize size);
    void* copyImage(ePicSize size);

    static qlong addBmpSize(qlong id, ePicSize size);
    static ePicSize getBmpSize(qlong id);

    EXTBMPrecord* record() const { return m_record; }

private:
    EXTBMPrecord* m_record;
};

class VX_EXPORT EXTCURref {
public:
    EXTCURref(qlong cursorId, qlong unused, tqappfile* instance);
    EXTCURref(const EXTCURref& other);
    ~EXTCURref();
    EXTCURref& operator=(const EXTCURref& other);

    qlong getCursorId() const;
    // A window-layer cursor id (a cursor id whose low 24 bits are 0 names
    // one by its top byte), a cursor built from the icon page, or null.
    // Each call builds anew; the reference deletes what it built.
    void* getCursor();

private:
    EXTCURrecord* m_record;
};
