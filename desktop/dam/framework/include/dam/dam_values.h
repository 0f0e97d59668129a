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
