/*
 * Moves values between the host's parameter records and C++ types for the sessions and statements.
 * damParameter() wraps a parameter, or gives null when it is absent, and damValueText() copies a
 * value's characters out, so that damParameterText() can treat absent and empty alike. Constants
 * are read and written relative to a group's range, and damErrorText() uses the same kind of range
 * to find an error's text.
 */
#include "dam/dam_values.h"

#include <vector>

qlong damRequestId(EXTCompInfo* eci)
{
    return eci && eci->mParamFirst ? eci->mParamFirst->mId : 0;
}

std::unique_ptr<EXTfldval> damParameter(EXTCompInfo* eci, qlong number)
{
    tag_EXTParamInfo* parameter = ECOfindParamNum(eci, number);
    if (!parameter || !parameter->mValue)
        return nullptr;
    return std::make_unique<EXTfldval>(static_cast<fldval*>(parameter->mValue));
}

std::string damValueText(EXTfldval& value)
{
    const qlong length = value.getCharLen();
    if (length <= 0)
        return {};
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    qlong got = 0;
    value.getChar(length, buffer.data(), got);
    // A count outside the buffer is taken as no text, so the string never reads past what was
    // allocated.
    if (got < 0 || got > length)
        got = 0;
    return std::string(buffer.data(), static_cast<size_t>(got));
}

std::string damParameterText(EXTCompInfo* eci, qlong number)
{
    auto value = damParameter(eci, number);
    return value ? damValueText(*value) : std::string();
}

void damSetText(EXTfldval& value, const std::string& text)
{
    value.setChar(text.data(), static_cast<qlong>(text.size()));
}

bool damEvaluate(EXTCompInfo* eci, const char* calculation, std::string& text)
{
    EXTfldval formula;
    const std::string source(calculation);
    formula.setCalculation(0, 1, source.c_str(), static_cast<qlong>(source.size()), 0, 0);
    EXTfldval result;
    if (!formula.evalCalculation(result, eci ? eci->mCalcContext : nullptr, nullptr, 0))
        return false;
    text = damValueText(result);
    return true;
}

bool damTextIsTrue(const std::string& text)
{
    return text == "1" || text == "2" || text == "kTrue" || text == "true" || text == "YES";
}

qlong damConstantNumber(EXTfldval& value, dam::ConstantGroup group, bool& ok)
{
    qbyte held = 0;
    const qlong number = value.getConstantValue(group.first, group.last, &held);
    // A result of 0 can be a real constant, so callers must look at ok to tell it from a failure.
    ok = held != 0;
    return ok ? number : 0;
}

void damSetConstant(EXTfldval& value, dam::ConstantGroup group, qlong number)
{
    value.setConstantValue(group.first, group.last, number);
}

bool damErrorText(qlong code, std::string& text)
{
    text.clear();
    void* library = RESerrorTextModule();
    if (!library)
        return false;
    EXTfldval number;
    number.setLong(code);
    qbyte found = 0;
    const qlong id = number.findConstant(dam::kErrorCodes.first, dam::kErrorCodes.last, &found);
    if (!found)
        return true;
    str255 loaded;
    RESloadString(library, 31000 + id, loaded);
    // "a:b:c:sentence": only the sentence is the text.
    const std::string full(loaded.cstring());
    size_t at = 0;
    // Each round moves past one colon: for "a:b:c:Disk full" the position goes 2, 4, 6, and the
    // text starts at 6. With fewer than three colons the text stays empty.
    for (int colon = 0; colon < 3; ++colon) {
        at = full.find(':', at);
        if (at == std::string::npos)
            return true;
        ++at;
    }
    text = full.substr(at);
    return true;
}
