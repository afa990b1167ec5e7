// Test support: the CounterpartyTypes component (korprty) loaded through the
// stand-in object server, korbasis on vector 382 and the stand-in engine
// with its sample environment, and one risk component context.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kor/bind/component.h"
#include "kor/rskcon.h"
#include "kor/frame.h"
#include "kor/rskobx.h"
#include "korsim/journal.h"
#include "korsim/obxtesting.h"
#include "korsim/risksession.h"

// The test carries the frame but is no deliverable.
extern "C" __attribute__((weak)) const ModuleRecord* const mcn_pcns[2] = {nullptr, nullptr};

namespace cptytest {

using namespace korsim;

// The maplist XML document around the given lines (each without its line
// feed): the writer's 140-byte head, the lines, the closing root tag.
inline std::string doc(const std::vector<std::string>& lines) {
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
        "<L xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xsi:noNamespaceSchemaLocation=\"vlist.xsd\">\n";
    for (auto& l : lines) s += l + "\n";
    return s + "</L>";
}

// The reply of a names request listing these names.
inline std::string names_reply(const std::vector<std::string>& names) {
    std::vector<std::string> lines = {"  <N n=\"status\">0</N>"};
    if (names.empty()) {
        lines.push_back("  <L n=\"\" xsi:nil=\"true\" />");
    } else {
        lines.push_back("  <L n=\"\">");
        for (auto& n : names) lines.push_back("    <S><![CDATA[" + n + "]]></S>");
        lines.push_back("  </L>");
    }
    return doc(lines);
}

// A request document holding the given elements.
inline std::string req(const std::string& body) {
    return "<L xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xsi:noNamespaceSchemaLocation=\"vlist.xsd\">" +
           body + "</L>";
}

// A set request for a new type.
inline std::string set_request(const std::string& name, const std::string& extra = "") {
    return req("<S n=\"NAME\"><![CDATA[" + name + "]]></S>" + extra);
}

// A copy of a vector's routine table installed in its place, so single
// slots can be replaced by test doubles; the original is back when it goes.
class TableSwap {
public:
    TableSwap(Host& h, int vector, int slots) : h_(h), v_(vector) {
        original_ = h.table(vector);
        copy_.assign(original_, original_ + slots);
        h.install_vector(vector, copy_.data());
    }
    ~TableSwap() { h_.install_vector(v_, original_); }
    void* original(int slot) const { return original_[slot]; }
    void set(int slot, void* fn) { copy_[(size_t)slot] = fn; }

private:
    Host& h_;
    int v_;
    void** original_;
    std::vector<void*> copy_;
};

class CptyTest : public ObxTest {
protected:
    void SetUp() override {
        ObxTest::SetUp();
        // The support library linked into the test gives back the context's
        // pool manager at the end; its code reads the anchors.
        mcn_main(h().gcb(), nullptr);
        set_clock(1600000000);
        client_ = std::make_unique<ObxClient>(h());
        open_session();
        u32 rc = 0;
        cls_ = client_->load("korprty", &rc);
        ASSERT_NE(cls_, nullptr) << "korprty answered " << rc;
        cc_ = client_->context();
        in_ = instance();
        ASSERT_NE(in_, nullptr);
    }
    void TearDown() override {
        for (auto* i : instances_) client_->destroy(i, cc_);
        instances_.clear();
        if (cls_) client_->unload(cls_);
        session_.reset();
        ObxTest::TearDown();
    }

    void open_session(u32 engine_build = 0) {
        session_.reset();
        session_ = std::make_unique<RiskSession>(h(), engine_build);
        ASSERT_TRUE(session_->ok()) << session_->error();
        session_->on_end = [](void* cached) { qjpmgr_free(((RskObxHandle*)cached)->poolManager); };
    }
    RiskComponentContext* ctx() const { return (RiskComponentContext*)session_->context(); }

    // A new instance given the session's context; null when Init fails.
    ObxInstance* instance(u32* init_rc = nullptr) {
        ObxInstance* i = nullptr;
        if (client_->create(cls_, cc_, &i) != 0) return nullptr;
        instances_.push_back(i);
        u32 rc = client_->init(i, cc_, ctx());
        if (init_rc) *init_rc = rc;
        return rc == 0 || init_rc ? i : nullptr;
    }
    static InstanceData* data_of(ObxInstance* i) { return ((Comp*)i->ref->comp)->instance; }

    ObxReply call(const std::string& method, std::vector<const char*> args, ObxInstance* i = nullptr,
                  CallContext* cc = nullptr) {
        return client_->call(i ? i : in_, cc ? cc : cc_, method, args);
    }
    // The reply text of a request that must answer 0 with a reply.
    std::string reply(const std::string& method, std::vector<const char*> args) {
        ObxReply r = call(method, args);
        EXPECT_EQ(r.rc, 0u) << method;
        EXPECT_TRUE(r.has_reply) << method;
        return r.text;
    }
    std::string names(const char* xml = nullptr) { return reply("GetCounterpartyTypeNames", {"ENV", xml}); }
    std::string attributes(const char* name) { return reply("GetCounterpartyTypeAttributes", {"ENV", name}); }
    std::string set(const std::string& xml) { return reply("SetCounterpartyTypeAttributes", {"ENV", xml.c_str()}); }

    std::unique_ptr<ObxClient> client_;
    std::unique_ptr<RiskSession> session_;
    ObxClass* cls_ = nullptr;
    CallContext* cc_ = nullptr;
    ObxInstance* in_ = nullptr;
    std::vector<ObxInstance*> instances_;
};

}  // namespace cptytest
