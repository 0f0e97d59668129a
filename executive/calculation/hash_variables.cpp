// The hash variables of dates, times and keys, and the settings the
// built-in functions read through hash variables.

#include "calculation/functions.h"

#include "tulbmain/datestamp.h"
#include "tulbmain/fldval.h"
#include "tulbmain/strxxx.h"
#include "values/event_context.h"
#include "vx/win32.h"

namespace {

// Subtypes whose process-wide formats the format variables name: the date
// format (#m), the time format (#n) and the date and time format (#y).
constexpr qshort kDateSubtype = 1;
constexpr qshort kDateTimeSubtype = 4;
double g_rateGuess = 0.05;
bool g_sSetting = false;

qshort formatSubtype(qshort column)
{
    return column == 'm' ? kDateSubtype : column == 'n' ? kDateSubtypeTime : kDateTimeSubtype;
}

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

void calcResetHashSettings()
{
    g_rateGuess = 0.05;
    g_sSetting = false;
}

bool calcReadHashVariable(qshort column, const MethodLocation& location, fldval& out)
{
    switch (column) {
    case '?':
    case 'd': {
        // The local date and time, read through the platform's clock.
        datestamptype now {};
        dateNow(now);
        out.reset();
        out.setDate(now, column == '?' ? 1 : kDateSubtypeTime);
        return true;
    }
    case 'X':
    case 'Y':
    case 'Z':
    case '[':
    case '\\': {
        // The modifiers of the key of the thread's event; 0 without one.
        const tEventContext* context = eventContextOf(location);
        bool on = false;
        if (context)
            on = column == 'X'                     ? context->key.isShift()
                : (column == 'Y' || column == 'Z') ? context->key.isControl()
                                                   : context->key.isAlt();
        out.reset();
        out.setLong(on ? 1 : 0);
        return true;
    }
    case 't':
        out.reset();
        out.setNum(g_rateGuess, 15);
        return true;
    case 'm':
    case 'n':
    case 'y': {
        str80 format;
        format.set(dateFormatOfSubtype(formatSubtype(column)));
        EXTconvdfstr(format, qtrue);
        out.reset();
        out.setChar(format, 0);
        return true;
    }
    case 's':
        out.reset();
        out.setLong(g_sSetting ? 2 : 1);
        return true;
    case 'v':
        // Milliseconds since the system started, times 6 / 100.
        out.reset();
        out.setLong(static_cast<qlong>((static_cast<uint64_t>(GetTickCount()) * 6 / 100) & 0x7FFFFFFF));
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
    case 'm':
    case 'n':
    case 'y': {
        // The text becomes the process-wide format of its subtypes.
        str80 format;
        value.getText(format, qfalse);
        dateExchangeFormat(format, formatSubtype(column));
        return true;
    }
    case 's': {
        qbool ok = qtrue;
        g_sSetting = value.getBool(&ok) == 2;
        return true;
    }
    case 'v':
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
