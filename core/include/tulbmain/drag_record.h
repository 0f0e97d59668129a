#pragma once

// The drag record of a drag in progress inside a remote form. The runtime
// makes one when a drag starts and hands it to the objects and components
// taking part as lParam of window message 1033 (the drag steps, wParam),
// so components read and write it directly. Fields are at native width
// (handles and pointers as the platform has them), in this order.

#include "common/qtypes.h"
#include "tulbgui/gdi_types.h"
#include "tulbmain/component_messages.h"
#include "vx/win_types.h"
#include "vx/win_user.h"

struct fldval;

// The record's message and the steps that components answer.
enum TULBdragStep : qlong {
    kDragBuildImage = 1,
    kDragDrop = 2, // sent to the source
    kDragDropped = 3, // sent to the target after an accepted drop
    kDragCanDrop = 4, // may the record be dropped here
    kDragHighlight = 5, // sent to the target
    kDragUnhighlight = 6,
    kDragShowImage = 7,
    kDragHideImage = 8,
    kDragCanStartAtPress = 9, // lParam is the press point
    kDragCanStartOnMove = 10,
    kDragDropAnyway = 11,
    kDragScrollRect = 12, // lParam is a rectangle
    kDragAutoScroll = 13, // lParam is a point (screen)
    kDragSetValue = 14, // the source sets the drag type and value
    kDragSearchParent = 15,
    kDragSearchParent2 = 16,
    kDragMoveImage = 17,
    kDragSourceFrame = 18,
    kDragMayAutoScroll = 19,
    kDragStarted = 22, // sent to the source's parent
    kDragEnded = 23,
};

// Bits of `flags`.
constexpr qbyte kDragFlagLeaving = 0x01; // leaving a target; dropped
constexpr qbyte kDragFlagTargetChanged = 0x02;
constexpr qbyte kDragFlagImageUsed = 0x04;
constexpr qbyte kDragFlagShown = 0x08; // the image or outline is shown
constexpr qbyte kDragFlagHighlighted = 0x10; // the target shows its highlight
constexpr qbyte kDragFlagCursorMoved = 0x20;
constexpr qbyte kDragFlagNoAutoScroll = 0x80; // set by a component

// Bits of `endFlags`.
constexpr qbyte kDragEndCancelled = 0x01; // released with the right button
constexpr qbyte kDragEndEnded = 0x02;

// The record is valid only while it carries this (the bytes "RDFQ").
constexpr qulong kDragRecordMagic = 0x51464452;

struct tTULBdrag {
    HCURSOR dropCursor; // the source's, else the arrow
    HCURSOR noDropCursor; // the source's, else the no-drop cursor
    HRGN* outline; // outline region holder when there is no image
    qpoint startPoint; // screen
    qpoint currentPoint; // screen
    qpoint previousPoint; // screen, for moving the image
    qpoint grabPoint; // inside the source's frame window
    void* target; // current target object; null for none
    HWND targetWindow;
    qlong targetHitCode; // hit-test code when the target was entered
    void* source; // source object
    HWND sourceFrame;
    qrect imageRect; // 0, 0, right, bottom
    void* image; // bitmap
    void* imageMask;
    void* savedScreen; // the screen under the image
    qpoint imageOffset; // from the cursor
    qpoint searchPoint; // screen point of the last target search
    qlong searchHitCode; // hit-test code at that point
    fldval* dragType; // holds a long
    fldval* dragValue; // empty character at the start
    qbyte flags;
    qbyte endFlags;
    // Free for the target component: an entry field keeps the character
    // index where dragged text would land (step 4), and shows its drop
    // position there (steps 5 and 6).
    qlong reserved;
    qulong magic;
    qulong startTicks; // 1/60 second
};
