/*
 * Inflates a zlib stream into the caller's buffer; destLength brings the capacity in, takes the
 * inflated size out, and is 0 after a failure.
 */
#include "tulbgui/uncompress.h"

#include <zlib.h>

qbool GDIuncompress(qbyte* dest, qlong& destLength, qbyte* source, qlong sourceLength)
{
    const qlong capacity = destLength;
    destLength = 0;
    if (!dest || !source || capacity <= 0 || capacity > kGDIuncompressMaxSize || sourceLength <= 0)
        return qfalse;
    uLongf made = static_cast<uLongf>(capacity);
    if (uncompress(dest, &made, source, static_cast<uLong>(sourceLength)) != Z_OK)
        return qfalse;
    destLength = static_cast<qlong>(made);
    return qtrue;
}
