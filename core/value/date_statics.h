#pragma once

// The process-wide texts of the date code: the date-code letters, the four
// date formats and the ordinal suffixes. They are read from the library's
// string resources when the library loads (dateStaticsInit) and live until
// it unloads.

#include "tulbmain/datestamp.h"
#include "tulbmain/strxxx.h"

// The four formats, chosen by subtype (see dateFormatSlotOfSubtype).
enum DateFormatSlot : qshort {
    kDateFormatSlotDate = 0, // subtypes 0-2
    kDateFormatSlotDateTime = 1, // subtypes 3-5
    kDateFormatSlotTime = 2, // subtype 6
    kDateFormatSlotSeven = 3, // subtype 7
};
constexpr qshort kDateFormatSlotCount = 4;

struct DateStatics {
    // The text of each date code, indexed by code number (0 unused).
    str15 codeTexts[kDateCodeCount + 1];
    str80 formats[kDateFormatSlotCount];
    // "th$1st$2nd$...": the default suffix, then day numbers with theirs.
    str80 ordinalSuffixes;
};

// Constructed on first use, so that the set-up at load never meets
// unconstructed strings, whatever the order of static construction.
DateStatics& dateStatics();

// The slot of a subtype: 255 counts as 4, then the subtype modulo 8.
DateFormatSlot dateFormatSlotOfSubtype(qshort subtype);

// Fills the name table from the thread locale (entries 13-52); an empty
// answer of the locale leaves the resource text in force.
void dateNamesInit();
