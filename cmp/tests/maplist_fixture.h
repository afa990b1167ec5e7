// Test support for maplists: a stand-in host with the module anchors set
// and one kernel pool, destroyed before the host checks its ledger.
#pragma once

#include <string>

#include "kor/frame.h"
#include "kor/maplist.h"
#include "korsim/testing.h"

// The test executable carries the frame but is no deliverable: an empty
// module-record list satisfies the image record.
extern "C" __attribute__((weak)) const ModuleRecord* const mcn_pcns[2] = {nullptr, nullptr};

namespace mltest {

class PoolTest : public korsim::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        mcn_main(h().gcb(), nullptr);
        QJPoolAttr attr = {POOL_ZERO, 0, 0};
        pool_ = h().kernel()->pool_create(h().kernel(), &attr, 0, "MLTEST");
        ASSERT_NE(pool_, nullptr);
    }
    void TearDown() override {
        h().fail_allocation(0);
        if (pool_) pool_->destroy(pool_);
        pool_ = nullptr;
        HostTest::TearDown();
    }
    QJPool* pool() { return pool_; }
    QJPool* pool_ = nullptr;
};

inline varstring vs_of(const char* text, i32 length) {
    varstring v;
    v.size = (i16)length;
    v.length = (i16)length;
    v.text = (char*)text;
    return v;
}

inline std::string key_of(const entry* e) {
    return e && e->key.text ? std::string(e->key.text, (size_t)e->key.length) : std::string();
}

}  // namespace mltest
