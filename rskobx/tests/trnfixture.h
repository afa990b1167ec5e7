// Test support: the Methods component (kormth) loaded through the stand-in
// object server, on a risk session of the stand-in engine's sample
// environment, and the replies it must give.
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kor/bind/component.h"
#include "kor/engine/examine.h"
#include "kor/frame.h"
#include "kor/rskcon.h"
#include "kor/rskobx.h"
#include "korsim/obxtesting.h"
#include "korsim/risksession.h"
#include "korsim/xml.h"
#include "obxdoubles.h"

// The test carries the frame but is no deliverable.
extern "C" __attribute__((weak)) const ModuleRecord* const mcn_pcns[2] = {nullptr, nullptr};

namespace trntest {

using namespace korsim;
using obxtest::ReplyWatch;
using obxtest::TableSwap;

// A reply as the component writes it: attribute values and texts as they
// stand in the document (escape them where a case needs it).
struct Method {
    std::string name, kind, description;
    std::vector<std::string> lines;  // the korcode section's lines, each written with a line feed
    bool valid = true;
    std::string parsemsg, errormsg;
    bool editable = true;
};

inline std::string cdata(const std::string& text) {
    return text.empty() ? "" : "<![CDATA[" + text + "]]>";
}

inline std::string reply_of(const Method& m) {
    std::string code;
    for (const std::string& l : m.lines) code += l + "\n";
    return "<method name=\"" + m.name + "\" kind=\"" + m.kind + "\" description=\"" + m.description +
           "\" isEditable=\"" + (m.editable ? "true" : "false") + "\"><korcode>" + cdata(code) +
           "</korcode><syntax valid=\"" + (m.valid ? "true" : "false") + "\"/><parsemsg>" +
           cdata(m.parsemsg) + "</parsemsg><errormsg>" + cdata(m.errormsg) + "</errormsg></method>";
}

// A request holding a method: its attributes as written, its source in one
// CDATA section (none: no korcode element).
inline std::string request(const std::string& attributes, const std::string* source) {
    std::string s = "<method " + attributes + ">";
    if (source) s += "<korcode>" + cdata(*source) + "</korcode>";
    return s + "</method>";
}
inline std::string request(const std::string& attributes, const std::string& source) {
    return request(attributes, &source);
}

// The sample methods' replies, as a fresh instance gives them.
inline Method bondprice() {
    return {"BONDPRICE", "P", "Price of a fixed-rate bond",
            {"* Discounted coupons and notional", "PRICE = NOTIONAL * (1 + COUPON)", "      / (1 + RATE);"}};
}
inline Method callprice() {
    Method m{"CALLPRICE", "P", "", {"PRICE = BONDPRICE - CALL;", "CALL = NOTIONAL # 0.02;"}};
    m.valid = false;
    m.parsemsg = "Line 2, column 17: unexpected character \"#\".";
    return m;
}
inline Method draft() { return {"DRAFT", "T", "Work in progress", {}}; }
inline Method unknown(const std::string& name) {
    Method m{name, "N", "", {}};
    m.errormsg = "Unable to find method " + name + ".";
    return m;
}
// The reply of a reset context (DeleteEntry's).
inline Method reset_reply() { return {"", "N", "", {}}; }

class TrnTest : public ObxTest {
protected:
    void SetUp() override {
        ObxTest::SetUp();
        // The support library linked into the test gives back the context's
        // pool manager at the end; its code reads the anchors.
        mcn_main(h().gcb(), nullptr);
        client_ = std::make_unique<ObxClient>(h());
        open_session();
        u32 rc = 0;
        cls_ = client_->load("kormth", &rc);
        ASSERT_NE(cls_, nullptr) << "kormth answered " << rc;
        cc_ = client_->context();
        in_ = instance();
        ASSERT_NE(in_, nullptr);
    }
    void TearDown() override {
        set_xml_piece_size(0);
        for (auto* i : instances_) client_->destroy(i, cc_);
        instances_.clear();
        if (cls_) client_->unload(cls_);
        session_.reset();
        ObxTest::TearDown();
    }

    static void give_back(void* cached) { qjpmgr_free(((RskObxHandle*)cached)->poolManager); }
    void open_session() {
        session_.reset();
        session_ = std::make_unique<RiskSession>(h());
        ASSERT_TRUE(session_->ok()) << session_->error();
        session_->on_end = &give_back;
    }
    RiskComponentContext* ctx() const { return (RiskComponentContext*)session_->context(); }
    RSKCON* con() const { return ctx()->rskcon; }

    // A new instance given the session's context (or another); null when
    // Init fails, unless the answer is asked for.
    ObxInstance* instance(u32* init_rc = nullptr, void* context = nullptr) {
        ObxInstance* i = nullptr;
        if (client_->create(cls_, cc_, &i) != 0) return nullptr;
        instances_.push_back(i);
        u32 rc = client_->init(i, cc_, context ? context : ctx());
        if (init_rc) *init_rc = rc;
        return rc == 0 || init_rc ? i : nullptr;
    }
    static InstanceData* data_of(ObxInstance* i) { return ((Comp*)i->ref->comp)->instance; }

    ObxReply call(const std::string& method, std::vector<const char*> args, ObxInstance* i = nullptr) {
        return client_->call(i ? i : in_, cc_, method, args);
    }
    // The reply of a request that must answer 0 with a reply.
    std::string reply(const std::string& method, std::vector<const char*> args, ObxInstance* i = nullptr) {
        ObxReply r = call(method, args, i);
        EXPECT_EQ(r.rc, 0u) << method;
        EXPECT_TRUE(r.has_reply) << method;
        return r.text;
    }
    std::string get(const char* name, ObxInstance* i = nullptr) { return reply("GetEntry", {name}, i); }
    std::string save(const std::string& xml, ObxInstance* i = nullptr) {
        return reply("SaveEntry", {xml.c_str()}, i);
    }
    std::string check(const std::string& xml) { return reply("CheckEntry", {xml.c_str()}); }

    // The engine's record of a method (read from storage when it was not),
    // or null.
    MethodRecord* record(const char* name) {
        for (void* p : rskinspect::items(con()->current_env->methods)) {
            auto* e = static_cast<RskMethodEntry*>(p);
            if (rskinspect::same(rskinspect::text(e->name), name)) {
                auto load = (MethodRecord * (*)(void*, void*, i32)) h().routine(383, 56);
                return load(con(), e, 4);
            }
        }
        return nullptr;
    }
    // Gives a record new lines the way a caller does: a text block and a
    // line array from the engine's memory (flags 0x2000), the old ones left
    // to the engine.
    void set_lines(MethodRecord* r, const std::vector<std::string>& lines) {
        ASSERT_NE(r, nullptr);
        vm_handler* m = con()->memory;
        std::string joined;
        for (auto& l : lines) joined += l + '\0';
        auto* block = static_cast<char*>(m->alloc(m, (u32)joined.size(), VM_F2000));
        auto* array = static_cast<RskLine*>(m->alloc(m, (u32)(lines.size() * sizeof(RskLine)), VM_F2000));
        ASSERT_TRUE(block && array);
        std::memcpy(block, joined.data(), joined.size());
        char* p = block;
        for (size_t i = 0; i < lines.size(); ++i) {
            array[i] = {(i16)(lines[i].size() + 1), (i16)lines[i].size(), p};
            p += lines[i].size() + 1;
        }
        r->text = block;
        r->text_length = (i32)joined.size() - 1;
        r->lines = array;
        r->line_count = (i32)lines.size();
    }
    static std::vector<std::string> lines_of(const MethodRecord* r) {
        std::vector<std::string> out;
        for (i32 i = 0; r && i < r->line_count; ++i) out.push_back(r->lines[i].text);
        return out;
    }
    // The log lines written since mark.
    std::vector<std::string> log_since(size_t mark) const {
        std::vector<std::string> out;
        for (size_t i = mark; i < h_->log().size(); ++i) out.push_back(h_->log()[i].text);
        return out;
    }

    std::unique_ptr<ObxClient> client_;
    std::unique_ptr<RiskSession> session_;
    ObxClass* cls_ = nullptr;
    CallContext* cc_ = nullptr;
    ObxInstance* in_ = nullptr;
    std::vector<ObxInstance*> instances_;
};

}  // namespace trntest
