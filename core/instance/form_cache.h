#pragma once

// The form cache: the last result received for each remote form class,
// kept on disk so that the server may leave its large cells out of later
// results (rows -4, -7, -8, -9 and an empty row 28), plus the core data of
// the executive under a key of its own.
//
// Layout, in the "formcache" folder of the per-user data folder (folder
// 0700, files 0600):
//   index.fci  one flattened list, one line per entry:
//              c1 key (character; empty for a free line),
//              c2 when stored (date-time), c3 size of the entry file (integer)
//   <n>.fca    the flattened result stored for the entry on index line n
// Both are outside input: they are read with the hardened list reader and
// checked before use (an entry whose file size differs from the index gives
// no content).
//
// Every cache object holds the runtime lock for its life; the index is
// loaded by the first open object and closed with the last one. Its parsed
// list is kept from then on and taken again by the next first open when the
// file still holds the same bytes (the file is read whole at every such
// open), so a later exchange does not unflatten an unchanged index again.

#include <memory>
#include <string>

#include "common/qtypes.h"
#include "tulbmain/strxxx.h"
#include "vx/win_types.h"

struct fldval;
class lsttype;
class tTULBinst;

// Eviction starts once the recorded sizes add up to more than this
// (100 MB); one entry goes per open, so the cache may stay above it for a
// while.
constexpr int64_t kFormCacheLimit = 104857600;
// A cache file that another process holds open is tried again this often,
// this long apart.
constexpr int kFormCacheOpenTries = 5;
constexpr DWORD kFormCacheRetryMilliseconds = 1000;

class TULBformCache {
public:
    // Opens the cache for the key. With host parameters the class's key is
    // computed from them into key first.
    TULBformCache(str255& key, lsttype* hostParameters);
    ~TULBformCache();
    TULBformCache(const TULBformCache&) = delete;
    TULBformCache& operator=(const TULBformCache&) = delete;

    // The stored result of the entry, or null (no entry, no file, a file
    // that cannot be read whole or does not hold a list).
    lsttype* content();
    // Cell column of the last content row whose column 1 is code; false
    // when there is none.
    bool cell(qlong code, qshort column, fldval& out);
    // Copies that cell into the row of the result (in the cell's own type)
    // and sets the row's column 1 to code. False when the cache has no such
    // cell or the result refuses it.
    bool fill(lsttype& result, qlong row, qlong code, qshort column);
    // Stores the list as the entry of the key.
    void store(lsttype& list, const strxxx& key);
    // Deletes the entry's file and frees its index line.
    void drop();
    // Points the object at the entry the index holds now for the key, as a
    // new open would find it, but without loading the index again or
    // evicting: a result is stored (or its entry dropped) through the object
    // it was interpreted with, after nested uses may have moved lines.
    void findEntry(const strxxx& key);
    // The entry's index line; 0 without one.
    qlong line() const { return m_line; }

private:
    bool ensureEntryFile();
    void closeEntryFile();

    HANDLE m_entryFile = nullptr;
    lsttype* m_content = nullptr;
    qlong m_line = 0;
    bool m_open = false;
};

// The class key of a host parameter list: the values of VimoxClass,
// VimoxLibrary and WebServerUrl joined with "." (names compared ignoring
// case, so that rows the host adds cannot change it).
void formCacheClassKey(lsttype* hostParameters, strxxx& key);
// The key of the core data kept for the server the parameters name.
void formCacheCoreDataKey(lsttype* hostParameters, strxxx& key);
// The cache folder with its trailing separator; empty before the first use.
std::string formCachePath();
// Frees the index kept between opens; when the library leaves the process.
void formCacheTerm();

// ---------------------------------------------------------------- use by the interpreter
// The cache opened for the key while a result that may open a form is
// interpreted and then stored; null without a key.
std::unique_ptr<TULBformCache> formCacheForResult(const str255* key);
// Rows -4, -7, -8 and -9: the cells the server left out are copied from the
// row with the positive code in the cached result (c3 and c5 for -4, c2 for
// the others) and the code becomes positive. False when the cache has
// nothing for the row (the row then stays as it came).
bool formCacheCompleteRow(TULBformCache* cache, lsttype& rows, qlong row, qlong code);
// Row 28: when its c5 is empty, c2 and c5 come from the cached core data of
// the server; the row (c1 to c5) is then stored as the new core data.
void formCacheCoreDataRow(lsttype* hostParameters, lsttype& rows, qlong row);

// ---------------------------------------------------------------- use by the protocol
// Opens the cache with a host parameter list, computing the class's cache
// key into the instance's cache key; it stays open until formCacheClose.
void formCacheOpen(tTULBinst& inst, lsttype* hostParameters);
// The same with the class's key computed before from the same parameters.
void formCacheOpenForKey(tTULBinst& inst, const str255& key);
// c4 of the first row 2 of the cached result of the class; false when the
// cache holds none.
bool formCacheRow2(tTULBinst& inst, fldval& c4);
// c2 of row 28 of the cached core data; false when there is none.
bool formCacheCoreDataId(tTULBinst& inst, qlong& id);
// The cache opened for the instance's key for one result: the result is
// interpreted with it and then stored (or its entry dropped) through it, so
// that one open (one index read, one eviction step) serves the answer. Null
// without a key.
std::unique_ptr<TULBformCache> formCacheForAnswer(tTULBinst& inst);
// Stores a result under the instance's cache key, or drops the entry,
// through the cache the result was interpreted with (a new one when null).
void formCacheStore(tTULBinst& inst, TULBformCache* cache, lsttype* result);
void formCacheDrop(tTULBinst& inst, TULBformCache* cache);
void formCacheClose(tTULBinst& inst);
