#pragma once

// The runtime lock: one re-entrant, process-wide critical section that
// every entry into the core runtime, the method executive and the
// components holds. Claiming it for an instance also makes that instance
// the current one (with its executive link) and sets the graphics library's
// 8-bit encoding mode from the instance's server kind.

class tTULBinst;
class TULBexecLink;

// Makes the critical section (once; later calls do nothing).
void runtimeLockInit();
// Deletes the critical section (library unload).
void runtimeLockTerm();

// Enters the lock; with an instance, that instance becomes current.
void claimRuntimeLock(tTULBinst* inst);
// Leaves the lock once.
void releaseRuntimeLock();

// The instance and executive link of the latest claim for an instance.
tTULBinst* currentInstance();
TULBexecLink* currentExecLink();
// Forgets the instance when it is destroyed, so that nothing points at it.
void forgetCurrentInstance(tTULBinst* inst);
// Makes an instance current without claiming (instance construction).
void setCurrentInstance(tTULBinst* inst);

// A scoped claim: claims in its constructor, leaves in its destructor.
class TULBclaim {
public:
    explicit TULBclaim(tTULBinst* inst) { claimRuntimeLock(inst); }
    ~TULBclaim() { releaseRuntimeLock(); }
    TULBclaim(const TULBclaim&) = delete;
    TULBclaim& operator=(const TULBclaim&) = delete;
};
