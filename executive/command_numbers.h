#pragma once

// The numbers of the commands the run loop, its flow handling and the fused
// loops recognise, as a method's command records carry them.

#include "common/qtypes.h"

namespace command_numbers {

enum : qushort {
    kCalculate = 1,
    kUntilNever = 14,
    kIfFlag = 20,
    kIfNotFlag = 21,
    kIfCalculation = 22,
    kElseIfFlag = 23,
    kElseIfNotFlag = 24,
    kElseIfCalculation = 25,
    kElse = 26,
    kEndIf = 27,
    kRepeat = 28,
    kUntilFlag = 29,
    kUntilNotFlag = 30,
    kUntilCalculation = 31,
    kWhileFlag = 32,
    kWhileNotFlag = 33,
    kWhileCalculation = 34,
    kEndWhile = 35,
    kBreak = 36,
    kJumpToStart = 37,
    kIfBlock = 38,
    kQuitMethod = 41,
    kOkMessage = 140,
    kYesNoMessage = 141,
    kNoYesMessage = 142,
    kBeep = 144,
    kSetReturnValue = 77,
    kFor = 169,
    kForEach = 171,
    kEndFor = 172,
    kSwitch = 174,
    kCase = 175,
    kDefault = 176,
    kEndSwitch = 177,
    kBreakSwitch = 178,
    kOn = 257,
    kOnDefault = 258,
    kQuitEventHandler = 259,
    kCalculateResult = 1827,
    kDoMethodOfItem = 358,
    kSetReference = 421,
    kDoInherited = 472,
    kDoMethod = 496,
};

} // namespace command_numbers
