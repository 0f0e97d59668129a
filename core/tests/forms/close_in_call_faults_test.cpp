// A form that the server closes while its field's component code runs a
// loop of its own, with operator new failing from the nth allocation on
// until the loop is open, swept over n until a run meets no failure. The
// field's call is reached deep inside other window procedures, deeper than
// any call before it, so that recording it is the first time the calls
// need that much room. The field's loop (method 5003 of the test library)
// takes the close, and when it returns reads its object and raises its
// click: whatever failed on the way in, the field is never freed under
// that call, and the form is closed whole once it has returned.

#include "failing_new.h"
#include "fault_sweep.h"
#include "forms/remote_form_fixture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <string>

namespace {

using formstest::RemoteFormTest;

// How many window procedures deep the field's call is made.
constexpr WPARAM kDepth = 200;
constexpr UINT kNestMessage = WM_USER + 77;
constexpr char16_t kNestClass[] = u"vxCloseInCallNest";
constexpr qlong kMethodWait = 5003;

class CloseInCallFaults : public RemoteFormTest {
protected:
    void SetUp() override
    {
        RemoteFormTest::SetUp();
        const char* dir = std::getenv("VX_BIN_DIR");
        const std::string path = std::string(dir ? dir : ".") + "/vxcomptest.so";
        m_library = dlopen(path.c_str(), RTLD_NOW);
        ASSERT_NE(m_library, nullptr);
        m_setHook = reinterpret_cast<void (*)(void (*)(void*), void*)>(dlsym(m_library, "vxCompTestSetWaitHook"));
        ASSERT_NE(m_setHook, nullptr);
        m_setHook(&closeTheForm, this);
        WNDCLASSW nestClass {};
        nestClass.lpfnWndProc = &nestingProcedure;
        nestClass.lpszClassName = reinterpret_cast<LPCWSTR>(kNestClass);
        RegisterClassW(&nestClass);
        m_nest = CreateWindowExW(0, reinterpret_cast<LPCWSTR>(kNestClass), reinterpret_cast<LPCWSTR>(u"nest"), WS_POPUP,
            0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_nest, nullptr);
    }
    void TearDown() override
    {
        if (m_setHook)
            m_setHook(nullptr, nullptr);
        if (m_library)
            dlclose(m_library);
        DestroyWindow(m_nest);
        RemoteFormTest::TearDown();
    }

    // The server's close of the form, taken inside the field's loop; its
    // bytes are made before the failures start, as the server's come.
    static void closeTheForm(void* context)
    {
        auto* self = static_cast<CloseInCallFaults*>(context);
        // Memory comes back once the loop is open: what is swept is the way
        // into the field's code, where a call that went uncounted let the
        // close free the field under it.
        if (self->m_failures)
            self->m_injected = self->m_failures->close();
        self->m_inst->exchange().state = kInstWaiting;
        self->m_inst->exchange().pendingRequestType = cTULBmessEvent;
        TULB_CommsResult(self->m_inst, cTULBmessEventResult, self->m_close.data(),
            static_cast<qlong>(self->m_close.size()), nullptr);
    }

    // Each level sends the message on one level down; the last calls the
    // field's method, whose loop takes the close.
    static LRESULT CALLBACK nestingProcedure(HWND window, UINT message, WPARAM depth, LPARAM lParam)
    {
        if (message != kNestMessage)
            return DefWindowProcW(window, message, depth, lParam);
        if (depth > 0)
            return SendMessageW(window, kNestMessage, depth - 1, lParam);
        auto* field = reinterpret_cast<tTULBobj*>(lParam);
        tag_EXTParamInfo argument {};
        argument.number = 1;
        EXTfldval result;
        return vxComponentHost()->callMethod(
                   field->componentLink(), field->window(), -kMethodWait, nullptr, &argument, result)
            ? 1
            : 0;
    }

    failingnew::AllocationFailures* m_failures = nullptr;
    bool m_injected = false;
    formstest::Bytes m_close = formstest::resultBytes({ { qlong { 36 }, qlong { 1 } } });
    void* m_library = nullptr;
    void (*m_setHook)(void (*)(void*), void*) = nullptr;
    HWND m_nest = nullptr;
};

TEST_F(CloseInCallFaults, TheFieldOutlivesItsLoopWhateverAllocationFails)
{
    for (uint64_t n = 0;; ++n) {
        SCOPED_TRACE(n);
        ASSERT_LT(n, faultsweep::kSweepLimit);
        TearDown();
        SetUp();
        openForm();
        ASSERT_NE(m_inst->forms().front(), nullptr);
        tTULBobj* field = m_inst->forms().front()->children()[0];
        m_log.clear();
        m_injected = false;
        {
            failingnew::AllocationFailures failures(n);
            m_failures = &failures;
            SendMessageW(m_nest, kNestMessage, kDepth, reinterpret_cast<LPARAM>(field));
            if (failures.close())
                m_injected = true;
            m_failures = nullptr;
        }
        const bool injected = m_injected;
        // Nothing of the form went while the field's loop ran: the loop
        // returned (it read its object and raised its click) before any
        // field was destructed.
        const std::string log = m_log.text();
        const size_t returned = log.find(" returned\n");
        const size_t destructed = log.find("destruct ");
        if (returned != std::string::npos && destructed != std::string::npos) {
            EXPECT_LT(returned, destructed) << log;
        }
        if (!injected) {
            // The run without failures: the close waited for the loop and
            // then took the form whole.
            EXPECT_NE(returned, std::string::npos) << log;
            EXPECT_EQ(m_inst->forms().front(), nullptr);
            EXPECT_EQ(m_log.lines("destruct").size(), 2u) << log;
            break;
        }
    }
}

} // namespace
