// The Vimox 8-bit table and its reverse map come from the graphics
// library's source, compiled into each external (externals do not link the
// graphics library). This file is the only one of the SDK that sees the
// graphics library's header.

#include "character_set.h"

// Declared in desktop/chrconv.h, which cannot be included beside the
// graphics library's classes of the same names.
qulong CHRvimoxToUnicode(qbyte byte);
qbyte CHRunicodeToVimox(qulong codePoint);

qulong CHRvimoxToUnicode(qbyte byte)
{
    return CHR8bitTable[byte];
}

qbyte CHRunicodeToVimox(qulong codePoint)
{
    return vimoxByteOf(codePoint);
}
