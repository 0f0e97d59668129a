#pragma once

// Small services the executive's parts share: the mathematical functions
// behind the calculation functions, and bit sets.

#include <cstddef>
#include <vector>

#include "common/qtypes.h"

// The largest magnitude a calculation gives: results beyond it are clamped
// to it, and a logarithm of 0 or less gives its negative.
constexpr double kLimit = 1e100;
constexpr double kPi = 3.14159265358979323846;

// Function codes of the calculation functions, with the guards they keep:
// 30 power (0 for a negative base with a fraction), 32 compound growth, 31
// root of the magnitude, 58 exponential, 59 and 60 logarithms (-1e100 for
// 0 or less), 61-66 trigonometry (64 and 65 give 0 outside -1 to 1), 67
// the angle of (y, x), 68 remainder (0 for y = 0), 74 factorial of the
// rounded value (0 to 100). Any other code gives x.
double executiveMaths(qshort code, double x, double y);

// A set of bits: bit n is bit (n mod 32) of word n / 32.
class BitSet {
public:
    explicit BitSet(qshort words = 8)
        : m_words(words > 0 ? static_cast<size_t>(words) : 0, 0)
    {
    }

    // Back to 8 words, all clear.
    void reset() { m_words.assign(8, 0); }
    bool test(qlong bit) const;
    // Ignored outside the set.
    void set(qlong bit);
    // Adds the numbers of a list ended by -999; a negative number -n adds
    // every number from the one after the previous number up to n.
    void addList(const qlong* numbers);

private:
    std::vector<qulong> m_words;
};

// One word built from a list ended by -999 (bit numbers taken modulo 32).
qulong bitWordFromList(const qlong* numbers);
