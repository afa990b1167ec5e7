// Test support for the type components: a component module (korprty,
// kormitg, ...) loaded through the stand-in object server, korbasis on
// vector 382 and the stand-in engine with its sample environment, and one
// risk component context; reply documents, vector doubles, the call
// context's reply block watched, and the allocation-failure sweep.
#pragma once

#include <cstring>
#include <functional>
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
#include "obxdoubles.h"

// The test carries the frame but is no deliverable.
extern "C" __attribute__((weak)) const ModuleRecord* const mcn_pcns[2] = {nullptr, nullptr};

namespace cptytest {

using namespace korsim;
using obxtest::ReplyWatch;
using obxtest::TableSwap;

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

// The methods of a type component, by what they do.
struct TypeMethods {
    const char* count;
    const char* names;
    const char* defaults;
    const char* attributes;
    const char* set;
    const char* remove;
};
inline const TypeMethods kCounterpartyMethods = {
    "GetCounterpartyTypeCount",      "GetCounterpartyTypeNames",      "GetCounterpartyTypeDefaults",
    "GetCounterpartyTypeAttributes", "SetCounterpartyTypeAttributes", "DeleteCounterpartyTypeAttributes"};
inline const TypeMethods kMitigationMethods = {
    "GetMitigationTypeCount",      "GetMitigationTypeNames",      "GetMitigationTypeDefaults",
    "GetMitigationTypeAttributes", "SetMitigationTypeAttributes", "DeleteMitigationTypeAttributes"};
// The data sources' methods take the kind's type text after env_identifier
// (the defaults method before it).
inline const TypeMethods kDataSourceMethods = {
    "GetPortfolioDataSourceCount",      "GetPortfolioDataSourceNames",
    "GetPortfolioDataSourceDefaults",   "GetPortfolioDataSourceAttributes",
    "SetPortfolioDataSourceAttributes", "DeletePortfolioDataSourceAttributes"};

inline const TypeMethods kInstrumentMethods = {
    "GetInstrumentTypeCount",      "GetInstrumentTypeNames",      "GetInstrumentTypeDefaults",
    "GetInstrumentTypeAttributes", "SetInstrumentTypeAttributes", "DeleteInstrumentTypeAttributes"};

// The envelope's status line of a reply, or "" when it has none.
inline std::string status_line(const std::string& reply) {
    size_t at = reply.find("<N n=\"status\">");
    return at == std::string::npos ? "" : reply.substr(at, reply.find('\n', at) - at);
}

// One component module: its class, an instance given the session's context
// (in_), calls by method name.  More components may be loaded on the same
// client (load_class), so that instances of several share one context.
class ComponentTest : public ObxTest {
protected:
    ComponentTest(const char* module, const TypeMethods& methods) : module_(module), methods_(methods) {}

    void SetUp() override {
        ObxTest::SetUp();
        // The support library linked into the test gives back the context's
        // pool manager at the end; its code reads the anchors.
        mcn_main(h().gcb(), nullptr);
        set_clock(1600000000);
        client_ = std::make_unique<ObxClient>(h());
        open_session();
        cls_ = load_class(module_);
        ASSERT_NE(cls_, nullptr);
        cc_ = client_->context();
        in_ = instance();
        ASSERT_NE(in_, nullptr);
    }
    void TearDown() override {
        for (auto* i : instances_) client_->destroy(i, cc_);
        instances_.clear();
        for (auto* c : classes_) client_->unload(c);
        classes_.clear();
        cls_ = nullptr;
        session_.reset();
        ObxTest::TearDown();
    }

    // Loads a component module's class; unloaded at the end.
    ObxClass* load_class(const char* module) {
        u32 rc = 0;
        ObxClass* c = client_->load(module, &rc);
        EXPECT_NE(c, nullptr) << module << " answered " << rc;
        if (c) classes_.push_back(c);
        return c;
    }

    void open_session(u32 engine_build = 0) {
        session_.reset();
        session_ = std::make_unique<RiskSession>(h(), engine_build);
        ASSERT_TRUE(session_->ok()) << session_->error();
        session_->on_end = [](void* cached) { qjpmgr_free(((RskObxHandle*)cached)->poolManager); };
    }
    RiskComponentContext* ctx() const { return (RiskComponentContext*)session_->context(); }

    // A new instance (of the fixture's class, or of cls) given the session's
    // context; null when Init fails.
    ObxInstance* instance(u32* init_rc = nullptr, ObxClass* cls = nullptr) {
        ObxInstance* i = nullptr;
        if (client_->create(cls ? cls : cls_, cc_, &i) != 0) return nullptr;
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
    std::string names(const char* xml = nullptr) { return reply(methods_.names, {"ENV", xml}); }
    std::string attributes(const char* name) { return reply(methods_.attributes, {"ENV", name}); }
    std::string set(const std::string& xml) { return reply(methods_.set, {"ENV", xml.c_str()}); }

    // One round of an allocation-failure sweep: the request in a fresh
    // session (the sample environment as it starts) on a new instance.
    struct Round {
        long n = 0;               // the allocation that failed first
        bool only_that = false;   // only the n-th failed, later ones were served
        bool hit = false;         // an allocation was refused
        bool block_refused = false;  // among them the reply block
        ObxReply reply;
        std::string nomem;        // the message line of this session's out-of-memory reply
        std::string after;        // what look read afterwards, every allocation served
    };
    using Caller = std::function<ObxReply(const std::string& method, std::vector<const char*> args)>;

    // Fails the n-th allocation and those after it, then only the n-th, for
    // n = 1, 2, ... until a run meets no failure, and hands each round to
    // check.  look reads the environment after the round; every round gives
    // back every block and pool it took.  The fixture's own session and
    // instances go first: only the loaded modules stay between rounds.
    void sweep(const std::string& method, std::vector<const char*> args,
               const std::function<std::string(const Caller&)>& look,
               const std::function<void(const Round&)>& check) {
        for (auto* i : instances_) client_->destroy(i, cc_);
        instances_.clear();
        in_ = nullptr;
        session_.reset();
        const size_t blocks = h().ledger().outstanding(), pools = h().open_pools();
        auto round = [&](long n, bool only_that) {
            Round out;
            out.n = n;
            out.only_that = only_that;
            RiskSession s(h());
            EXPECT_TRUE(s.ok()) << s.error();
            s.on_end = [](void* cached) { qjpmgr_free(((RskObxHandle*)cached)->poolManager); };
            ObxInstance* i = nullptr;
            EXPECT_EQ(client_->create(cls_, cc_, &i), 0u);
            EXPECT_EQ(client_->init(i, cc_, s.context()), 0u);
            {
                ReplyWatch watch(cc_);
                h().fail_allocation(n, only_that);
                out.reply = client_->call(i, cc_, method, args);
                out.hit = n > 0 && h().fail().counter >= n;
                h().fail_allocation(0);
                out.block_refused = ReplyWatch::refused;
            }
            out.after = look([&](const std::string& m, std::vector<const char*> a) {
                return client_->call(i, cc_, m, a);
            });
            auto* api = (RiskApiHandle*)s.api();
            std::string text(api->nomem_text, (size_t)(api->nomem_length > 0 ? api->nomem_length : 0));
            out.nomem = text.empty() ? "  <S n=\"message\" xsi:nil=\"true\" />"
                                     : "  <S n=\"message\"><![CDATA[" + text + "]]></S>";
            client_->destroy(i, cc_);
            return out;
        };
        check(round(0, false));
        EXPECT_EQ(h().ledger().outstanding(), blocks);
        for (bool only_that : {false, true}) {
            for (long n = 1;; ++n) {
                SCOPED_TRACE(testing::Message()
                             << (only_that ? "only allocation " : "allocations from ") << n);
                Round r = round(n, only_that);
                check(r);
                EXPECT_EQ(h().ledger().outstanding(), blocks);
                EXPECT_EQ(h().open_pools(), pools);
                EXPECT_TRUE(h().ledger().faults().empty());
                if (!r.hit) break;
                ASSERT_LT(n, 2000);
            }
        }
    }

    // The out-of-memory envelope of a round, with the message as the round's
    // session renders it or in the nil form (the text is rendered on first
    // use).
    static bool is_nomem_reply(const Round& r) {
        const std::string status = "  <N n=\"status\">-2143305726</N>";
        return r.reply.text == doc({status, r.nomem}) ||
               r.reply.text == doc({status, "  <S n=\"message\" xsi:nil=\"true\" />"});
    }

    // A round of a set's sweep as the risk API double saw it: a set it was
    // not asked is no reply or exactly the out-of-memory envelope (those
    // counted in *unasked_nomem); one it was asked was handed the record
    // described by handed, once.
    static void expect_set_handed(const Round& r, const std::vector<std::string>& sets, const std::string& handed,
                                  int* unasked_nomem) {
        if (sets.empty()) {
            if (r.reply.rc == 0) {
                EXPECT_TRUE(is_nomem_reply(r)) << r.reply.text;
                ++*unasked_nomem;
            }
        } else {
            ASSERT_EQ(sets.size(), 1u);
            EXPECT_EQ(sets[0], handed);
        }
    }

    // What a sweep of a change met.
    struct ChangeTally {
        int unchanged = 0;      // rounds that changed nothing
        int refused_block = 0;  // rounds that changed the engine but had no reply block
        int told = 0;           // rounds that changed the engine and said so
    };
    // Sweeps a change (a set or delete) and holds every round to the rule
    // of a change: the engine unchanged and a clean 1 without a reply or a
    // reply that says the change failed (the out-of-memory envelope, or the
    // risk API's refusal when the engine ran out); or the engine changed
    // and its reply done, whatever failed after the
    // change, but for the reply block itself, which the call context gives
    // only once the reply's length is known.  changed tells from what look
    // read whether the engine holds the change; whole, when given, is what
    // look reads when it holds all of it (a change made in part is wrong);
    // also, when given, checks each round further.
    ChangeTally sweep_change(const std::string& method, std::vector<const char*> args,
                             const std::function<std::string(const Caller&)>& look,
                             const std::function<bool(const std::string& after)>& changed,
                             const std::string& whole = "",
                             const std::function<void(const Round&)>& also = nullptr) {
        const std::string done = doc({"  <N n=\"status\">0</N>"});
        ChangeTally t;
        sweep(method, args, look, [&](const Round& r) {
            if (also) also(r);
            ASSERT_NE(status_line(r.after), "") << r.after;
            if (!changed(r.after)) {
                ++t.unchanged;
                ASSERT_GT(r.n, 0) << "the request changes the engine";
                if (r.reply.rc != 0) {
                    EXPECT_FALSE(r.reply.has_reply);
                } else {
                    const std::string status = status_line(r.reply.text);
                    EXPECT_NE(status, "") << r.reply.text;
                    EXPECT_NE(status, "<N n=\"status\">0</N>") << r.reply.text;
                }
                return;
            }
            if (!whole.empty()) {
                EXPECT_EQ(r.after, whole) << "the change made whole";
            }
            if (r.block_refused) {
                ++t.refused_block;
                EXPECT_EQ(r.reply.rc, 1u);
                EXPECT_FALSE(r.reply.has_reply);
            } else {
                ++t.told;
                EXPECT_EQ(r.reply.rc, 0u);
                EXPECT_TRUE(r.reply.has_reply);
                EXPECT_EQ(r.reply.text, done);
            }
        });
        return t;
    }

    const char* module_;
    TypeMethods methods_;
    std::unique_ptr<ObxClient> client_;
    std::unique_ptr<RiskSession> session_;
    ObxClass* cls_ = nullptr;
    CallContext* cc_ = nullptr;
    ObxInstance* in_ = nullptr;
    std::vector<ObxInstance*> instances_;
    std::vector<ObxClass*> classes_;
};

class CptyTest : public ComponentTest {
protected:
    CptyTest() : ComponentTest("korprty", kCounterpartyMethods) {}
};

class MitgTest : public ComponentTest {
protected:
    MitgTest() : ComponentTest("kormitg", kMitigationMethods) {}
};

class PdsTest : public ComponentTest {
protected:
    PdsTest() : ComponentTest("korsrc", kDataSourceMethods) {}
};

class ItpTest : public ComponentTest {
protected:
    ItpTest() : ComponentTest("korins", kInstrumentMethods) {}
};

}  // namespace cptytest
