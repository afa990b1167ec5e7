// Test support: a fresh stand-in host for every test, checked when it ends.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "korsim/host.h"

namespace korsim {

inline std::string env_or(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

// Each test gets its own host.  When the test ends, every block of the
// memory handler must be back with its right size and flags and every pool
// destroyed.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        HostOptions o;
        o.module_dir = module_dir();
        h_ = std::make_unique<Host>(o);
    }
    void TearDown() override {
        if (h_) {
            finish();
            h_.reset();
        }
    }
    // Unloads what the test loaded and checks the ledger; called by TearDown.
    void finish() {
        for (auto* m : h_->modules()) h_->unload(m);
        auto p = h_->problems();
        EXPECT_TRUE(p.empty()) << [&] {
            std::string s;
            for (auto& x : p) s += x + "\n";
            return s;
        }();
    }
    virtual std::string module_dir() const { return env_or("KOR_MODULE_DIR", "modules"); }
    Host& h() { return *h_; }
    std::unique_ptr<Host> h_;
};

}  // namespace korsim
