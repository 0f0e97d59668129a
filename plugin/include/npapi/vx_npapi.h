#pragma once

// The browser plug-in interface between a browser (hosts/browser) and the
// plug-in library (np_tulb): the instance and stream records, the numeric
// error and reason codes, and the two function tables the sides hand each
// other. Both sides are our own code; the shapes, names and numbers are the
// ones the plug-in interface defines, so a plug-in reads like one written
// for a real browser.
//
// Order of a session, as the browser runs it:
//   NP_GetEntryPoints(&pluginFuncs)    the plug-in fills its table
//   NP_Initialize(&browserFuncs)       may fill more of the plug-in table
//                                      (urlnotify, javaClass); the browser
//                                      reads those after the call
//   NPP_New, NPP_SetWindow, ...        per instance, on the browser's thread
//   NPP_Destroy
//   NP_Shutdown()
//
// Every NPP_ and NPN_ call happens on the browser's user-interface thread,
// except NPN_MemAlloc / NPN_MemFree, which any thread may call.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------- versions

// A table version is (major << 8) | minor. A plug-in refuses a browser
// whose major part is not 0.
#define NP_VERSION_MAJOR 0
#define NP_VERSION_MINOR 14

// Browser minor versions from which a feature is offered.
#define NPVERS_HAS_NOTIFICATION 9 // NPN_GetURLNotify, NPN_PostURLNotify, NPP_URLNotify
#define NPVERS_HAS_LIVECONNECT 9 // getJavaEnv, getJavaPeer, the plug-in's javaClass
#define NPVERS_HAS_JAVASCRIPT_QUERY 12 // NPN_GetValue(NPNVjavascriptEnabledBool) answers
#define NPVERS_HAS_PAGE_URL_QUERY 14 // "javascript:" page address queries are answered

// ---------------------------------------------------------------- basic types

typedef unsigned char NPBool;
typedef int16_t NPError;
typedef int16_t NPReason;
typedef char* NPMIMEType;

// Errors returned by NPP_ and NPN_ functions.
#define NPERR_BASE 0
#define NPERR_NO_ERROR (NPERR_BASE + 0)
#define NPERR_GENERIC_ERROR (NPERR_BASE + 1)
#define NPERR_INVALID_INSTANCE_ERROR (NPERR_BASE + 2)
#define NPERR_INVALID_FUNCTABLE_ERROR (NPERR_BASE + 3)
#define NPERR_MODULE_LOAD_FAILED_ERROR (NPERR_BASE + 4)
#define NPERR_OUT_OF_MEMORY_ERROR (NPERR_BASE + 5)
#define NPERR_INVALID_PLUGIN_ERROR (NPERR_BASE + 6)
#define NPERR_INVALID_PLUGIN_DIR_ERROR (NPERR_BASE + 7)
#define NPERR_INCOMPATIBLE_VERSION_ERROR (NPERR_BASE + 8)
#define NPERR_INVALID_PARAM (NPERR_BASE + 9)
#define NPERR_INVALID_URL (NPERR_BASE + 10)
#define NPERR_FILE_NOT_FOUND (NPERR_BASE + 11)
#define NPERR_NO_DATA (NPERR_BASE + 12)
#define NPERR_STREAM_NOT_SEEKABLE (NPERR_BASE + 13)

// Why a stream ended (NPP_DestroyStream) or a URL request finished
// (NPP_URLNotify).
#define NPRES_BASE 0
#define NPRES_DONE (NPRES_BASE + 0)
#define NPRES_NETWORK_ERR (NPRES_BASE + 1)
#define NPRES_USER_BREAK (NPRES_BASE + 2)

// Instance modes of NPP_New.
#define NP_EMBED 1
#define NP_FULL 2

// Stream types the plug-in may ask for in NPP_NewStream (*stype). This
// browser delivers every stream as NP_NORMAL.
#define NP_NORMAL 1
#define NP_SEEK 2
#define NP_ASFILE 3
#define NP_ASFILEONLY 4

// NPP_WriteReady answer that means "any amount".
#define NP_MAXREADY (((unsigned)(~0) << 1) >> 1)

// ---------------------------------------------------------------- records

// One plug-in instance. pdata belongs to the plug-in, ndata to the browser;
// neither side touches the other's field.
typedef struct _NPP {
    void* pdata;
    void* ndata;
} NPP_t;
typedef NPP_t* NPP;

// A stream from the browser to the plug-in. The browser owns the record and
// the url text; both stay valid until NPP_DestroyStream returns.
typedef struct _NPStream {
    void* pdata; // the plug-in's
    void* ndata; // the browser's
    const char* url; // zero-terminated, UTF-8
    uint32_t end; // length in bytes, 0 when unknown
    uint32_t lastmodified; // seconds since 1970, 0 when unknown
    void* notifyData; // as given to the NPN_*URLNotify call that made it
} NPStream;

typedef struct _NPByteRange {
    int32_t offset; // negative: from the end
    uint32_t length;
    struct _NPByteRange* next;
} NPByteRange;

// Data a destroyed instance leaves for the next instance of the same page.
// Allocated with NPN_MemAlloc by the plug-in; the browser frees it.
typedef struct _NPSavedData {
    int32_t len;
    void* buf;
} NPSavedData;

typedef struct _NPRect {
    uint16_t top;
    uint16_t left;
    uint16_t bottom;
    uint16_t right;
} NPRect;

typedef enum {
    NPWindowTypeWindow = 1, // window is a window handle (HWND)
    NPWindowTypeDrawable = 2
} NPWindowType;

// The window a browser gives an instance. window is the platform window
// handle (an HWND of the platform layer); x and y place it in the page,
// width and height are its size; clipRect is the visible part, in page
// coordinates.
typedef struct _NPWindow {
    void* window;
    int32_t x;
    int32_t y;
    uint32_t width;
    uint32_t height;
    NPRect clipRect;
    NPWindowType type;
} NPWindow;

typedef struct _NPFullPrint {
    NPBool pluginPrinted; // set by the plug-in when it printed the page itself
    NPBool printOne; // print one copy without a dialog
    void* platformPrint;
} NPFullPrint;

typedef struct _NPEmbedPrint {
    NPWindow window;
    void* platformPrint; // the printer device context
} NPEmbedPrint;

typedef struct _NPPrint {
    uint16_t mode; // NP_FULL or NP_EMBED
    union {
        NPFullPrint fullPrint;
        NPEmbedPrint embedPrint;
    } print;
} NPPrint;

// ---------------------------------------------------------------- values

// What a plug-in may ask the browser with NPN_GetValue.
typedef enum {
    NPNVxDisplay = 1,
    NPNVxtAppContext = 2,
    NPNVnetscapeWindow = 3, // (HWND*) the window of the page
    NPNVjavascriptEnabledBool = 4, // (NPBool*)
    NPNVasdEnabledBool = 5, // (NPBool*)
    NPNVisOfflineBool = 6 // (NPBool*)
} NPNVariable;

// What a browser may ask a plug-in with NPP_GetValue, and what a plug-in
// may tell the browser with NPN_SetValue.
typedef enum {
    NPPVpluginNameString = 1, // (const char**)
    NPPVpluginDescriptionString = 2, // (const char**)
    NPPVpluginWindowBool = 3, // value itself: windowed (true) or windowless
    NPPVpluginTransparentBool = 4, // value itself
    NPPVjavaClass = 5
} NPPVariable;

// ---------------------------------------------------------------- Java runtime interface

// The Java runtime interface is opaque here; npapi/vx_jri.h defines it.
// getJavaEnv answers null when the browser offers no Java, and a plug-in
// then leaves its Java class unregistered.
typedef struct JRIEnv JRIEnv;
typedef void* jref;
typedef void* JRIGlobalRef;

// ---------------------------------------------------------------- plug-in functions

typedef NPError (*NPP_NewProcPtr)(
    NPMIMEType pluginType, NPP instance, uint16_t mode, int16_t argc, char* argn[], char* argv[], NPSavedData* saved);
typedef NPError (*NPP_DestroyProcPtr)(NPP instance, NPSavedData** save);
typedef NPError (*NPP_SetWindowProcPtr)(NPP instance, NPWindow* window);
typedef NPError (*NPP_NewStreamProcPtr)(
    NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable, uint16_t* stype);
typedef NPError (*NPP_DestroyStreamProcPtr)(NPP instance, NPStream* stream, NPReason reason);
typedef void (*NPP_StreamAsFileProcPtr)(NPP instance, NPStream* stream, const char* fname);
typedef int32_t (*NPP_WriteReadyProcPtr)(NPP instance, NPStream* stream);
typedef int32_t (*NPP_WriteProcPtr)(NPP instance, NPStream* stream, int32_t offset, int32_t len, void* buffer);
typedef void (*NPP_PrintProcPtr)(NPP instance, NPPrint* platformPrint);
typedef int16_t (*NPP_HandleEventProcPtr)(NPP instance, void* event);
typedef void (*NPP_URLNotifyProcPtr)(NPP instance, const char* url, NPReason reason, void* notifyData);
typedef NPError (*NPP_GetValueProcPtr)(NPP instance, NPPVariable variable, void* value);
typedef NPError (*NPP_SetValueProcPtr)(NPP instance, NPNVariable variable, void* value);

// Filled by the plug-in in NP_GetEntryPoints (and urlnotify / javaClass in
// NP_Initialize). The browser sets size before the call; a null entry is
// one the plug-in does not offer.
typedef struct _NPPluginFuncs {
    uint16_t size;
    uint16_t version;
    NPP_NewProcPtr newp;
    NPP_DestroyProcPtr destroy;
    NPP_SetWindowProcPtr setwindow;
    NPP_NewStreamProcPtr newstream;
    NPP_DestroyStreamProcPtr destroystream;
    NPP_StreamAsFileProcPtr asfile;
    NPP_WriteReadyProcPtr writeready;
    NPP_WriteProcPtr write;
    NPP_PrintProcPtr print;
    NPP_HandleEventProcPtr event;
    NPP_URLNotifyProcPtr urlnotify;
    JRIGlobalRef javaClass;
    NPP_GetValueProcPtr getvalue;
    NPP_SetValueProcPtr setvalue;
} NPPluginFuncs;

// ---------------------------------------------------------------- browser functions

typedef NPError (*NPN_GetURLProcPtr)(NPP instance, const char* url, const char* window);
typedef NPError (*NPN_PostURLProcPtr)(
    NPP instance, const char* url, const char* window, uint32_t len, const char* buf, NPBool file);
typedef NPError (*NPN_RequestReadProcPtr)(NPStream* stream, NPByteRange* rangeList);
typedef NPError (*NPN_NewStreamProcPtr)(NPP instance, NPMIMEType type, const char* window, NPStream** stream);
typedef int32_t (*NPN_WriteProcPtr)(NPP instance, NPStream* stream, int32_t len, void* buffer);
typedef NPError (*NPN_DestroyStreamProcPtr)(NPP instance, NPStream* stream, NPReason reason);
typedef void (*NPN_StatusProcPtr)(NPP instance, const char* message);
typedef const char* (*NPN_UserAgentProcPtr)(NPP instance);
typedef void* (*NPN_MemAllocProcPtr)(uint32_t size);
typedef void (*NPN_MemFreeProcPtr)(void* ptr);
typedef uint32_t (*NPN_MemFlushProcPtr)(uint32_t size);
typedef void (*NPN_ReloadPluginsProcPtr)(NPBool reloadPages);
typedef JRIEnv* (*NPN_GetJavaEnvProcPtr)(void);
typedef jref (*NPN_GetJavaPeerProcPtr)(NPP instance);
typedef NPError (*NPN_GetURLNotifyProcPtr)(NPP instance, const char* url, const char* window, void* notifyData);
typedef NPError (*NPN_PostURLNotifyProcPtr)(
    NPP instance, const char* url, const char* window, uint32_t len, const char* buf, NPBool file, void* notifyData);
typedef NPError (*NPN_GetValueProcPtr)(NPP instance, NPNVariable variable, void* value);
typedef NPError (*NPN_SetValueProcPtr)(NPP instance, NPPVariable variable, void* value);
typedef void (*NPN_InvalidateRectProcPtr)(NPP instance, NPRect* rect);
typedef void (*NPN_InvalidateRegionProcPtr)(NPP instance, void* region);
typedef void (*NPN_ForceRedrawProcPtr)(NPP instance);

// Given by the browser to NP_Initialize; it stays valid until NP_Shutdown
// returns, so a plug-in may keep the pointer. A plug-in must check version
// (and size) before it uses an entry that came with a later version.
typedef struct _NPNetscapeFuncs {
    uint16_t size;
    uint16_t version;
    NPN_GetURLProcPtr geturl;
    NPN_PostURLProcPtr posturl;
    NPN_RequestReadProcPtr requestread;
    NPN_NewStreamProcPtr newstream;
    NPN_WriteProcPtr write;
    NPN_DestroyStreamProcPtr destroystream;
    NPN_StatusProcPtr status;
    NPN_UserAgentProcPtr useragent;
    NPN_MemAllocProcPtr memalloc;
    NPN_MemFreeProcPtr memfree;
    NPN_MemFlushProcPtr memflush;
    NPN_ReloadPluginsProcPtr reloadplugins;
    NPN_GetJavaEnvProcPtr getJavaEnv;
    NPN_GetJavaPeerProcPtr getJavaPeer;
    NPN_GetURLNotifyProcPtr geturlnotify;
    NPN_PostURLNotifyProcPtr posturlnotify;
    NPN_GetValueProcPtr getvalue;
    NPN_SetValueProcPtr setvalue;
    NPN_InvalidateRectProcPtr invalidaterect;
    NPN_InvalidateRegionProcPtr invalidateregion;
    NPN_ForceRedrawProcPtr forceredraw;
} NPNetscapeFuncs;

// ---------------------------------------------------------------- library entries

// The three entries a plug-in library exports by name, looked up by the
// browser with GetProcAddress.
typedef NPError (*NP_GetEntryPointsFunc)(NPPluginFuncs* pluginFuncs);
typedef NPError (*NP_InitializeFunc)(NPNetscapeFuncs* browserFuncs);
typedef NPError (*NP_ShutdownFunc)(void);

#define VX_NP_EXPORT __attribute__((visibility("default")))

// Declared here so that a plug-in's definitions are checked against them.
VX_NP_EXPORT NPError NP_GetEntryPoints(NPPluginFuncs* pluginFuncs);
VX_NP_EXPORT NPError NP_Initialize(NPNetscapeFuncs* browserFuncs);
VX_NP_EXPORT NPError NP_Shutdown(void);

#ifdef __cplusplus
}
#endif
