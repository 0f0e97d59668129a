#pragma once

// The character-set layer under every text comparison and case change.
//
// Character sets are small numbers carried beside a run of characters:
// 1, 2 and 3 are text sets; 2 is the ordinary set; 3 is the neutral set that
// yields: where a set-3 run meets a run of another set, the set-3 side is
// relabelled to the other set. 0 is the set of the empty character value.
// Characters are 32-bit code units in every set, so converting a run between
// sets only changes its label.

#include "common/qtypes.h"

constexpr qbyte kCsetNone = 0;
constexpr qbyte kCsetText = 1;
constexpr qbyte kCsetStandard = 2;
constexpr qbyte kCsetNeutral = 3;

// Sets 1, 2 and 3.
bool csetIsText(qbyte cset);
// True when cset is 3: meeting otherSet, the run of cset takes otherSet.
bool csetYields(qbyte otherSet, qbyte cset);
// Converts a run from one set to another. With 32-bit characters the run
// and its length come back unchanged and the result is true; the caller's
// run is returned, no copy is made.
bool csetConvertRun(
    qbyte fromSet, const qchar* run, qlong length, qbyte toSet, const qchar*& result, qlong& resultLength);
// Orders two runs: -1, 0 or 1. An empty run is less than a non-empty one.
// With the locale flag, text sets use the locale's case-insensitive order;
// otherwise code units compare as unsigned 32-bit numbers. On a tie over the
// shorter length the shorter run is less.
qshort csetCompare(
    qbyte csetA, const qchar* a, qlong lengthA, qbyte csetB, const qchar* b, qlong lengthB, qbool locale);
// The locale's case-insensitive order of two runs of length characters:
// -1, 0 or 1 (0 also when the comparison fails).
qshort localeCompare(const qchar* a, const qchar* b, qlong length);
// Writes the case-changed run into target (at most length characters) and
// returns the characters written. run and target may be the same.
qlong localeChangeCase(const qchar* run, qchar* target, qlong length, qbool upper);
// In-place case change for sets 1 to 3 (an empty run is true); false and
// unchanged for other sets.
bool csetChangeCase(qbyte cset, qchar* run, qlong length, qbool upper);
// The case-changed character for sets 1 to 3; others unchanged.
qchar csetCharCase(qbyte cset, qchar ch, qbool upper);

// The character conversion tables of the 8-bit set (resource CHARCONV 1):
// loaded at instance initialisation. 0 on success, 1126 when the resource
// is missing (the tables then stay the identity).
qshort csetInitTables();
// The maps built by csetInitTables: byte -> ANSI code and back.
const qbyte* csetToAnsiTable();
const qbyte* csetFromAnsiTable();
