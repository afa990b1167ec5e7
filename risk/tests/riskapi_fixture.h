// Test support: korbasis loaded through the stand-in host and called the way
// a component calls it, through the host's vector-382 table.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "kor/rskcon.h"
#include "kor/frame.h"
#include "kor/shash.h"
#include "kor/riskapi.h"
#include "korsim/journal.h"
#include "korsim/testing.h"

namespace risktest {

// The routines of vector 382, typed as the library declares them.
struct Api {
    decltype(&riskapi_init) init;
    decltype(&riskapi_term) term;
    decltype(&riskapi_returnThread) give_back;
    decltype(&riskapi_getRSKCON) rskcon;
    decltype(&initCounterpartyType) init_type;
    decltype(&getCounterpartyTypeCount) type_count;
    decltype(&getCounterpartyTypeNames) type_names;
    decltype(&getCounterpartyTypeAttributes) type_get;
    decltype(&deleteCounterpartyType) type_delete;
    decltype(&setCounterpartyTypeAttributes) type_set;
    decltype(&saveCounterpartyTypes) type_save;
    decltype(&getCptyDataCount) ds_count;
    decltype(&getCptyDataNames) ds_names;
    decltype(&getCptyDataAttributes) ds_get;
    decltype(&initCptyData) init_ds;
    decltype(&deleteCptyData) ds_delete;
    decltype(&setCptyDataAttributes) ds_set;
};

inline std::string str(const varstring* v) {
    return v && v->text ? std::string(v->text, (size_t)(v->length > 0 ? v->length : 0)) : "";
}
inline std::string message(const RiskApiReturn* r) { return r ? str(&r->message) : ""; }

class RiskApiTest : public korsim::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        // The test itself reads the engine's tables with the support
        // library's functions, which need their anchors.
        mcn_main(h().gcb(), nullptr);
        std::string err;
        module_ = h().load("korbasis", &err);
        ASSERT_NE(module_, nullptr) << err;
        ASSERT_EQ(h().enter(module_, &err), 0u) << err;
        api_ = {slot<decltype(&riskapi_init)>(2),
                slot<decltype(&riskapi_term)>(3),
                slot<decltype(&riskapi_returnThread)>(4),
                slot<decltype(&riskapi_getRSKCON)>(5),
                slot<decltype(&initCounterpartyType)>(12),
                slot<decltype(&getCounterpartyTypeCount)>(13),
                slot<decltype(&getCounterpartyTypeNames)>(14),
                slot<decltype(&getCounterpartyTypeAttributes)>(15),
                slot<decltype(&deleteCounterpartyType)>(16),
                slot<decltype(&setCounterpartyTypeAttributes)>(17),
                slot<decltype(&saveCounterpartyTypes)>(25),
                slot<decltype(&getCptyDataCount)>(26),
                slot<decltype(&getCptyDataNames)>(27),
                slot<decltype(&getCptyDataAttributes)>(28),
                slot<decltype(&initCptyData)>(29),
                slot<decltype(&deleteCptyData)>(30),
                slot<decltype(&setCptyDataAttributes)>(31)};
        if (start_handle_) open(engine_build_);
    }
    void TearDown() override {
        close();
        HostTest::TearDown();
    }

    template <class F>
    F slot(int s) {
        return reinterpret_cast<F>(h().routine(382, s));
    }

    // A handle over an engine built by rskinit with word a.
    void open(u32 a) {
        ASSERT_EQ(api_.init(&handle_, a, 0, 0), 0);
        ASSERT_NE(handle_, nullptr);
    }
    void close() {
        if (handle_) api_.term(handle_);
        handle_ = nullptr;
    }
    RSKCON* con() { return api_.rskcon(handle_); }

    // A varstring over a copy of s that lives as long as the test; its text
    // is NUL-terminated.
    varstring* vs(const std::string& s) {
        texts_.push_back(s);
        std::string& t = texts_.back();
        varstrings_.push_back({(i16)(t.size() + 1), (i16)t.size(), t.data()});
        return &varstrings_.back();
    }
    varstring** vs_array(const std::vector<std::string>& names) {
        arrays_.emplace_back();
        for (auto& n : names) arrays_.back().push_back(n.empty() ? nullptr : vs(n));
        return arrays_.back().data();
    }

    // Operation results are given back by the test when it is done with them.
    void give_back(RiskApiReturn* r) { api_.give_back(handle_, r); }
    // The status, given back at once.
    u32 status_of(RiskApiReturn* r) {
        u32 s = r->status;
        give_back(r);
        return s;
    }

    // Runs call with every allocation from the N-th on failing, for N = 1, 2,
    // ... until a run meets no failure: each run ends in success (then undo
    // takes the result back) or in a clean exhaustion with the out-of-memory
    // text, and leaves no block of the memory handler behind.
    template <class Call, class Undo>
    void sweep(const char* what, Call call, Undo undo) {
        SCOPED_TRACE(what);
        size_t blocks = h().ledger().outstanding();
        for (long nth = 1;; ++nth) {
            SCOPED_TRACE("allocation " + std::to_string(nth));
            h().fail_allocation(nth);
            RiskApiReturn* r = call();
            bool failed_some = h().fail().counter >= nth;
            h().fail_allocation(0);
            u32 status = r->status;
            if (status == RISKAPI_NOMEM)
                EXPECT_EQ(message(r), "Out of memory.");
            else
                EXPECT_EQ(status, 0u) << message(r);
            give_back(r);
            if (status == 0) undo();
            EXPECT_EQ(h().ledger().outstanding(), blocks);
            if (!failed_some) break;
            ASSERT_LT(nth, 500);
        }
    }

    // variable=label pairs of a data source of the kind whose slots are
    // given, sorted; "missing" when absent.
    template <class Slots>
    std::vector<std::string> ds_variables_of(const Slots& slots, const std::string& name) {
        DataSourceInfo* info = nullptr;
        RiskApiReturn* r = slots.ds_get(handle_, vs(name), &info);
        std::vector<std::string> out;
        if (r->status != 0) {
            out.push_back("missing");
        } else {
            for (i32 i = 0; i < info->variable_count; ++i)
                out.push_back(str(info->variable_names[i]) + "=" + str(info->mapped_names[i]));
            std::sort(out.begin(), out.end());
        }
        give_back(r);
        return out;
    }
    // The number of data sources of the kind, asserting success.
    template <class Slots>
    i32 ds_count_of(const Slots& slots) {
        i32 n = -1;
        EXPECT_EQ(status_of(slots.ds_count(handle_, &n)), 0u);
        return n;
    }

    i32 type_count() {
        i32 n = -1;
        RiskApiReturn* r = api_.type_count(handle_, &n);
        EXPECT_EQ(r->status, 0u);
        give_back(r);
        return n;
    }
    std::vector<std::string> type_names(i32 start = 0, i32 end = -1) {
        varstring** names = nullptr;
        i32 n = -1;
        RiskApiReturn* r = api_.type_names(handle_, start, end, &names, &n);
        EXPECT_EQ(r->status, 0u) << message(r);
        std::vector<std::string> out;
        for (i32 i = 0; i < n; ++i) out.push_back(str(names[i]));
        give_back(r);
        return out;
    }
    // The variable names of a type (sorted), or "missing" when not found.
    std::vector<std::string> type_variables(const std::string& name) {
        CounterpartyTypeInfo* info = nullptr;
        RiskApiReturn* r = api_.type_get(handle_, vs(name), &info);
        std::vector<std::string> out;
        if (r->status != 0) {
            out.push_back("missing");
        } else {
            for (i32 i = 0; i < info->variable_count; ++i) out.push_back(str(info->variables[i]));
            std::sort(out.begin(), out.end());
        }
        give_back(r);
        return out;
    }

    // The journal statuses of every record since the test began (status,
    // severity, inserts joined with ",").
    std::vector<std::string> journalled() {
        std::vector<std::string> out;
        char code[16];
        for (auto& e : korsim::journal_log()) {
            if (e.kind != korsim::JournalEntry::Status) continue;
            std::snprintf(code, sizeof code, "%08x/%d", e.status, e.severity);
            std::string s = code;
            for (auto& i : e.inserts) s += "," + i;
            out.push_back(s);
        }
        return out;
    }

    bool start_handle_ = true;
    u32 engine_build_ = RSKINIT_SAMPLE;
    korsim::LoadedModule* module_ = nullptr;
    Api api_{};
    RiskApiHandle* handle_ = nullptr;
    std::deque<std::string> texts_;
    std::deque<varstring> varstrings_;
    std::deque<std::vector<varstring*>> arrays_;
};

}  // namespace risktest
