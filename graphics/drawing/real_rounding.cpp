#include "tulbgui/real_rounding.h"

#include <cmath>

namespace {

// Powers up to 10^22 are exact doubles; a negative power is applied as a
// division by the exact positive power, which rounds better than a
// multiplication by an inexact 10^-n.
double powerOfTen(int n)
{
    if (n >= 0 && n <= 22) {
        double result = 1.0;
        for (int i = 0; i < n; ++i)
            result *= 10.0;
        return result;
    }
    return std::pow(10.0, static_cast<double>(n));
}

} // namespace

double GDIroundReal(double value, qshort places)
{
    if (value < 0)
        return -GDIroundReal(-value, places);
    if (places < 10)
        value += 1e-12;
    if (places == -1)
        return std::floor(value + 0.5);
    if (places < 0 && places >= -22) {
        const double scale = powerOfTen(-places);
        return std::floor(value / scale + 0.5) * scale;
    }
    const double scale = powerOfTen(places);
    return std::floor(value * scale + 0.5) / scale;
}

void GDInormReal(double& value, qshort a, qshort b)
{
    const int n = int(a) - int(b);
    if (n > 0)
        value *= powerOfTen(n);
    else if (n < 0)
        value /= powerOfTen(-n);
}
