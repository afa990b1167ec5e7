// Test support for the matrix list functions: the deliverable loaded the
// way the host loads it, matrix lists built and read back, calls with
// typed arguments, the statistics list read back.
#pragma once

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kor/mxops.h"
#include "korsim/langcall.h"
#include "korsim/lists.h"
#include "korsim/messages.h"
#include "korsim/sweep.h"
#include "korsim/testing.h"

// The frame's image record names the module-record list, which only a
// deliverable defines; these tests link the frame without one.
extern "C" __attribute__((weak)) const ModuleRecord* const mcn_pcns[2] = {nullptr, nullptr};

namespace mxtest {

using korsim::CallArg;
using Dense = std::vector<std::vector<double>>;
// A row's element: absent (nullopt), or an item holding the value (NaN: a
// missing value).
using Cell = std::optional<double>;

inline u64 bits(double d) {
    u64 b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

struct Stats {
    std::vector<std::string> names;  // in list order
    std::string posdef;
    double det = 0, trace = 0, positive = 0, negative = 0, zero = 0, singular = 0;
};

struct Outcome {
    i32 answer = 0;
    std::optional<double> code;
    std::optional<std::string> message;
};

class MxTest : public korsim::HostTest {
protected:
    enum Slot { MATEDI = 0, MATEDT = 1, MATEDDC = 2 };

    void SetUp() override {
        HostTest::SetUp();
        std::string err;
        korsim::LoadedModule* m = h().load("kormxops", &err);
        ASSERT_TRUE(m) << err;
        ASSERT_EQ(h().enter(m, &err), 0u) << err;
        const korsim::Registration& r = h().registrations().back();
        ASSERT_EQ(r.count, 3);
        for (int i = 0; i < 3; ++i) fn_[i] = r.routines[(size_t)i];
        // The routines linked into the test read the host through their own anchors.
        mcn_main(h().gcb(), nullptr);
    }
    // The lists are the caller's: the test frees what is left, the
    // statistics lists the functions made included.
    void TearDown() override {
        korsim::set_sweep_mode(korsim::SweepMode::Sweep);
        for (i32 id : korsim::open_list_ids()) korsim::list_free(id, false);
        HostTest::TearDown();
    }

    static std::vector<std::string> names_of(size_t n) {
        std::vector<std::string> v;
        for (size_t i = 0; i < n; ++i)
            v.push_back(n <= 26 ? std::string(1, (char)('A' + i)) : "V" + std::to_string(i + 1));
        return v;
    }

    // A matrix list: row i named names[i], holding the cells given.
    static i32 matrix(const std::vector<std::string>& names,
                      const std::vector<std::vector<Cell>>& rows) {
        i32 id = korsim::list_new();
        for (size_t i = 0; i < rows.size(); ++i) {
            i32 row = korsim::list_new();
            for (size_t j = 0; j < rows[i].size(); ++j)
                if (rows[i][j]) korsim::list_add_number(row, names[j], *rows[i][j]);
            korsim::list_add_list(id, names[i], row);
        }
        return id;
    }
    static i32 matrix(const Dense& a) {
        std::vector<std::vector<Cell>> rows;
        for (auto& r : a) rows.emplace_back(r.begin(), r.end());
        return matrix(names_of(a.size()), rows);
    }

    // Element (i,j) as row i holds it (NaN when the row lacks it).
    static Dense rows_of(i32 id) {
        Dense out;
        auto items = korsim::list_items(id);
        for (auto& it : items) {
            std::vector<double> row;
            for (auto& col : items) {
                auto e = korsim::list_find(it.list, *col.name);
                row.push_back(e ? e->number : std::nan(""));
            }
            out.push_back(row);
        }
        return out;
    }

    static Stats stats_of(i32 id) {
        Stats s;
        for (auto& it : korsim::list_items(id)) {
            s.names.push_back(it.name.value_or(""));
            const std::string& n = s.names.back();
            if (n == "POSDEF") s.posdef = it.text;
            if (n == "DETERMINANT") s.det = it.number;
            if (n == "TRACE") s.trace = it.number;
            if (n == "POSITIVE") s.positive = it.number;
            if (n == "NEGATIVE") s.negative = it.number;
            if (n == "ZERO") s.zero = it.number;
            if (n == "SINGULAR") s.singular = it.number;
        }
        return s;
    }
    static const std::vector<std::string>& stat_names() {
        static const std::vector<std::string> v = {"POSDEF", "DETERMINANT", "TRACE", "POSITIVE",
                                                   "NEGATIVE", "ZERO", "SINGULAR"};
        return v;
    }

    // A list with one item, to see whether a function emptied it.
    static i32 stats_list() {
        i32 id = korsim::list_new();
        korsim::list_add_number(id, "OLD", 1);
        return id;
    }

    // The catalogue text of a message of group 421 (no inserts).
    static std::string text(i32 number) {
        std::string t;
        korsim::message_template(MX_GROUP, number, &t);
        return t;
    }

    Outcome call(Slot slot, std::vector<CallArg> args) {
        korsim::RoutineCall c(std::move(args));
        Outcome o;
        o.answer = c.invoke(fn_[slot]);
        for (size_t p = 1; p <= c.size(); ++p) {
            if (auto d = c.number_result(p)) o.code = d;
            if (auto t = c.text_result(p)) o.message = t;
        }
        return o;
    }

    Outcome matedi(i32 m, CallArg tol, CallArg stats, bool message = true) {
        std::vector<CallArg> a = {CallArg::list_arg(m), tol, stats, CallArg::num_result()};
        if (message) a.push_back(CallArg::text_result());
        return call(MATEDI, a);
    }
    Outcome matedt(i32 m, const std::string& name, i32 params, CallArg tol, CallArg stats) {
        return call(MATEDT, {CallArg::list_arg(m), CallArg::str(name), CallArg::list_arg(params), tol,
                             stats, CallArg::num_result(), CallArg::text_result()});
    }
    Outcome mateddc(i32 values, i32 names, CallArg tol, i32 target, CallArg stats) {
        return call(MATEDDC, {CallArg::list_arg(values), CallArg::list_arg(names), tol,
                              CallArg::list_arg(target), stats, CallArg::num_result(),
                              CallArg::text_result()});
    }

    void* fn_[3] = {};
};

// A value list of numbers and a name list of texts.
inline i32 number_list(const std::vector<double>& v) {
    i32 id = korsim::list_new();
    for (double d : v) korsim::list_add_number(id, "", d);
    return id;
}
inline i32 text_list(const std::vector<std::string>& v) {
    i32 id = korsim::list_new();
    for (auto& s : v) korsim::list_add_text(id, "", s);
    return id;
}

}  // namespace mxtest
