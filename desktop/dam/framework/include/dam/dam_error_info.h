#pragma once

// The error record of a data access session or statement: the first failure
// since the last clear, and one native (server or driver) error at a time.

#include "desktop/desktop_records.h"

#include <string>

struct DamErrorInfo {
    qlong errorCode = 0; // 0 = none; negative framework or module code
    bool nativePending = false; // more native errors can be read
    qlong nativeCode = 0;
    std::string nativeText; // 8-bit text of the native error

    void clear()
    {
        errorCode = 0;
        nativePending = false;
        nativeCode = 0;
        nativeText.clear();
    }
};

// Where a report asks for the next native error: 0 none, 1 one error,
// 2 one error and more pending.
class DamNativeErrorSource {
public:
    virtual ~DamNativeErrorSource() = default;
    virtual qlong nextNativeError(qlong& code, std::string& text) = 0;
};

// Reports a failure with `code`: the first code since the last clear stays;
// a native error is read once, and a report without code or native error
// becomes -2.
void damReportError(DamErrorInfo& info, qlong code, DamNativeErrorSource& source);
