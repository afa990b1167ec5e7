// Test support for the object server and the host tasks: a fresh host per
// test whose tasks are joined and whose service workers are finished
// before the ledger is checked.
#pragma once

#include "korsim/objserver.h"
#include "korsim/tasks.h"
#include "korsim/testing.h"

namespace korsim {

class ObxTest : public HostTest {
protected:
    void TearDown() override {
        if (h_) {
            end_tasks();
            obx_quiesce();
        }
        HostTest::TearDown();
    }
};

}  // namespace korsim
