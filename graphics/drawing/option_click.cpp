#include "tulbgui/drawing.h"

#include "drawing_internal.h"

// Option-click mode turns drawing into a text-capture pass: drawing
// services draw nothing and text services hand their runs to the procedure.

namespace {

struct OptionClick {
    bool on = false;
    GDIoptionClickProc proc = nullptr;
};

OptionClick& optionClick()
{
    static OptionClick o;
    return o;
}

} // namespace

namespace gdi {

bool optionClickOn()
{
    return optionClick().on;
}

GDIoptionClickProc optionClickProc()
{
    return optionClick().proc;
}

} // namespace gdi

void GDIgetOptionClick(GDIoptionClickProc* proc, qbool* on)
{
    if (proc)
        *proc = optionClick().proc;
    if (on)
        *on = optionClick().on ? qtrue : qfalse;
}

qbool GDIisOptionClick()
{
    return optionClick().on ? qtrue : qfalse;
}

void GDIsetOptionClick(GDIoptionClickProc proc, qbool on)
{
    optionClick().proc = proc;
    optionClick().on = on != 0;
}

GDIoptionClickProc GDImakeOptionClickProc(GDIoptionClickProc proc, void*)
{
    return proc;
}

void GDIdisposeOptionClickProc(GDIoptionClickProc)
{
}
