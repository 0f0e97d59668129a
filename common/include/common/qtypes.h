#pragma once

// The system's basic types. Integers that are 32 bits wide in the system's
// interfaces ("long") are int32_t here, never the 64-bit long of this
// platform; text is a run of 32-bit code points.

#include <cstdint>

typedef uint32_t qchar; // one Unicode code point; any 32-bit value may occur
typedef char16_t qoschar; // one UTF-16 unit, the system's text for the OS
typedef int32_t qlong; // "long" of the system's interfaces
typedef uint32_t qulong; // "unsigned long" of the system's interfaces
typedef int16_t qshort;
typedef uint16_t qushort;
typedef uint8_t qbyte;
typedef uint8_t qbool; // booleans travel as unsigned bytes
typedef int64_t qlonglong;

#ifndef qtrue
#define qtrue ((qbool)1)
#define qfalse ((qbool)0)
#endif
