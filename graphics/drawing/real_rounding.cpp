#include "tulbgui/real_rounding.h"

#include <cmath>

double GDIroundReal(double value, qshort places)
{
    if (value < 0)
        return -GDIroundReal(-value, places);
    if (places < 10)
        value += 1e-12;
    if (places == -1)
        return std::floor(value + 0.5);
    const double scale = std::pow(10.0, places);
    return std::floor(value * scale + 0.5) / scale;
}

void GDInormReal(double& value, qshort a, qshort b)
{
    if (a != b)
        value *= std::pow(10.0, a - b);
}
