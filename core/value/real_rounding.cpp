#include "real_rounding.h"

#include <cmath>

double powerOfTen(qlong n)
{
    // Powers up to 10^22 are exact doubles; a negative power is applied as a
    // division by the exact positive power, which rounds better than a
    // multiplication by an inexact 10^-n.
    if (n >= 0 && n <= 22) {
        double result = 1.0;
        for (qlong i = 0; i < n; ++i)
            result *= 10.0;
        return result;
    }
    if (n < 0 && n >= -22)
        return 1.0 / powerOfTen(-n);
    return std::pow(10.0, static_cast<double>(n));
}

double roundRealToPlaces(double x, qshort places)
{
    if (x < 0)
        return -roundRealToPlaces(-x, places);
    if (places < 10)
        x += 1e-12;
    if (places == -1)
        return std::floor(x + 0.5);
    if (places >= 0 && places <= 22) {
        const double scale = powerOfTen(places);
        return std::floor(x * scale + 0.5) / scale;
    }
    if (places < 0 && places >= -22) {
        const double scale = powerOfTen(-places);
        return std::floor(x / scale + 0.5) * scale;
    }
    const double scale = powerOfTen(places);
    return std::floor(x * scale + 0.5) / scale;
}

void scaleRealByPlaces(double& x, qshort a, qshort b)
{
    const qlong n = qlong(a) - qlong(b);
    if (n == 0)
        return;
    if (n > 0)
        x *= powerOfTen(n);
    else
        x /= powerOfTen(-n);
}
