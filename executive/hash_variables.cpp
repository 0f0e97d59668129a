// The hash variables of dates, times and keys, and the settings the
// built-in functions read through hash variables.

#include "functions.h"
#include "tulbmain/datestamp.h"
#include "tulbmain/fldval.h"

namespace {

constexpr qshort kTimeSubtype = 6;
double g_rateGuess = 0.05;

} // namespace

double calcAnnuityRateGuess()
{
    return g_rateGuess;
}

void calcSetAnnuityRateGuess(double guess)
{
    if (guess > -1 && guess < 100)
        g_rateGuess = guess;
}

bool calcReadHashVariable(qshort column, const MethodLocation&, fldval& out)
{
    switch (column) {
    case '?':
    case 'd': {
        // The local date and time, read through the platform's clock.
        datestamptype now {};
        dateNow(now);
        out.reset();
        out.setDate(now, column == '?' ? 1 : kTimeSubtype);
        return true;
    }
    case 'X':
    case 'Y':
    case 'Z':
    case '[':
    case '\\':
        // FIXME: the shift, control and alt flags come from the key of the
        // thread's event context once events carry one; without a context
        // they read 0.
        out.reset();
        out.setLong(0);
        return true;
    case 't':
        out.reset();
        out.setNum(g_rateGuess, 15);
        return true;
    default:
        return false;
    }
}

bool calcAssignHashVariable(qshort column, fldval& value)
{
    switch (column) {
    case 't': {
        double x = 0;
        qshort places = 0;
        value.getNum(x, places, nullptr);
        calcSetAnnuityRateGuess(x);
        return true;
    }
    case '?':
    case 'd':
    case 'X':
    case 'Y':
    case 'Z':
    case '[':
    case '\\':
        return true; // not assignable
    default:
        return false;
    }
}
