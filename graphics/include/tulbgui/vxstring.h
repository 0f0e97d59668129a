#pragma once

// String and memory functions for zero-terminated qchar strings, shaped like
// the standard C string functions, so that every library handles 32-bit text
// the same way. Lengths and positions count characters; characters compare
// as unsigned 32-bit values. Exported with plain C names.

#include "common/qtypes.h"
#include "vx/export.h"

VX_EXTERN_C VX_EXPORT qlong VXstrlen(const qchar* s);
VX_EXTERN_C VX_EXPORT qchar* VXstrcpy(qchar* dst, const qchar* src);
// Copies min(n, length) characters and fills the rest of n with 0; no
// terminator beyond n.
VX_EXTERN_C VX_EXPORT qchar* VXstrncpy(qchar* dst, const qchar* src, qlong n);
VX_EXTERN_C VX_EXPORT qchar* VXstrcat(qchar* dst, const qchar* src);
VX_EXTERN_C VX_EXPORT qchar* VXstrncat(qchar* dst, const qchar* src, qlong n);
// A null pointer equals a null pointer and, against a non-null string, the
// empty string.
VX_EXTERN_C VX_EXPORT bool VXstrequal(const qchar* a, const qchar* b);
VX_EXTERN_C VX_EXPORT qchar* VXstrstr(const qchar* s, const qchar* sub);
VX_EXTERN_C VX_EXPORT qchar* VXstrchr(const qchar* s, qchar c);
VX_EXTERN_C VX_EXPORT qchar* VXstrrchr(const qchar* s, qchar c);
VX_EXTERN_C VX_EXPORT qlong VXstrcspn(const qchar* s, const qchar* set);
VX_EXTERN_C VX_EXPORT qlong VXstrspn(const qchar* s, const qchar* set);
VX_EXTERN_C VX_EXPORT qchar* VXstrpbrk(const qchar* s, const qchar* set);
// -1, 0 or 1; a string that ends first is smaller.
VX_EXTERN_C VX_EXPORT int VXstrcmp(const qchar* a, const qchar* b);
VX_EXTERN_C VX_EXPORT int VXstrncmp(const qchar* a, const qchar* b, qlong n);
// One tokenization at a time for the whole process: a non-null s starts a
// new string, which the tokenizer writes terminators into.
VX_EXTERN_C VX_EXPORT qchar* VXstrtok(qchar* s, const qchar* delimiters);
VX_EXTERN_C VX_EXPORT qchar* VXlongToString(qchar* out, qlong value);
VX_EXTERN_C VX_EXPORT qulong VXstrtoul(const qchar* s, qchar** end, qlong base);
VX_EXTERN_C VX_EXPORT void VXmemmove(void* dst, const void* src, qlong n);
VX_EXTERN_C VX_EXPORT void VXmemset(void* dst, qbyte byte, qlong n);
VX_EXTERN_C VX_EXPORT int VXmemcmp(const void* a, const void* b, qlong n);
VX_EXTERN_C VX_EXPORT void* VXmemchr(const void* p, qbyte byte, qlong n);
