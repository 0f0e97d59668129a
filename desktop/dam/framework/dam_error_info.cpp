/*
 * Records a failure in two halves: the first framework code stays, and one native error is drawn
 * from the source unless a non-zero native code is already held.
 */
#include "dam/dam_error_info.h"

#include "dam/dam_codes.h"

void damReportError(DamErrorInfo& info, qlong code, DamNativeErrorSource& source)
{
    if (info.errorCode == 0)
        info.errorCode = code;
    if (info.nativeCode != 0)
        return;
    qlong nativeCode = 0;
    std::string text;
    const qlong answer = source.nextNativeError(nativeCode, text);
    if (answer == 1 || answer == 2) {
        info.nativeCode = nativeCode;
        info.nativeText = std::move(text);
        info.nativePending = answer == 2;
    } else if (info.errorCode == 0) {
        info.errorCode = dam::kErrorNoNative;
    }
}
