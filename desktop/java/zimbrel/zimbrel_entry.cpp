// The Java bridge as a desktop external: its name and result-code
// constants, the host's Java table filled at connect, the bridge torn down
// at disconnect.

#include "bridge_state.h"
#include "zimbrel_exports.h"

#include "desktop/extfldval.h"
#include "desktop/host_api.h"
#include "desktop/library_entry.h"
#include "desktop/params.h"
#include "desktop/resources.h"

#include <cstdlib>

namespace zimbrel {

namespace {

// Every slot of the table but bytes 0 and 8, which are the host's.
void fillTable(EXThostTable table)
{
    // A connect without a call record, or one whose record holds no Java table, arrives here as
    // null, and nothing is written.
    if (!table)
        return;
    // Each pairing must agree with the byte offset noted beside the function in zimbrel_exports.h,
    // where offset divided by four gives the slot: byte 4 is slot 1 and byte 12 is slot 3.
    EXTputSlot<extslot::java::IsJCoreLoaded>(table, &JisJCoreLoaded);
    EXTputSlot<extslot::java::StopJVM>(table, &JstopJVM);
    EXTputSlot<extslot::java::CreateJavaSession>(table, &JcreateJavaSession);
    EXTputSlot<extslot::java::CreateJavaObject>(table, &JcreateJavaObject);
    EXTputSlot<extslot::java::CreateJavaClass>(table, &JcreateJavaClass);
    EXTputSlot<extslot::java::ConstructJavaObject1>(table, &JconstructJavaObject1);
    EXTputSlot<extslot::java::ConstructJavaObject2>(table, &JconstructJavaObject2);
    EXTputSlot<extslot::java::CallJavaMethod1>(table, &JcallJavaMethod1);
    EXTputSlot<extslot::java::CallJavaMethod2>(table, &JcallJavaMethod2);
    EXTputSlot<extslot::java::CallJavaMethod3>(table, &JcallJavaMethod3);
    EXTputSlot<extslot::java::CallJavaMethod4>(table, &JcallJavaMethod4);
    EXTputSlot<extslot::java::GetObjectValue>(table, &JgetObjectValue);
    EXTputSlot<extslot::java::DisposeJavaObject>(table, &JdisposeJavaObject);
    EXTputSlot<extslot::java::DisposeJavaClass>(table, &JdisposeJavaClass);
    EXTputSlot<extslot::java::DisposeJavaSession>(table, &JdisposeJavaSession);
    EXTputSlot<extslot::java::GetLastJavaError>(table, &JgetLastJavaError);
    EXTputSlot<extslot::java::GetLastJavaErrorText>(table, &JgetLastJavaErrorText);
    EXTputSlot<extslot::java::GetLastJVMErrorText>(table, &JgetLastJVMErrorText);
    EXTputSlot<extslot::java::IsJVMRunning>(table, &JisJVMrunning);
    EXTputSlot<extslot::java::SetPackagePath>(table, &JsetPackagePath);
    EXTputSlot<extslot::java::SetClassPath>(table, &JsetClassPath);
    EXTputSlot<extslot::java::SetJVMPath>(table, &JsetJVMPath);
    EXTputSlot<extslot::java::StartCoreJVM>(table, &JstartCoreJVM);
    EXTputSlot<extslot::java::GetJavaEnvironment>(table, &JgetJavaEnvironment);
    EXTputSlot<extslot::java::CreateObjectsFromArray>(table, &JcreateObjectsFromArray);
    EXTputSlot<extslot::java::IsPrimitive>(table, &JisPrimitive);
    EXTputSlot<extslot::java::IsArray>(table, &JisArray);
    EXTputSlot<extslot::java::GetClassName>(table, &JgetClassName);
    EXTputSlot<extslot::java::CallStaticJavaMethod>(table, &JcallStaticJavaMethod);
    EXTputSlot<extslot::java::SetJVMOptions>(table, &JsetJVMOptions);
}

// Stops the worker first, then releases the strings of the shared state. Each pointer is set to
// null after its free, so a second disconnect only frees null, which does nothing, and a later
// connect finds no dangling path. Whoever sets these strings must allocate them with malloc or its
// kin.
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

// lParam addresses two instance keys. With a nonzero wParam the object filed under keys[0] is
// removed; with zero the object found under keys[1] is also filed under keys[0]. For keys {7, 3}
// and wParam 0, the object of 3 can then be found under 7, and the entry for 3 is not removed
// here.
void rekey(uintptr_t wParam, intptr_t lParam, EXTCompInfo* eci)
{
    const auto* keys = reinterpret_cast<const qlong*>(lParam);
    if (!keys || !eci)
        return;
    if (wParam != 0) {
        ECOremoveObject(eci->mInstanceKey, keys[0]);
        return;
    }
    // An unknown keys[1] inserts nothing, so no null object is filed under the new key.
    if (void* object = ECOfindObject(eci->mInstanceKey, keys[1]))
        ECOinsertObject(eci->mInstanceKey, keys[0], object);
}

} // namespace

} // namespace zimbrel

namespace zimbrel {

namespace {

// The constant texts run from 20000 to 20038, with the prefix text just below them at 19999, so a
// constant added at the end needs lastConstantText moved with it. The version 0x10000 equals what
// ECOversionNumberOfText makes of "VER 1 0".
const desktop::LibraryDescription kLibrary {
    .nameText = 1000,
    .infoAnswer = 1,
    .constantPrefixText = 19999,
    .firstConstantText = 20000,
    .lastConstantText = 20038,
    .version = 0x10000,
};

qlong zimbrelProc(void* window, qulong message, uintptr_t wParam, intptr_t lParam, EXTCompInfo* eci)
{
    // A message that can be answered from kLibrary returns here, so the cases below see only what
    // this query leaves open.
    if (const auto answer = desktop::answerStandardQuery(kLibrary, message, wParam, eci))
        return *answer;
    switch (message) {
    case ECM_CONNECT:
        // The lock is set up before this case reads or changes the shared state.
        RegistryLock::initialise();
        // A machine left by an earlier load of this library keeps
        // running; otherwise the flag starts cleared.
        state().running = state().startupEnv != nullptr && state().apiClass != nullptr;
        fillTable(eci ? eci->mZimbrelApi : nullptr);
        return 1549;
    case ECM_DISCONNECT:
        // The bridge's own teardown comes first; the default handling still gets the message
        // afterwards.
        disconnect();
        return WNDdefWindowProc(window, message, wParam, lParam, eci);
    case ECM_ISOPAQUE:
        return 0;
    case ECM_INSTANCEMAP:
        rekey(wParam, lParam, eci);
        return WNDdefWindowProc(window, message, wParam, lParam, eci);
    default:
        return WNDdefWindowProc(window, message, wParam, lParam, eci);
    }
}

} // namespace

} // namespace zimbrel

VX_DESKTOP_ENTRY(ZimbrelProc, zimbrel::zimbrelProc)
