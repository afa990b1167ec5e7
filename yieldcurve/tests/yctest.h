// Test support for the yield-curve class: the deliverable loaded and
// entered the way the host does, an object of the class made with its
// init method, its methods called with typed arguments, data sets defined
// for the host, and the object's lists read back.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kor/yieldcurve.h"
#include "korsim/datasets.h"
#include "korsim/displays.h"
#include "korsim/frames.h"
#include "korsim/listxml.h"
#include "korsim/lists.h"
#include "korsim/messages.h"
#include "korsim/methodcall.h"
#include "korsim/testing.h"

// The frame's image record names the module-record list, which only a
// deliverable defines; these tests link the frame without one.
extern "C" __attribute__((weak)) const ModuleRecord* const mcn_pcns[2] = {nullptr, nullptr};

namespace yctest {

using korsim::CallArg;

enum Slot { INIT = 1, TERM, DEBUG, OPEN, ERROR, READ_DATASET, READ_BONDS, SAVE };

// What a method answered and set.
struct Outcome {
    i32 answer = 0;
    std::optional<double> code;          // argument 1
    std::optional<std::string> message;  // argument 2
};

inline std::string xml(i32 id) { return korsim::list_to_xml(id); }

// An item of a list by its path of names ("BONDS/YLD1/ATTR/COLOR").
inline std::optional<korsim::ListItem> at(i32 list, const std::string& path) {
    std::optional<korsim::ListItem> it;
    size_t from = 0;
    while (true) {
        const size_t slash = path.find('/', from);
        it = korsim::list_find(list, path.substr(from, slash - from));
        if (!it || slash == std::string::npos) return it;
        if (it->type != 'L') return std::nullopt;
        list = it->list;
        from = slash + 1;
    }
}
inline std::string text_at(i32 list, const std::string& path) {
    auto it = at(list, path);
    return it ? it->text : "(none)";
}
// The names of a list's items, in order.
inline std::vector<std::string> names(i32 list) {
    std::vector<std::string> v;
    for (auto& it : korsim::list_items(list)) v.push_back(it.name.value_or(""));
    return v;
}
inline std::vector<std::string> names_at(i32 list, const std::string& path) {
    auto it = at(list, path);
    return it && it->type == 'L' ? names(it->list) : std::vector<std::string>{"(none)"};
}

// The point names of a curve's BondEntry.
inline std::vector<std::string> point_names(i32 attrs, const std::string& curve) {
    return names_at(attrs, "BONDS/" + curve + "/COORDS");
}

class YcTest : public korsim::HostTest {
protected:
    void SetUp() override {
        char dir[] = "/tmp/korcurve-test-XXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        root_ = dir;
        korsim::HostOptions o;
        o.module_dir = module_dir();
        o.libraries = root_;
        h_ = std::make_unique<korsim::Host>(o);
        std::string err;
        korsim::LoadedModule* m = h().load("korcurve", &err);
        ASSERT_TRUE(m) << err;
        ASSERT_EQ(h().enter(m, &err), 0u) << err;
        const korsim::Registration& r = h().registrations().back();
        ASSERT_EQ(r.count, 8);
        for (int i = 0; i < 8; ++i) fn_[i] = r.routines[(size_t)i];
        // The routines linked into the test read the host through their own anchors.
        mcn_main(h().gcb(), nullptr);
    }
    // The caller's lists (arguments and objects) are the test's: freed
    // here; anything else left is a fault the ledger shows.
    void TearDown() override {
        for (i32 id : objects_)
            if (korsim::list_exists(id) && curve_object(id)) method(TERM, id, {});
        for (i32 id : caller_) korsim::list_free(id, true);
        HostTest::TearDown();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    // A list the test owns.
    i32 own(i32 id) {
        caller_.push_back(id);
        return id;
    }
    i32 xml_list(const std::string& xml) {
        std::string err;
        const i32 id = korsim::list_from_xml(xml, &err);
        EXPECT_NE(id, 0) << err;
        return own(id);
    }

    // A new object of the class, initialised (init's answer in *answer).
    i32 object(i32* answer = nullptr) {
        const i32 id = own(korsim::object_list_new());
        objects_.push_back(id);
        const i32 a = method(INIT, id, {}).answer;
        if (answer)
            *answer = a;
        else
            EXPECT_EQ(a, 0);
        return id;
    }
    Outcome method(int slot, i32 obj, std::vector<CallArg> args, const char* name = "m") {
        korsim::MethodCall c(obj, name, std::move(args));
        Outcome o;
        o.answer = c.invoke(fn_[slot - 1]);
        o.code = c.call().number_result(1);
        o.message = c.call().text_result(2);
        return o;
    }
    static std::vector<CallArg> results() { return {CallArg::num_result(), CallArg::text_result()}; }
    Outcome read_dataset(i32 obj, const std::string& name, const std::string& label = "Label", i32 vars = 0) {
        auto a = results();
        a.push_back(CallArg::str(name));
        a.push_back(CallArg::str(label));
        a.push_back(CallArg::list_arg(vars));
        return method(READ_DATASET, obj, a);
    }
    Outcome read_bonds(i32 obj, i32 bonds, const std::string& label = "Bonds") {
        auto a = results();
        a.push_back(CallArg::list_arg(bonds));
        a.push_back(CallArg::str(label));
        return method(READ_BONDS, obj, a);
    }
    Outcome save(i32 obj) { return method(SAVE, obj, results()); }
    Outcome open_display(i32 obj) { return method(OPEN, obj, results()); }
    void term(i32 obj) { EXPECT_EQ(method(TERM, obj, {}).answer, 0); }

    // The object's YieldCurveObject (null without an instance).
    static YieldCurveObject* curve_object(i32 obj) {
        HostObjectInfo* info = korsim::object_info(obj);
        auto* in = info ? (YieldCurveInstance*)info->instance : nullptr;
        return in ? in->object : nullptr;
    }
    static i32 attributes(i32 obj) { return curve_object(obj)->attributes->id; }
    // The object as far as a program sees it: its attribute list and the
    // counts.
    static std::string state(i32 obj) {
        const YieldCurveObject* o = curve_object(obj);
        return xml(o->attributes->id) + " curves " + std::to_string(o->curves) + " observations " +
               std::to_string(o->observations) + " bond list " + std::to_string(o->bond_list);
    }

    // The log lines from line `from` on.
    std::vector<std::string> log_from(size_t from) const {
        std::vector<std::string> v;
        for (size_t i = from; i < h_->log().size(); ++i) v.push_back(h_->log()[i].text);
        return v;
    }
    bool logged(const std::string& text, size_t from = 0) const {
        for (auto& l : log_from(from))
            if (l == text) return true;
        return false;
    }
    size_t log_size() const { return h_->log().size(); }

    // The data set TEST.member, from its text.
    static void dataset(const std::string& member, const std::string& text) {
        korsim::define_dataset("TEST", member, text);
    }

    std::string root_;
    std::string err_;
    std::vector<i32> caller_;
    std::vector<i32> objects_;  // ended by TearDown when the test did not
    void* fn_[8] = {};
};

// A data set's text: variables (NAME, or NAME$ for a character one) and
// rows of fields.
inline std::string csv(const std::vector<std::string>& vars, const std::vector<std::vector<std::string>>& rows,
                       const std::string& head = "") {
    std::string t = head;
    for (size_t i = 0; i < vars.size(); ++i) t += (i ? "," : "") + vars[i];
    t += "\n";
    for (auto& r : rows) {
        for (size_t i = 0; i < r.size(); ++i) t += (i ? "," : "") + r[i];
        t += "\n";
    }
    return t;
}

}  // namespace yctest
