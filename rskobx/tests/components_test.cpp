// Several type components given one risk component context: one translation
// handle for all of them, calls on any two never interleaved, and without
// the context's "__DPD_ROOT" node every method of each answers 1.
#include <algorithm>
#include <map>

#include "cptyfixture.h"

namespace cptytest {
namespace {

// The component modules that answer their requests, with what the tests
// ask of each: a type (or data source) of the sample environment that may
// be deleted, how many it starts with; for the data sources the type text
// every method takes after env_identifier, and what a set needs besides a
// name.
struct Module {
    const char* name;
    const TypeMethods* methods;
    const char* deletable;
    int count;
    const char* type = nullptr;
    const char* set_extra = "";
};
const Module kModules[] = {
    {"korprty", &kCounterpartyMethods, "CORP", 2},
    {"kormitg", &kMitigationMethods, "GUARANTEE", 2},
    {"korsrc", &kDataSourceMethods, "CPTYDATA", 2, "COUNTERPARTY", "<S n=\"LOCATION\">LIB.TASKS</S>"},
    {"korins", &kInstrumentMethods, "FXFWD", 4},
};

// The texts of a method of m: env_identifier, the type text when m has
// one, the rest.
std::vector<const char*> args_of(const Module& m, std::vector<const char*> rest = {}) {
    std::vector<const char*> args = {"ENV"};
    if (m.type) args.push_back(m.type);
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
}

std::string count_reply(int n) {
    return doc({"  <N n=\"status\">0</N>", "  <L n=\"\">", "    <N>" + std::to_string(n) + "</N>", "  </L>"});
}

// Test doubles of vector 381 and 382 slots reach their originals here.
struct Doubles {
    void* original[2][512] = {};
    int active = 0, most_active = 0;
    size_t waiters_seen = 0;
} g;

template <class F>
F original(int vector, int slot) {
    return (F)g.original[vector == 381 ? 0 : 1][slot];
}

// The names and set operations of both components, counted while they run.
template <int slot>
void* names_counted(void* h, i32 s, i32 e, void* names, i32* n) {
    g.most_active = std::max(g.most_active, ++g.active);
    void* r = original<void* (*)(void*, i32, i32, void*, i32*)>(382, slot)(h, s, e, names, n);
    --g.active;
    return r;
}
template <int slot>
void* set_counted(void* h, void* record) {
    g.most_active = std::max(g.most_active, ++g.active);
    void* r = original<void* (*)(void*, void*)>(382, slot)(h, record);
    --g.active;
    return r;
}
// The engine's type constructors let the other tasks run before they work.
void note_waiters() {
    yield_task();
    g.waiters_seen = std::max(g.waiters_seen, lock_waiters());
}
void* new_cpty_type_yielding(void* a, void* b, const char* c, void* d, void* e, void* f, const char* g2,
                             const void* h2, i32 i, void* j, void* k) {
    note_waiters();
    return original<sig::new_cpty_type_t*>(381, sig::new_cpty_type_s)(a, b, c, d, e, f, g2, h2, i, j, k);
}
void* new_mit_type_yielding(void* a, void* b, const char* c, void* d, const char* e, const void* f, i32 i,
                            void* j, void* k) {
    note_waiters();
    return original<sig::new_mit_type_t*>(381, sig::new_mit_type_s)(a, b, c, d, e, f, i, j, k);
}
void* new_cpty_ds_yielding(void* a, void* b, void* c, const char* d, const char* e, void* f, u32 w,
                           const void* p, void* env, i32 zero) {
    note_waiters();
    return original<sig::new_cpty_ds_t*>(381, sig::new_cpty_ds_s)(a, b, c, d, e, f, w, p, env, zero);
}

// Every component module loaded, one instance of each given the session's
// context (korprty's is the fixture's own).
class Components : public CptyTest {
protected:
    void SetUp() override {
        g = Doubles();
        CptyTest::SetUp();
        for (const Module& m : kModules) {
            ObxClass* c = std::string(m.name) == module_ ? cls_ : load_class(m.name);
            ASSERT_NE(c, nullptr);
            classes[m.name] = c;
            of[m.name] = c == cls_ ? in_ : instance(nullptr, c);
            ASSERT_NE(of[m.name], nullptr) << m.name;
        }
    }
    void TearDown() override {
        swaps_.clear();
        CptyTest::TearDown();
        g = Doubles();
    }
    void double_slot(int vector, int slot, void* fn) {
        int slots = vector == 382 ? 43 : kSlots;
        if (!swaps_.count(vector)) swaps_[vector] = std::make_unique<TableSwap>(h(), vector, slots);
        g.original[vector == 381 ? 0 : 1][slot] = swaps_[vector]->original(slot);
        swaps_[vector]->set(slot, fn);
    }
    std::map<std::string, ObxClass*> classes;
    std::map<std::string, ObxInstance*> of;
    std::map<int, std::unique_ptr<TableSwap>> swaps_;
};

TEST_F(Components, AllComponentsGivenOneContextShareOneHandle) {
    RskObxHandle* cached = ctx()->obx;
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->context, ctx());
    for (const Module& m : kModules) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(data_of(of[m.name])->handle, cached);
        EXPECT_EQ(data_of(of[m.name])->context, ctx());
        // Another instance of the component makes nothing but its records.
        size_t pools = h().open_pools(), blocks = h().ledger().outstanding();
        ObxInstance* more = instance(nullptr, classes[m.name]);
        ASSERT_NE(more, nullptr);
        EXPECT_EQ(data_of(more)->handle, cached);
        EXPECT_EQ(h().open_pools(), pools);
        EXPECT_EQ(h().ledger().outstanding(), blocks + 2) << "only the component record and its instance data";
        EXPECT_EQ(call(m.methods->count, args_of(m), more).text, count_reply(m.count));
    }
    EXPECT_EQ(qjpmgr_size(cached->poolManager, E_QJPOOL), 1) << "one pool lent in turn to every component";
}

TEST_F(Components, TasksOnDifferentComponentsNeverInterleave) {
    double_slot(382, 14, (void*)&names_counted<14>);
    double_slot(382, 17, (void*)&set_counted<17>);
    double_slot(382, 20, (void*)&names_counted<20>);
    double_slot(382, 23, (void*)&set_counted<23>);
    double_slot(382, 27, (void*)&names_counted<27>);
    double_slot(382, 31, (void*)&set_counted<31>);
    double_slot(381, sig::new_cpty_type_s, (void*)&new_cpty_type_yielding);
    double_slot(381, sig::new_mit_type_s, (void*)&new_mit_type_yielding);
    double_slot(381, sig::new_cpty_ds_s, (void*)&new_cpty_ds_yielding);

    struct Run {
        const Module* module;
        const char* type;
        std::string set_reply, names_reply;
    } runs[] = {{&kModules[0], "TASKA", "", ""}, {&kModules[1], "TASKB", "", ""}, {&kModules[2], "TASKC", "", ""}};
    std::vector<SimTask*> tasks;
    for (Run& r : runs) {
        ObxInstance* in = of[r.module->name];
        CallContext* cc = client_->context();
        tasks.push_back(spawn_task(r.type, [this, &r, in, cc] {
            std::string xml = set_request(r.type, r.module->set_extra);
            r.set_reply = client_->call(in, cc, r.module->methods->set, args_of(*r.module, {xml.c_str()})).text;
            r.names_reply = client_->call(in, cc, r.module->methods->names, args_of(*r.module, {nullptr})).text;
        }));
        session_->share_list(tasks.back());
    }
    for (SimTask* t : tasks) join_task(t);

    for (Run& r : runs) {
        SCOPED_TRACE(r.type);
        EXPECT_EQ(r.set_reply, doc({"  <N n=\"status\">0</N>"}));
        EXPECT_NE(r.names_reply.find(std::string("<S><![CDATA[") + r.type + "]]></S>"), std::string::npos);
    }
    EXPECT_GE(g.waiters_seen, 1u) << "the other task did try to come in mid-call";
    EXPECT_EQ(g.most_active, 1) << "one risk API operation at a time";
    EXPECT_EQ(ctx()->owner, kRiskContextOwner);
    EXPECT_EQ(session_->node(0).owner, kRiskContextOwner);
    // Each task's component holds its new type; the others are as they were.
    for (const Module& m : kModules) {
        bool ran = std::any_of(std::begin(runs), std::end(runs), [&](const Run& r) { return r.module == &m; });
        EXPECT_EQ(call(m.methods->count, args_of(m), of[m.name]).text, count_reply(m.count + (ran ? 1 : 0))) << m.name;
    }
}

TEST_F(Components, WithoutTheContextsNodeEveryMethodAnswersOneUnreplied) {
    struct Case {
        const char* what;
        std::function<void()> spoil, mend;
    } cases[] = {
        {"no __DPD_ROOT list", [&] { session_->drop_list(main_task()); },
         [&] { session_->share_list(main_task()); }},
        {"no node carries the owner word", [&] { session_->node(0).owner = 0x1234; },
         [&] { session_->node(0).owner = kRiskContextOwner; }},
    };
    for (const Module& m : kModules) {
        SCOPED_TRACE(m.name);
        const std::string define = set_request("SPOILT", m.set_extra);
        // Every method of the interface, each text argument one that would
        // change or read the environment if the call ran.
        for (auto& c : cases) {
            SCOPED_TRACE(c.what);
            c.spoil();
            for (const ObxMethodInfo& method : obx_class(m.name)->methods) {
                std::vector<const char*> args;
                for (const std::string& a : method.args)
                    args.push_back(a == "inputXML" ? define.c_str()
                                   : a == "name"     ? m.deletable
                                   : a == "type"     ? m.type
                                                     : "ENV");
                ObxReply r = call(method.name, args, of[m.name]);
                // The one method without a translation answers at once.
                EXPECT_EQ(r.rc, method.name == "GetRPXScoringModelNames" ? 0u : 1u) << method.name;
                EXPECT_FALSE(r.has_reply) << method.name;
            }
            EXPECT_EQ(ctx()->owner, kRiskContextOwner);
            c.mend();
        }
        EXPECT_EQ(call(m.methods->count, args_of(m), of[m.name]).text, count_reply(m.count)) << "nothing changed";
    }
    EXPECT_EQ(qjpmgr_size(ctx()->obx->poolManager, E_QJPOOL), 1) << "the lent pool came back each time";
}

}  // namespace
}  // namespace cptytest
