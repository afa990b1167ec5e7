// Test support for the helper tests: a stand-in host whose control block and
// kernel are the anchors of the module code linked into the test, and whose
// clock hook and refresh time are put back afterwards.
#pragma once

#include "kor/frame.h"
#include "kor/ktime.h"
#include "korsim/journal.h"
#include "korsim/testing.h"

// The helpers reach the frame's anchors, which pull in vi_mcn and with it
// the module-record list a deliverable defines: the test stands in with an
// empty one (weak, so that every test file may carry it).
extern "C" __attribute__((weak)) const ModuleRecord* const mcn_pcns[2] = {nullptr, nullptr};

namespace kortest {

class HelperTest : public korsim::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        v_global_gcb_anchor = h().gcb();
        Exported_QJHandle = h().kernel();
        saved_clock_ = kor_gettimeofday;
        saved_last_ = bkz_lasttime;
    }
    void TearDown() override {
        kor_gettimeofday = saved_clock_;
        bkz_lasttime = saved_last_;
        HostTest::TearDown();
        v_global_gcb_anchor = nullptr;
        Exported_QJHandle = nullptr;
    }
    kor_clock_fn saved_clock_ = nullptr;
    i32 saved_last_ = 0;
};

}  // namespace kortest
