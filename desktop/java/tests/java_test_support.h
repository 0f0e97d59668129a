#pragma once

// Shared pieces of the Java tests: the bridge loaded into the desktop
// runtime stand-in, calls through the host's Java table, host values and
// lists, and scenarios that need a process of their own (no machine, a
// failed start, other settings): such a test runs itself again as a child
// with only its own name selected and checks the child's exit status.

#include "vxdesktop/desktop_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

struct fldval;
class lsttype;

namespace javatest {

std::string binDir();
std::string bridgePath();
// The package path: the bridge's classes and the test classes.
std::string packagePath();

// True in the child process of an own-process test.
bool inChild();
// Runs the current test again in a new process; its exit status (0 when
// every assertion held).
int runCurrentTestInChild();

// The first lines of a test that needs its own process.
#define VX_IN_OWN_PROCESS()                                                                                            \
    do {                                                                                                               \
        if (!::javatest::inChild()) {                                                                                  \
            EXPECT_EQ(::javatest::runCurrentTestInChild(), 0);                                                         \
            return;                                                                                                    \
        }                                                                                                              \
    } while (0)

// A host whose Java table the bridge filled and whose machine runs (one per
// process; a later host reuses the running machine).
class JavaHost : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    template <class F> F slot(int offset) { return reinterpret_cast<F>(host->javaTable()[extSlotIndex(offset)]); }
    qlong session() const { return host->javaSession(); }
    qlong classHandle(const char* name);
    qlong newObject(const char* className);

    std::unique_ptr<vxdesktop::DesktopHost> host;
    std::string folder;
};

// Host values and lists of the core value library.
std::unique_ptr<fldval> newValue();
std::unique_ptr<fldval> listValue(
    const std::vector<vxdesktop::Argument::Column>& columns, const std::vector<std::vector<std::string>>& rows);
lsttype* listOf(fldval& value);
vxdesktop::ShownValue shown(fldval& value);
std::string makeFolder();

} // namespace javatest
