#pragma once

// Small helpers over the SDK's values for the framework and its modules:
// the id of a request, parameter texts, and host calculations.

#include "desktop/sdk.h"

#include <memory>
#include <string>

// The property or method id of the message (every parameter record carries
// it; the result record too).
qlong damRequestId(EXTCompInfo* eci);
// Parameter n (1..) wrapped, not owned; null when absent.
std::unique_ptr<EXTfldval> damParameter(EXTCompInfo* eci, qlong number);
// The 8-bit text of a value or of parameter n (empty when absent).
std::string damValueText(EXTfldval& value);
std::string damParameterText(EXTCompInfo* eci, qlong number);
void damSetText(EXTfldval& value, const std::string& text);
// Evaluates a host calculation to its text; false when the host cannot.
bool damEvaluate(EXTCompInfo* eci, const char* calculation, std::string& text);
// A host boolean's text as true or false.
bool damTextIsTrue(const std::string& text);

// Constant groups of the host that the framework's properties, methods and
// catalog cells use.
namespace dam {
struct ConstantGroup {
    qlong first, last;
};
constexpr ConstantGroup kBooleans { 1, 3 };
constexpr ConstantGroup kTypes { 30, 49 };
constexpr ConstantGroup kTransactionModes { 1106, 1110 };
constexpr ConstantGroup kSessionStates { 1111, 1114 };
constexpr ConstantGroup kCharMapModes { 1115, 1119 };
constexpr ConstantGroup kCommitModes { 1120, 1124 };
constexpr ConstantGroup kRollbackModes { 1125, 1129 };
constexpr ConstantGroup kEncodings { 1130, 1150 };
constexpr ConstantGroup kStatementStates { 1151, 1156 };
constexpr ConstantGroup kTableTypes { 1157, 1160 };
constexpr ConstantGroup kIndexTypes { 1161, 1190 };
constexpr ConstantGroup kPassTypes { 1191, 1194 };
constexpr ConstantGroup kErrorCodes { 1210, 1360 };

// Single constants of those groups that the modules' catalog cells hold:
// false, true and not known; a table and a view; the pass types of
// procedure parameters.
constexpr qlong kConstantFalse = 1;
constexpr qlong kConstantTrue = 2;
constexpr qlong kConstantUnknown = 3;
constexpr qlong kConstantTable = 1158;
constexpr qlong kConstantView = 1159;
constexpr qlong kConstantInput = 1191;
constexpr qlong kConstantOutput = 1192;
constexpr qlong kConstantInputOutput = 1193;
constexpr qlong kConstantReturnValue = 1194;
} // namespace dam

// The number that a constant of the group in the value stands for; ok is
// false when the value holds none.
qlong damConstantNumber(EXTfldval& value, dam::ConstantGroup group, bool& ok);
// The value becomes the group's constant for the number.
void damSetConstant(EXTfldval& value, dam::ConstantGroup group, qlong number);
// The host's text of an error code: what follows the third colon of string
// 31000 plus the id of the code's constant in the host's error-text library.
// False when the library is not loaded.
bool damErrorText(qlong code, std::string& text);
