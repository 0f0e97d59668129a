/*
 * Gives GDIconvToVimoxPict an empty body, so a call returns with its arguments untouched.
 */
#include "tulbgui/legacy.h"

void GDIconvToVimoxPict(qbyte*, qlong, EXTfldval&)
{
}
