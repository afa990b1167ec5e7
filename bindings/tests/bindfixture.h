// Shared test support: the five component modules loaded through the
// stand-in object server, and implementation functions that stand in for
// the translation code.
#pragma once

#include <dlfcn.h>

#include <cstring>
#include <string>

#include "kor/bind/component.h"
#include "korsim/journal.h"
#include "korsim/obxtesting.h"

namespace bindtest {

using namespace korsim;

inline std::string app_name(const ObxClassInfo* c, const std::string& method = "") {
    return method.empty() ? "App." + c->name : "App." + c->name + "." + c->name + "." + method;
}
inline std::string perf_name(const ObxClassInfo* c, const std::string& method = "") {
    return method.empty() ? "Perf.ARM.OBX." + c->name
                          : "Perf.ARM.OBX." + c->name + "." + c->name + "." + method;
}

inline ClassDataHead* head(ObxClass* c) { return (ClassDataHead*)c->class_data; }
inline ClassObject* object(ObxClass* c) { return (ClassObject*)c->class_object; }
inline Comp* comp_of(ObxInstance* in) { return (Comp*)in->ref->comp; }

// Emits of one logger since a mark.
inline std::vector<LoggerEmitRec> emits_of(const std::string& logger, size_t from = 0) {
    std::vector<LoggerEmitRec> out;
    auto all = logger_emits();
    for (size_t i = from; i < all.size(); ++i)
        if (all[i].logger == logger) out.push_back(all[i]);
    return out;
}

// A reply of the text given, placed through the call context as the
// translation code does.
inline i32 reply_with(CallContext* cc, char** retval, const std::string& text) {
    cc->ctx_ops->alloc_reply(cc, 0, (i32)text.size(), retval);
    if (!*retval) return 1;
    std::memcpy(*retval, text.data(), text.size());
    return 0;
}

class BindTest : public ObxTest {
protected:
    void SetUp() override {
        ObxTest::SetUp();
        client_ = std::make_unique<ObxClient>(h());
    }
    void TearDown() override {
        for (auto* c : loaded_) client_->unload(c);
        loaded_.clear();
        ObxTest::TearDown();
    }
    // Loads a module's class (entry and InitClassObject); unloaded at the end.
    ObxClass* load(const std::string& module) {
        u32 rc = 0;
        ObxClass* c = client_->load(module, &rc);
        EXPECT_NE(c, nullptr) << module << " answered " << rc;
        if (c) loaded_.push_back(c);
        return c;
    }
    ObxInstance* create(ObxClass* c, CallContext* cc) {
        ObxInstance* in = nullptr;
        EXPECT_EQ(client_->create(c, cc, &in), 0u);
        return in;
    }
    template <class F>
    F sym(ObxClass* c, const std::string& name) {
        void* p = dlsym(c->module->dl, name.c_str());
        EXPECT_NE(p, nullptr) << name;
        return (F)p;
    }
    ObxClient& client() { return *client_; }
    std::unique_ptr<ObxClient> client_;
    std::vector<ObxClass*> loaded_;
};

}  // namespace bindtest
