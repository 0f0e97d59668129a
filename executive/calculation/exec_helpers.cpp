/*
 * Evaluates one mathematical function chosen by code, and builds bit sets from lists of numbers.
 * The functions keep no state; a fractional power of a negative base, a logarithm of 0 or less, or
 * a remainder by 0 gets a fixed answer. Lists are read left to right, because a negative entry
 * means a range that begins after the entry before it. BitSet drops bits beyond its words, while
 * the single-word form wraps them modulo 32.
 */
#include "calculation/exec_helpers.h"

#include <cmath>

#include "method_codes.h"
#include "tulbgui/real_rounding.h"

namespace {
constexpr qlong kListEnd = -999;

} // namespace

double executiveMaths(qshort code, double x, double y)
{
    switch (code) {
    case function_codes::kPower:
        if (x < 0 && y != std::trunc(y))
            return 0;
        return std::pow(x, y);
    case function_codes::kGrowthFactor:
        return std::pow(1 + x / 100, y);
    case function_codes::kSquareRoot:
        return std::sqrt(std::fabs(x));
    case function_codes::kExponential:
        return std::exp(x);
    case function_codes::kNaturalLog:
        return x <= 0 ? -kLimit : std::log(x);
    case function_codes::kCommonLog:
        return x <= 0 ? -kLimit : std::log(x) * 0.4342944819032518;
    case function_codes::kSine:
        return std::sin(x);
    case function_codes::kCosine:
        return std::cos(x);
    case function_codes::kTangent:
        return std::tan(x);
    case function_codes::kArcSine:
        return x < -1 || x > 1 ? 0 : std::asin(x);
    case function_codes::kArcCosine:
        return x < -1 || x > 1 ? 0 : std::acos(x);
    case function_codes::kArcTangent:
        return std::atan(x);
    case function_codes::kArcTangent2: {
        // The quotient alone cannot tell opposite quadrants apart, so the sign of x moves the
        // angle by pi: x = 1, y = -1 gives -pi/4 and then 3pi/4.
        if (y == 0)
            return 0;
        const double angle = std::atan(x / y);
        if (x > 0 && angle < 0)
            return angle + kPi;
        if (x <= 0 && angle > 0)
            return angle - kPi;
        return angle;
    }
    case function_codes::kRemainder:
        return y == 0 ? 0 : std::fmod(x, y);
    case function_codes::kFactorial: {
        // Rounded half away from zero, as numbers become integers.
        double n = GDIroundReal(x, -1);
        // The negated comparisons also catch a NaN, which becomes 100, so the cast to int below
        // stays defined.
        if (!(n <= 100))
            n = 100;
        if (!(n >= 0))
            n = 0;
        double product = 1;
        for (int i = 2; i <= static_cast<int>(n); ++i)
            product *= i;
        return product;
    }
    default:
        return x;
    }
}

bool BitSet::test(qlong bit) const
{
    // The sign needs its own test: -1 / 32 truncates to 0 and would pass as word 0.
    if (bit < 0 || static_cast<size_t>(bit / 32) >= m_words.size())
        return false;
    return (m_words[static_cast<size_t>(bit / 32)] >> (bit % 32)) & 1u;
}

void BitSet::set(qlong bit)
{
    if (bit < 0 || static_cast<size_t>(bit / 32) >= m_words.size())
        return;
    m_words[static_cast<size_t>(bit / 32)] |= 1u << (bit % 32);
}

void BitSet::addList(const qlong* numbers)
{
    if (!numbers)
        return;
    // Starting at -1 lets a leading range begin at bit 0: -3 as first entry sets 0 to 3, while 2,
    // -5 sets 2 to 5.
    qlong previous = -1;
    for (const qlong* at = numbers; *at != kListEnd; ++at) {
        if (*at >= 0) {
            set(*at);
            previous = *at;
            continue;
        }
        // A range up to -n, from the number after the previous one; the
        // set's size bounds it.
        const qlong last = -*at;
        const qlong limit = static_cast<qlong>(m_words.size()) * 32 - 1;
        for (qlong bit = previous + 1; bit <= last && bit <= limit; ++bit)
            set(bit);
        previous = last;
    }
}

qulong bitWordFromList(const qlong* numbers)
{
    qulong word = 0;
    if (!numbers)
        return word;
    qlong previous = -1;
    for (const qlong* at = numbers; *at != kListEnd; ++at) {
        if (*at >= 0) {
            word |= 1u << (*at % 32);
            previous = *at;
            continue;
        }
        const qlong last = -*at;
        // Thirty-two steps fill the word, so a longer range stops there. After 30, the entry -33
        // sets bits 31, 0 and 1.
        for (qlong bit = previous + 1; bit <= last && bit - previous <= 32; ++bit)
            word |= 1u << (bit % 32);
        previous = last;
    }
    return word;
}
