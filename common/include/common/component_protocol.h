#pragma once

// The numbers of the component protocol that the web client's runtime
// (tulbmain, extcomp.h) and the desktop runtime's externals (the desktop
// SDK, desktop_records.h) both speak, so both take them from here: the
// component messages, what a runtime sends a library's entry procedure, and
// the flags of the rows of a library's tables that both runtimes read.
//
// A message is a number N << 16, above every window message. Some are sent
// by one of the two runtimes only; the comment says which. A message number
// is a qlong, the interface's 32-bit "long"; the desktop entry procedure
// takes it as a qulong, and a non-negative constant compares and converts
// to either without a change.

#include "common/qtypes.h"

constexpr qlong ECM_GETCOMPLIBINFO = 0x10000;
constexpr qlong ECM_GETCOMPID = 0x20000;
constexpr qlong ECM_CONSTPREFIX = 0x30000;
constexpr qlong ECM_GETPROPNAME = 0x40000;
constexpr qlong ECM_GETEVENTNAME = 0x50000;
constexpr qlong ECM_GETCONSTNAME = 0x60000;
constexpr qlong ECM_GETMETHODNAME = 0x70000;
constexpr qlong ECM_SETPROPERTY = 0x80000;
constexpr qlong ECM_CONNECT = 0x90000;
constexpr qlong ECM_DISCONNECT = 0xA0000;
constexpr qlong ECM_GETCOMPICON = 0xB0000;
constexpr qlong ECM_METHODCALL = 0xC0000;
constexpr qlong ECM_MEMORYDELETION = 0xD0000;
constexpr qlong ECM_OBJCONSTRUCT = 0xE0000;
constexpr qlong ECM_OBJDESTRUCT = 0xF0000;
// Web client only.
constexpr qlong ECM_GETPICTEXTENT = 0x100000;
constexpr qlong ECM_CANASSIGNPROPERTY = 0x120000;
constexpr qlong ECM_GETPROPERTY = 0x130000;
// Desktop only: a control's stored state. With wParam 2 it answers the
// state as parameter 0; otherwise parameter 1 is the state to restore.
constexpr qlong ECM_STOREDSTATE = 0x170000;
// Web client only: a field's primary data.
constexpr qlong ECM_SETPRIMARYDATA = 0x1B0000;
constexpr qlong ECM_GETPRIMARYDATA = 0x1C0000;
constexpr qlong ECM_CMPPRIMARYDATA = 0x1D0000;
constexpr qlong ECM_PRIMARYDATALEN = 0x1E0000;
constexpr qlong ECM_GETDISPLAYNAME = 0x210000;
// Web client only.
constexpr qlong ECM_PAINTWINDOWLESS = 0x230000;
constexpr qlong ECM_NEWDESIGNOBJECT = 0x250000;
// wParam 0 before the stored properties are applied, 1 after.
constexpr qlong ECM_PROPERTYLOAD = 0x260000;
constexpr qlong ECM_GETDEFAULTSIZE = 0x270000;
// Does a windowless object cover its rectangle (non-zero when it does).
// The web client asks; the Java bridge external answers 0.
constexpr qlong ECM_ISOPAQUE = 0x2A0000;
// The desktop designer's property inspector asks about the property whose
// id the first parameter carries: may it be edited (0 when it may), assign
// the parameter's value to it, add its value as parameter 0.
constexpr qlong kMsgInspectorCanEdit = 0x2B0000;
constexpr qlong kMsgInspectorAssign = 0x2C0000;
constexpr qlong kMsgInspectorValue = 0x2D0000;
constexpr qlong ECM_GETVERSION = 0x2E0000;
constexpr qlong ECM_ISUNICODE = 0x310000;
// Desktop only: a command word (parameter 1) with its argument (parameter
// 2) for a control.
constexpr qlong ECM_COMMAND = 0x330000;
constexpr qlong ECM_GETOBJECT = 0x350000;
// The static methods of the library (an object table as ECM_GETMETHODNAME's).
constexpr qlong ECM_GETSTATICOBJECT = 0x360000;
// A property query of the desktop designer, routed with the property
// messages; no component of this system has a property that answers it, so
// the answer is 0.
constexpr qlong kMsgPropertyQuery = 0x370000;
// An object instance is copied: lParam points to the source's and the
// destination's object keys.
constexpr qlong ECM_COPYINSTANCE = 0x390000;
// Web client only.
constexpr qlong ECM_SERVERNOTIFY = 0x400000;
constexpr qlong ECM_GETCOMPSTOREGROUP = 0x410000;
// Whether the component keeps a built-in property (wParam's id) itself.
constexpr qlong ECM_OWNSBUILTINPROPERTY = 0x430000;
// Web client only.
constexpr qlong ECM_GETDATACHANGE = 0x440000;
// May the object take the focus; wParam is the host's own answer.
constexpr qlong ECM_CANBECURRENT = 0x450000;
// Web client only.
constexpr qlong ECM_ACCEPTSMOUSE = 0x460000;
// Desktop only: sent to the data access frame.
constexpr qlong ECM_DAM_COLTEXT = 0x470000;
constexpr qlong ECM_DAM_NULLTEXT = 0x480000;
constexpr qlong ECM_DAM_NOTNULLTEXT = 0x490000;
// Desktop only: the host moves an object's registration. lParam points to
// {new key, old key}; with wParam non-zero the entry under the new key is
// removed, with 0 the object under the old key is registered under the new
// key too.
constexpr qlong ECM_INSTANCEMAP = 0x4A0000;
// Web client only: may the current field be left (its value checked), and
// the field was left.
constexpr qlong ECM_VALIDATEFIELD = 0x4D0000;
constexpr qlong ECM_FIELDLEFT = 0x4E0000;

// Window messages (numbers below the component messages) that both
// runtimes send to an object's window procedure.
//
// Notices an object sends to its own window procedure, which hands them to
// its component: the object was enabled or disabled.
constexpr qlong kMsgEnabled = 1026;
constexpr qlong kMsgDisabled = 1027;
// The window layer's border colour query (lParam the colour record to
// fill; wParam 1 from a pen-frame border), the first of the layer's
// private messages (tulbgui/window.h), which desktop controls answer too.
constexpr qulong WNDM_COLORQUERY = 0x7001;

// Messages only another host sends a component, never the web client; what
// they ask is that host's. The picture and movie fields answer the window
// message and the two notices 1 and do nothing else; the picture field
// answers the field query 1 when it has a field for the window.
constexpr qlong kMsgHostWindowNotice = 1031;
constexpr qlong kMsgHostNotice = 0x240000;
constexpr qlong kMsgHostFieldQuery = 0x320000;
constexpr qlong kMsgHostRequest = 0x340000;

// Flags of a property, method or event row of a library's tables.
constexpr qlong kFlagHidden = 0x2000; // not listed to the user
