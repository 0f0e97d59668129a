// The Java bridge as a desktop external: its name and result-code
// constants, the host's Java table filled at connect, the bridge torn down
// at disconnect.

#include "bridge_state.h"
#include "zimbrel_exports.h"

#include "desktop/extfldval.h"
#include "desktop/host_api.h"
#include "desktop/params.h"
#include "desktop/resources.h"

#include <cstdlib>

namespace zimbrel {

namespace {

template <class F> void put(EXThostTable table, int offset, F function)
{
    table[extSlotIndex(offset)] = reinterpret_cast<EXThostSlot>(function);
}

// Every slot of the table but bytes 0 and 8, which are the host's.
void fillTable(EXThostTable table)
{
    if (!table)
        return;
    put(table, 4, &JisJCoreLoaded);
    put(table, 12, &JstopJVM);
    put(table, 16, &JcreateJavaSession);
    put(table, 20, &JcreateJavaObject);
    put(table, 24, &JcreateJavaClass);
    put(table, 28, &JconstructJavaObject1);
    put(table, 32, &JconstructJavaObject2);
    put(table, 36, &JcallJavaMethod1);
    put(table, 40, &JcallJavaMethod2);
    put(table, 44, &JcallJavaMethod3);
    put(table, 48, &JcallJavaMethod4);
    put(table, 52, &JgetObjectValue);
    put(table, 56, &JdisposeJavaObject);
    put(table, 60, &JdisposeJavaClass);
    put(table, 64, &JdisposeJavaSession);
    put(table, 68, &JgetLastJavaError);
    put(table, 72, &JgetLastJavaErrorText);
    put(table, 76, &JgetLastJVMErrorText);
    put(table, 80, &JisJVMrunning);
    put(table, 84, &JsetPackagePath);
    put(table, 88, &JsetClassPath);
    put(table, 92, &JsetJVMPath);
    put(table, 96, &JstartCoreJVM);
    put(table, 100, &JgetJavaEnvironment);
    put(table, 104, &JcreateObjectsFromArray);
    put(table, 108, &JisPrimitive);
    put(table, 112, &JisArray);
    put(table, 116, &JgetClassName);
    put(table, 120, &JcallStaticJavaMethod);
    put(table, 124, &JsetJVMOptions);
}

void disconnect()
{
    stopWorker();
    BridgeState& s = state();
    std::free(s.packagePath);
    s.packagePath = nullptr;
    std::free(s.jvmPath);
    s.jvmPath = nullptr;
    std::free(s.jvmOptions);
    s.jvmOptions = nullptr;
    std::free(s.classPath);
    s.classPath = nullptr;
    s.options.clear();
}

void rekey(uintptr_t wParam, intptr_t lParam, EXTCompInfo* eci)
{
    const auto* keys = reinterpret_cast<const qlong*>(lParam);
    if (!keys || !eci)
        return;
    if (wParam != 0) {
        ECOremoveObject(eci->mInstanceKey, keys[0]);
        return;
    }
    if (void* object = ECOfindObject(eci->mInstanceKey, keys[1]))
        ECOinsertObject(eci->mInstanceKey, keys[0], object);
}

} // namespace

} // namespace zimbrel

extern "C" __attribute__((visibility("default"))) qlong ZimbrelProc(
    void* window, qulong message, uintptr_t wParam, intptr_t lParam, EXTCompInfo* eci)
{
    using namespace zimbrel;
    try {
        ECOsetupCallbacks(window, eci, nullptr);
        void* module = ECOglobals().moduleInstance;
        switch (message) {
        case ECM_GETCOMPLIBINFO:
            return ECOreturnCompInfo(module, eci, 1000, 1);
        case ECM_CONSTPREFIX: {
            char text[81] = {};
            const qlong n = RESloadString(module, 19999, text, sizeof text);
            EXTfldval reply;
            reply.setChar(text, n > 0 ? n : 0);
            ECOaddParam(eci, &reply);
            return 1;
        }
        case ECM_GETCONSTNAME:
            return ECOreturnConstants(module, eci, 20000, 20038) ? 1 : 0;
        case ECM_CONNECT:
            RegistryLock::initialise();
            // A machine left by an earlier load of this library keeps
            // running; otherwise the flag starts cleared.
            state().running = state().startupEnv != nullptr && state().apiClass != nullptr;
            fillTable(eci ? eci->mZimbrelApi : nullptr);
            return 1549;
        case ECM_DISCONNECT:
            disconnect();
            return WNDdefWindowProc(window, message, wParam, lParam, eci);
        case 0x2A0000:
            return 0;
        case ECM_GETVERSION:
            return 0x10000;
        case ECM_INSTANCEMAP:
            rekey(wParam, lParam, eci);
            return WNDdefWindowProc(window, message, wParam, lParam, eci);
        default:
            return WNDdefWindowProc(window, message, wParam, lParam, eci);
        }
    } catch (...) {
        // Nothing reaches the host; a throw (out of memory) answers 0, not handled.
        return 0;
    }
}
