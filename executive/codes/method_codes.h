#pragma once

// The codes of a compiled method, with the names method text gives them:
// the operator codes of a calculation stream, the function codes that open
// a call in one, and the numbers of command records. The executive reads
// them and the method assembler writes them; both take them from here, so
// that a code has one name wherever it is used.

#include "common/qtypes.h"

// The codes of a calculation stream between its operands.
namespace operator_codes {

enum : qushort {
    kEnd = 0,
    kAdd = 1,
    kSubtract = 2,
    kMultiply = 3,
    kDivide = 4,
    kOpen = 5,
    kClose = 6,
    kGreater = 7,
    kLess = 8,
    kNotEqual = 9,
    kEqual = 10,
    kGreaterEqual = 11,
    kLessEqual = 12,
    kAnd = 13,
    kOr = 14,
    // Between the arguments of a function call.
    kSeparator = 19,
    // Unary minus.
    kNegate = 25,
};

} // namespace operator_codes

// The first byte of an operand that is a notation path: the mark, 0, the
// number of steps, then the steps. A variable token begins with a byte
// above it.
namespace operand_codes {

enum : qbyte { kNotationPath = 0x7E };

} // namespace operand_codes

// The built-in functions: a code from 15 to 205 opens the call's argument
// list.
namespace function_codes {

enum : qushort {
    kLogicalNot = 15,
    kAbsolute = 16,
    kTextLength = 17,
    kTextPosition = 18,
    kDateFromText = 20,
    kConcatenate = 21,
    kCharsInRange = 22,
    kIntegerPart = 23,
    kSubText = 24,
    kUpperText = 26,
    kDayOfMonth = 27,
    kMonthOfYear = 28,
    kShortYear = 29,
    kPower = 30,
    kSquareRoot = 31,
    kGrowthFactor = 32,
    kConcatenateItem = 33,
    kAddMonths = 34,
    kTimeFromText = 35,
    kDayOfWeek = 36,
    kRoundToText = 37,
    kFormatPairs = 38,
    kListCell = 40,
    kListTotal = 41,
    kCharsFromCodes = 43,
    kCharCode = 44,
    kExponential = 58,
    kNaturalLog = 59,
    kCommonLog = 60,
    kSine = 61,
    kCosine = 62,
    kTangent = 63,
    kArcSine = 64,
    kArcCosine = 65,
    kArcTangent = 66,
    kArcTangent2 = 67,
    kRemainder = 68,
    kChoose = 69,
    kMinimum = 70,
    kMaximum = 71,
    kLowerText = 72,
    kFullYear = 73,
    kFactorial = 74,
    kItemName = 75,
    kCapitalizeText = 76,
    kAnnuity = 77,
    kAnnuityDue = 78,
    kTotalOverLines = 79,
    kExtended = 84,
    kIsNull = 95,
    kRgbColour = 101,
    kScrambleText = 102,
    kUnscrambleText = 103,
    kBitAnd = 128,
    kBitOr = 129,
    kBitXor = 130,
    kBitNot = 131,
    kBitSet = 132,
    kBitClear = 133,
    kBitTest = 134,
    kBitShiftLeft = 135,
    kBitShiftRight = 136,
    kBitRotateLeft = 137,
    kBitRotateRight = 138,
    kBitExtract = 139,
    kFirstSetBit = 140,
    kByteExtract = 141,
    kBinaryConcat = 142,
    kByteSet = 143,
    kBinaryEqual = 144,
    kByteSize = 145,
    kByteSum = 146,
    kBytesToHex = 147,
    kHexToBytes = 148,
    kBinaryToInteger = 149,
    kIntegerToBinary = 150,
    kLastBoxCancelled = 151,
    kReplaceFirst = 154,
    kReplaceAll = 155,
    kListFromValues = 157,
    kAppendLines = 158,
    kStyleCode = 159,
    kTrimText = 162,
    kSystemColour = 163,
    kLeftText = 174,
    kRightText = 175,
    kBinaryFind = 180,
    kLocaleName = 183,
    kYieldsOne = 184,
    kUnicodeValue = 185,
    kUnicodeChars = 186,
    kLastPosition = 189,
    kIsZeroOrEmpty = 202,
    kPatternMatch = 203,
    kSystemIsVersion6 = 204,
    kYieldsZero = 205,
};

struct FunctionName {
    const char* name;
    qushort code;
};

// Every function the client computes, by the name method text calls it.
inline constexpr FunctionName kFunctionNames[] = {
    { "logicalNot", kLogicalNot },
    { "absolute", kAbsolute },
    { "textLength", kTextLength },
    { "textPosition", kTextPosition },
    { "dateFromText", kDateFromText },
    { "concatenate", kConcatenate },
    { "charsInRange", kCharsInRange },
    { "integerPart", kIntegerPart },
    { "subText", kSubText },
    { "upperText", kUpperText },
    { "dayOfMonth", kDayOfMonth },
    { "monthOfYear", kMonthOfYear },
    { "shortYear", kShortYear },
    { "power", kPower },
    { "squareRoot", kSquareRoot },
    { "growthFactor", kGrowthFactor },
    { "concatenateItem", kConcatenateItem },
    { "addMonths", kAddMonths },
    { "timeFromText", kTimeFromText },
    { "dayOfWeek", kDayOfWeek },
    { "roundToText", kRoundToText },
    { "formatPairs", kFormatPairs },
    { "listCell", kListCell },
    { "listTotal", kListTotal },
    { "charsFromCodes", kCharsFromCodes },
    { "charCode", kCharCode },
    { "exponential", kExponential },
    { "naturalLog", kNaturalLog },
    { "commonLog", kCommonLog },
    { "sine", kSine },
    { "cosine", kCosine },
    { "tangent", kTangent },
    { "arcSine", kArcSine },
    { "arcCosine", kArcCosine },
    { "arcTangent", kArcTangent },
    { "arcTangent2", kArcTangent2 },
    { "remainder", kRemainder },
    { "choose", kChoose },
    { "minimum", kMinimum },
    { "maximum", kMaximum },
    { "lowerText", kLowerText },
    { "fullYear", kFullYear },
    { "factorial", kFactorial },
    { "itemName", kItemName },
    { "capitalizeText", kCapitalizeText },
    { "annuity", kAnnuity },
    { "annuityDue", kAnnuityDue },
    { "totalOverLines", kTotalOverLines },
    { "extended", kExtended },
    { "isNull", kIsNull },
    { "rgbColour", kRgbColour },
    { "scrambleText", kScrambleText },
    { "unscrambleText", kUnscrambleText },
    { "bitAnd", kBitAnd },
    { "bitOr", kBitOr },
    { "bitXor", kBitXor },
    { "bitNot", kBitNot },
    { "bitSet", kBitSet },
    { "bitClear", kBitClear },
    { "bitTest", kBitTest },
    { "bitShiftLeft", kBitShiftLeft },
    { "bitShiftRight", kBitShiftRight },
    { "bitRotateLeft", kBitRotateLeft },
    { "bitRotateRight", kBitRotateRight },
    { "bitExtract", kBitExtract },
    { "firstSetBit", kFirstSetBit },
    { "byteExtract", kByteExtract },
    { "binaryConcat", kBinaryConcat },
    { "byteSet", kByteSet },
    { "binaryEqual", kBinaryEqual },
    { "byteSize", kByteSize },
    { "byteSum", kByteSum },
    { "bytesToHex", kBytesToHex },
    { "hexToBytes", kHexToBytes },
    { "binaryToInteger", kBinaryToInteger },
    { "integerToBinary", kIntegerToBinary },
    { "lastBoxCancelled", kLastBoxCancelled },
    { "replaceFirst", kReplaceFirst },
    { "replaceAll", kReplaceAll },
    { "listFromValues", kListFromValues },
    { "appendLines", kAppendLines },
    { "styleCode", kStyleCode },
    { "trimText", kTrimText },
    { "systemColour", kSystemColour },
    { "leftText", kLeftText },
    { "rightText", kRightText },
    { "binaryFind", kBinaryFind },
    { "localeName", kLocaleName },
    { "yieldsOne", kYieldsOne },
    { "unicodeValue", kUnicodeValue },
    { "unicodeChars", kUnicodeChars },
    { "lastPosition", kLastPosition },
    { "isZeroOrEmpty", kIsZeroOrEmpty },
    { "patternMatch", kPatternMatch },
    { "systemIsVersion6", kSystemIsVersion6 },
    { "yieldsZero", kYieldsZero },
};

// Codes the server computes: the client passes the first argument on as
// the result.
constexpr bool isLeftToServer(qushort code)
{
    return code == 39 || code == 42 || (code >= 45 && code <= 57) || (code >= 80 && code <= 83)
        || (code >= 85 && code <= 94) || (code >= 96 && code <= 100) || (code >= 104 && code <= 127) || code == 152
        || code == 153 || code == 156 || code == 160 || code == 161 || (code >= 164 && code <= 173)
        || (code >= 176 && code <= 179) || code == 181 || code == 182 || code == 187 || code == 188
        || (code >= 190 && code <= 201);
}

} // namespace function_codes

// The numbers of the command records the run loop, its flow handling, the
// debugger and the fused loops recognise.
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
    kBreakpoint = 388,
    kTraceOn = 389,
    kTraceOff = 390,
    kSendToTraceLog = 391,
    kDebugSetting = 486,
};

// What the record of a command holds, as far as its phrase alone says.
enum class CommandParameter {
    // Nothing: the record is empty.
    None,
    // Column 1 of its parameter row is a calculation.
    Calculation,
    // A calculation when the method text gives one, else nothing.
    OptionalCalculation,
};

struct CommandName {
    const char* phrase;
    qushort number;
    CommandParameter parameter;
};

// The commands whose record holds nothing or one calculation, by the phrase
// method text writes them. Longer phrases come first, so that "End if" is
// not read as "End" and "If flag" not as "If".
inline constexpr CommandName kCommandNames[] = {
    { "If not flag", kIfNotFlag, CommandParameter::None },
    { "If flag", kIfFlag, CommandParameter::None },
    { "Else if not flag", kElseIfNotFlag, CommandParameter::None },
    { "Else if flag", kElseIfFlag, CommandParameter::None },
    { "Else if", kElseIfCalculation, CommandParameter::Calculation },
    { "Else", kElse, CommandParameter::None },
    { "End if", kEndIf, CommandParameter::None },
    { "If block", kIfBlock, CommandParameter::None },
    { "If", kIfCalculation, CommandParameter::Calculation },
    { "Repeat", kRepeat, CommandParameter::None },
    { "Until not flag", kUntilNotFlag, CommandParameter::None },
    { "Until flag", kUntilFlag, CommandParameter::None },
    { "Until never", kUntilNever, CommandParameter::None },
    { "Until", kUntilCalculation, CommandParameter::Calculation },
    { "While not flag", kWhileNotFlag, CommandParameter::None },
    { "While flag", kWhileFlag, CommandParameter::None },
    { "While", kWhileCalculation, CommandParameter::Calculation },
    { "End while", kEndWhile, CommandParameter::None },
    { "Break to end of loop", kBreak, CommandParameter::None },
    { "Break to end of switch", kBreakSwitch, CommandParameter::None },
    { "Jump to start of loop", kJumpToStart, CommandParameter::None },
    { "End for", kEndFor, CommandParameter::None },
    { "Switch", kSwitch, CommandParameter::Calculation },
    { "Default", kDefault, CommandParameter::None },
    { "End switch", kEndSwitch, CommandParameter::None },
    { "Quit method", kQuitMethod, CommandParameter::OptionalCalculation },
    { "Set return value", kSetReturnValue, CommandParameter::Calculation },
    { "Beep", kBeep, CommandParameter::None },
    { "Breakpoint", kBreakpoint, CommandParameter::None },
    { "Trace on", kTraceOn, CommandParameter::None },
    { "Trace off", kTraceOff, CommandParameter::None },
    { "Send to trace log", kSendToTraceLog, CommandParameter::Calculation },
    { "Debug setting", kDebugSetting, CommandParameter::None },
};

} // namespace command_numbers
