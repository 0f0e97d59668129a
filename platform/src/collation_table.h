/*
 * Gives each listed accented character a plain spelling of one or two letters and a weight for its
 * accent, all as compile-time constants that need no setup or locking. A caller looks up a UTF-16
 * unit in the sorted table, compares the plain spellings, and uses the weights to settle a tie.
 * The two cases of a letter carry the same spelling and weight: 0x00C9 and 0x00E9 both give "e"
 * with kAcute. Case therefore has to be compared separately, from the characters themselves.
 */
#pragma once

// Base letters and accents of the accented Latin letters (Latin-1
// Supplement and Latin Extended-A), for the linguistic comparison: letters
// compare by base letter first, then by accent. Only locale.cpp includes
// this.

#include <cstdint>
#include <string_view>

namespace vx::collation {

// Accent weights, in the order accents compare when base letters are equal.
enum Accent : uint8_t {
    // The weight for a letter that carries no accent. No table entry uses it, since plain letters
    // are not listed; being zero, it sorts a plain "e" before each accented one.
    kNone = 0,
    // The weights count up from here by position: kAcute is 1, kGrave is 2 and kLigature is 16.
    // Inserting or moving a name changes how words that differ only in accents are sorted.
    kAcute,
    kGrave,
    kBreve,
    kCircumflex,
    kCaron,
    kRing,
    kDiaeresis,
    kDoubleAcute,
    kTilde,
    kDotAbove,
    // Also used for letters that are variants of the base rather than the base with a bar: eth
    // (0x00F0) sorts as "d", dotless i (0x0131) as "i", eng (0x014B) as "n" and long s (0x017F) as
    // "s". Each thus stays apart from its plain letter.
    kStroke,
    kCedilla,
    kOgonek,
    kMacron,
    kMiddleDot,
    // Has to stay the largest weight for that order to hold. It does not imply a two-letter base:
    // 0x0149 has this weight with the single letter "n".
    kLigature, // expansions such as "ae" and "ss" compare after the plain letters
};

// One row of the table. The rows are filled in by position, so the order of these members must
// match them. A new row has to go in its place by character value, or a search that relies on the
// sorting can miss it. The characters run from 0x00C0 to 0x017F without 0x00D7 and 0x00F7, the
// multiplication and division signs, so a row's index cannot be had by subtracting 0x00C0: 0x00D8
// is at index 23, not 24.
struct Letter {
    char16_t character;
    // Views a string literal, so it stays valid for the whole run. Two letters mean that one
    // character counts as two positions in the comparison: 0x00DF gives "ss" and lines up with
    // both letters of a plain "ss".
    std::string_view base; // one or two lower-case ASCII letters
    // Matters only between equal bases: 0x00E1 (kAcute, 1) sorts before 0x00E0 (kGrave, 2), and
    // both sort before a plain "b".
    Accent accent;
};

// Sorted by character.
constexpr Letter kLetters[] = {
    {0x00C0, "a", kGrave},      {0x00C1, "a", kAcute},      {0x00C2, "a", kCircumflex}, {0x00C3, "a", kTilde},
    {0x00C4, "a", kDiaeresis},  {0x00C5, "a", kRing},       {0x00C6, "ae", kLigature},  {0x00C7, "c", kCedilla},
    {0x00C8, "e", kGrave},      {0x00C9, "e", kAcute},      {0x00CA, "e", kCircumflex}, {0x00CB, "e", kDiaeresis},
    {0x00CC, "i", kGrave},      {0x00CD, "i", kAcute},      {0x00CE, "i", kCircumflex}, {0x00CF, "i", kDiaeresis},
    {0x00D0, "d", kStroke},     {0x00D1, "n", kTilde},      {0x00D2, "o", kGrave},      {0x00D3, "o", kAcute},
    {0x00D4, "o", kCircumflex}, {0x00D5, "o", kTilde},      {0x00D6, "o", kDiaeresis},  {0x00D8, "o", kStroke},
    {0x00D9, "u", kGrave},      {0x00DA, "u", kAcute},      {0x00DB, "u", kCircumflex}, {0x00DC, "u", kDiaeresis},
    {0x00DD, "y", kAcute},      {0x00DE, "th", kLigature},  {0x00DF, "ss", kLigature},  {0x00E0, "a", kGrave},
    {0x00E1, "a", kAcute},      {0x00E2, "a", kCircumflex}, {0x00E3, "a", kTilde},      {0x00E4, "a", kDiaeresis},
    {0x00E5, "a", kRing},       {0x00E6, "ae", kLigature},  {0x00E7, "c", kCedilla},    {0x00E8, "e", kGrave},
    {0x00E9, "e", kAcute},      {0x00EA, "e", kCircumflex}, {0x00EB, "e", kDiaeresis},  {0x00EC, "i", kGrave},
    {0x00ED, "i", kAcute},      {0x00EE, "i", kCircumflex}, {0x00EF, "i", kDiaeresis},  {0x00F0, "d", kStroke},
    {0x00F1, "n", kTilde},      {0x00F2, "o", kGrave},      {0x00F3, "o", kAcute},      {0x00F4, "o", kCircumflex},
    {0x00F5, "o", kTilde},      {0x00F6, "o", kDiaeresis},  {0x00F8, "o", kStroke},     {0x00F9, "u", kGrave},
    {0x00FA, "u", kAcute},      {0x00FB, "u", kCircumflex}, {0x00FC, "u", kDiaeresis},  {0x00FD, "y", kAcute},
    {0x00FE, "th", kLigature},  {0x00FF, "y", kDiaeresis},  {0x0100, "a", kMacron},     {0x0101, "a", kMacron},
    {0x0102, "a", kBreve},      {0x0103, "a", kBreve},      {0x0104, "a", kOgonek},     {0x0105, "a", kOgonek},
    {0x0106, "c", kAcute},      {0x0107, "c", kAcute},      {0x0108, "c", kCircumflex}, {0x0109, "c", kCircumflex},
    {0x010A, "c", kDotAbove},   {0x010B, "c", kDotAbove},   {0x010C, "c", kCaron},      {0x010D, "c", kCaron},
    {0x010E, "d", kCaron},      {0x010F, "d", kCaron},      {0x0110, "d", kStroke},     {0x0111, "d", kStroke},
    {0x0112, "e", kMacron},     {0x0113, "e", kMacron},     {0x0114, "e", kBreve},      {0x0115, "e", kBreve},
    {0x0116, "e", kDotAbove},   {0x0117, "e", kDotAbove},   {0x0118, "e", kOgonek},     {0x0119, "e", kOgonek},
    {0x011A, "e", kCaron},      {0x011B, "e", kCaron},      {0x011C, "g", kCircumflex}, {0x011D, "g", kCircumflex},
    {0x011E, "g", kBreve},      {0x011F, "g", kBreve},      {0x0120, "g", kDotAbove},   {0x0121, "g", kDotAbove},
    {0x0122, "g", kCedilla},    {0x0123, "g", kCedilla},    {0x0124, "h", kCircumflex}, {0x0125, "h", kCircumflex},
    {0x0126, "h", kStroke},     {0x0127, "h", kStroke},     {0x0128, "i", kTilde},      {0x0129, "i", kTilde},
    {0x012A, "i", kMacron},     {0x012B, "i", kMacron},     {0x012C, "i", kBreve},      {0x012D, "i", kBreve},
    {0x012E, "i", kOgonek},     {0x012F, "i", kOgonek},     {0x0130, "i", kDotAbove},   {0x0131, "i", kStroke},
    {0x0132, "ij", kLigature},  {0x0133, "ij", kLigature},  {0x0134, "j", kCircumflex}, {0x0135, "j", kCircumflex},
    {0x0136, "k", kCedilla},    {0x0137, "k", kCedilla},    {0x0138, "k", kStroke},     {0x0139, "l", kAcute},
    {0x013A, "l", kAcute},      {0x013B, "l", kCedilla},    {0x013C, "l", kCedilla},    {0x013D, "l", kCaron},
    {0x013E, "l", kCaron},      {0x013F, "l", kMiddleDot},  {0x0140, "l", kMiddleDot},  {0x0141, "l", kStroke},
    {0x0142, "l", kStroke},     {0x0143, "n", kAcute},      {0x0144, "n", kAcute},      {0x0145, "n", kCedilla},
    {0x0146, "n", kCedilla},    {0x0147, "n", kCaron},      {0x0148, "n", kCaron},      {0x0149, "n", kLigature},
    {0x014A, "n", kStroke},     {0x014B, "n", kStroke},     {0x014C, "o", kMacron},     {0x014D, "o", kMacron},
    {0x014E, "o", kBreve},      {0x014F, "o", kBreve},      {0x0150, "o", kDoubleAcute}, {0x0151, "o", kDoubleAcute},
    {0x0152, "oe", kLigature},  {0x0153, "oe", kLigature},  {0x0154, "r", kAcute},      {0x0155, "r", kAcute},
    {0x0156, "r", kCedilla},    {0x0157, "r", kCedilla},    {0x0158, "r", kCaron},      {0x0159, "r", kCaron},
    {0x015A, "s", kAcute},      {0x015B, "s", kAcute},      {0x015C, "s", kCircumflex}, {0x015D, "s", kCircumflex},
    {0x015E, "s", kCedilla},    {0x015F, "s", kCedilla},    {0x0160, "s", kCaron},      {0x0161, "s", kCaron},
    {0x0162, "t", kCedilla},    {0x0163, "t", kCedilla},    {0x0164, "t", kCaron},      {0x0165, "t", kCaron},
    {0x0166, "t", kStroke},     {0x0167, "t", kStroke},     {0x0168, "u", kTilde},      {0x0169, "u", kTilde},
    {0x016A, "u", kMacron},     {0x016B, "u", kMacron},     {0x016C, "u", kBreve},      {0x016D, "u", kBreve},
    {0x016E, "u", kRing},       {0x016F, "u", kRing},       {0x0170, "u", kDoubleAcute}, {0x0171, "u", kDoubleAcute},
    {0x0172, "u", kOgonek},     {0x0173, "u", kOgonek},     {0x0174, "w", kCircumflex}, {0x0175, "w", kCircumflex},
    {0x0176, "y", kCircumflex}, {0x0177, "y", kCircumflex}, {0x0178, "y", kDiaeresis},  {0x0179, "z", kAcute},
    {0x017A, "z", kAcute},      {0x017B, "z", kDotAbove},   {0x017C, "z", kDotAbove},   {0x017D, "z", kCaron},
    {0x017E, "z", kCaron},      {0x017F, "s", kStroke},
};

} // namespace vx::collation
