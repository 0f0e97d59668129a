#pragma once

// Resources of a library file read without loading it, and the layout of
// the resource blob that every library carries.
//
// The blob. vxrc compiles a library's resource text into one blob, placed in
// the library's ".vxres" section (at the start of the section) and exported
// as the symbol vxResourceBlob. All numbers are little-endian; every offset
// counts from the start of the blob.
//
//   header, 24 bytes
//     0  4  magic "VXRS"
//     4  2  version (1)
//     6  2  header size (24)
//     8  4  total size of the blob in bytes
//    12  4  number of strings
//    16  4  number of binary resources
//    20  4  reserved, 0
//   string directory: one 12-byte entry per string, ids strictly ascending
//     0  4  string id (0 to 65535)
//     4  4  offset of the text: UTF-16LE units, 2-byte aligned, followed by
//           one 0 unit that the length does not count
//     8  4  length in UTF-16 units
//   resource directory: one 20-byte entry per binary resource
//     0  4  type key
//     4  4  name key
//     8  4  offset of the data, 8-byte aligned
//    12  4  size of the data in bytes
//    16  4  reserved, 0
//   name records, texts and data, at the offsets given above.
//
// A key below 0x10000 is an integer id (RT_RCDATA, 101). A key with bit 31
// set is a name: its low 31 bits are the offset of a name record, a 16-bit
// length followed by that many UTF-16LE units, in upper case (names match
// without regard to case, as on the other platform; only ASCII letters are
// folded). Any other key is malformed.
//
// Readers check the header, the directories and each entry they use against
// the blob's size before they read it: a malformed blob has no resources.

#include "vx/export.h"
#include "vx/win_types.h"

#define VX_RESOURCE_MAGIC "VXRS"
#define VX_RESOURCE_VERSION 1u
#define VX_RESOURCE_HEADER_SIZE 24u
#define VX_RESOURCE_STRING_ENTRY_SIZE 12u
#define VX_RESOURCE_ENTRY_SIZE 20u
#define VX_RESOURCE_NAME_FLAG 0x80000000u
// The largest blob a reader accepts, so that a hostile file cannot ask for
// an allocation beyond it.
#define VX_RESOURCE_MAX_BLOB_SIZE (64u * 1024u * 1024u)
// The name of the symbol and of the section that hold the blob.
#define VX_RESOURCE_SYMBOL "vxResourceBlob"
#define VX_RESOURCE_SECTION ".vxres"

// String resource `id` of a library file (a 64-bit ELF file), read from the
// file without loading it. `path` names the library as LoadLibraryW does
// ("C:/plugins/WOBREL.DLL" or a bare name finds wobrel.so by the same
// rules), and a file of exactly that name is taken too. The result follows LoadStringW:
// at most max - 1 units are copied and terminated, and the number copied is
// returned; 0 when the file, its resources or the string are missing, or the
// file is malformed. The pointer form of LoadStringW (max 0) is not offered,
// since nothing stays mapped: it answers 0.
VX_PLATFORM_API int vxReadResourceStringFromFile(LPCWSTR path, UINT id, LPWSTR buffer, int max);

// Binary resource (type, name) of the library file at `path`, read without
// loading it. Type and name are integer ids (MAKEINTRESOURCEW) or names, as
// for FindResourceW. Copies at most `size` bytes into `buffer` (which may be
// null when `size` is 0) and returns the resource's full size; 0 when it is
// missing or the file is malformed.
VX_PLATFORM_API DWORD vxReadResourceFromFile(LPCWSTR path, LPCWSTR type, LPCWSTR name, LPVOID buffer, DWORD size);
