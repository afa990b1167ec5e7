// The stand-in risk engine through its routine tables: the sample
// environment, the constructors and what they keep, filing and deleting,
// methods, their parser and their stored lists, failure injection, and
// rskterm leaving nothing behind.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "kor/engine/examine.h"
#include "kor/engine/routines.h"
#include "kor/frame.h"
#include "kor/shash.h"
#include "korsim/catalogs.h"
#include "korsim/listxml.h"
#include "korsim/lists.h"
#include "korsim/testing.h"

// The test links the support library's frame, which names a module record.
extern "C" __attribute__((weak)) const ModuleRecord* const mcn_pcns[2] = {nullptr, nullptr};

using namespace korsim;
namespace ri = rskinspect;

namespace {

class EngineTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        ASSERT_EQ(h().load_appendage(0xE017D, "KORRISKA", 1), 0);
        ASSERT_EQ(h().load_appendage(0xE017F, "KORRISKC", 1), 0);
        // The tests search the engine's tables with the support library's
        // own functions, as the risk API does.
        mcn_main(h().gcb(), nullptr);
    }
    void TearDown() override {
        if (con_) term();
        HostTest::TearDown();
    }
    template <class F>
    F* fn(int v, int s) {
        return reinterpret_cast<F*>(h().routine(v, s));
    }
    RSKCON* init(u32 what = RSKINIT_SAMPLE) {
        void* p = nullptr;
        EXPECT_EQ(fn<rskinit_fn>(381, 2)(&p, what, 0, 0), 0);
        con_ = static_cast<RSKCON*>(p);
        return con_;
    }
    void term() {
        EXPECT_EQ(fn<rskterm_fn>(381, 10)(con_), 0);
        con_ = nullptr;
    }
    // The host's blocks and pools out now.
    std::pair<size_t, size_t> held() { return {h().ledger().outstanding(), h().open_pools()}; }

    // A text the engine must copy: a caller's buffer that is changed later.
    struct Scratch {
        char buf[64];
        explicit Scratch(const char* s) { std::snprintf(buf, sizeof buf, "%s", s); }
        void spoil() { std::memset(buf, 'X', std::strlen(buf)); }
    };

    RSKCON* con_ = nullptr;
};

#define R(name) fn<name##_fn>(::korsim::sig::name##_v, ::korsim::sig::name##_s)

rsk_varstring vs(const char* s) { return {0, (i16)std::strlen(s), const_cast<char*>(s)}; }

TEST_F(EngineTest, SampleEnvironmentHoldsWhatTheRiskApiReads) {
    RSKCON* c = init();
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->message_alias, nullptr);
    EXPECT_EQ(*c->message_alias, 0);
    EXPECT_EQ(c->memory, h().memory());

    // Environments: base, default, and a second one found by name.
    ASSERT_NE(c->base_env, nullptr);
    ASSERT_NE(c->default_env, nullptr);
    EXPECT_NE(c->base_env, c->default_env);
    EXPECT_EQ(ri::env_name(c->base_env), "BASE");
    EXPECT_EQ(c->base_env->name_length, 4);
    EXPECT_EQ(ri::env_library(c->base_env), "RSKLIB  ");
    EXPECT_FALSE(ri::text(c->base_env->path).empty());
    auto rssenvs = R(rssenvs);
    EXPECT_EQ(rssenvs(c, "RSKLIB  ", "base", 4), c->base_env);
    EXPECT_EQ(rssenvs(c, "rsklib  ", "BASE", -1), c->base_env);
    auto* stress = static_cast<RskEnvironment*>(rssenvs(c, "RSKSTR  ", "Stress", 6));
    ASSERT_NE(stress, nullptr);
    EXPECT_LT(stress->name_length, 0);  // NUL-terminated in its field
    EXPECT_LT(stress->description_length, 0);
    EXPECT_EQ(ri::env_name(stress), "STRESS");
    EXPECT_EQ(rssenvs(c, "RSKPROD ", "BASE", 4), nullptr);  // right name, wrong library
    EXPECT_EQ(rssenvs(c, "RSKLIB  ", "BAS", 3), nullptr);

    // The catalog: classes and instrument data sources in list order.
    RskCatalog* cat = c->current_env;
    ASSERT_NE(cat, nullptr);
    EXPECT_EQ(cat->classes.count, 4);
    EXPECT_EQ(ri::chain_names<RskClass>(cat->classes),
              (std::vector<std::string>{"BOND", "CALLBOND", "EQUITY", "FXFWD"}));
    EXPECT_EQ(cat->data_sources.count, 3);
    EXPECT_EQ(ri::chain_names(cat->data_sources),
              (std::vector<std::string>{"POSITIONS", "TRADES", "LIMITS"}));
    auto* bond = static_cast<RskClass*>(ri::items(cat->classes)[0]);
    EXPECT_EQ(bond->env, c->base_env);
    EXPECT_EQ(bond->inheritance, RSK_INHERIT_BASE);
    EXPECT_EQ(bond->variable_count, 3);
    EXPECT_EQ(bond->input_action_count, 2);
    EXPECT_EQ(ri::text(bond->input_actions[1].method), "BONDACCRUED");
    ASSERT_NE(bond->defaults, nullptr);
    EXPECT_EQ(bond->defaults->kind, 2);
    EXPECT_EQ(bond->defaults->number, 0.05);
    auto* callbond = static_cast<RskClass*>(ri::items(cat->classes)[1]);
    EXPECT_EQ(ri::text(callbond->super_name), "BOND");
    EXPECT_TRUE(callbond->quadratic && callbond->cash_flows);
    EXPECT_EQ(static_cast<RskClass*>(ri::items(cat->classes)[2])->env, nullptr);
    // FXFWD: the stress environment's, one input action and no price action,
    // character defaults only, no valuation, the alias's top bit set.
    auto* fx = static_cast<RskClass*>(ri::items(cat->classes)[3]);
    EXPECT_EQ(fx->env, stress);
    EXPECT_EQ(fx->inheritance, RSK_INHERIT_OWN);
    EXPECT_EQ(fx->alias, 0x80000000u);
    EXPECT_EQ(fx->variable_count, 1);
    EXPECT_EQ(fx->input_action_count, 1);
    EXPECT_EQ(ri::text(fx->input_actions[0].method), "FXLEGS");
    EXPECT_EQ(fx->price_action.text, nullptr);
    EXPECT_FALSE(fx->quadratic || fx->cash_flows);
    ASSERT_NE(fx->defaults, nullptr);
    EXPECT_NE(fx->defaults->kind, RSK_DEFAULT_NUMERIC);
    EXPECT_EQ(ri::text(fx->defaults->text), "USD");
    ASSERT_NE(fx->defaults->next, nullptr);
    EXPECT_EQ(ri::text(fx->defaults->next->name), "SETTLE");
    EXPECT_EQ(fx->defaults->next->next, nullptr);
    rsk_varstring pos = vs("positions"), none = vs("NOSUCH");
    EXPECT_NE(R(rskdat)(c, &pos), 0);
    EXPECT_EQ(R(rskdat)(c, &none), 0);
    // A positions data source defined once is filed once.
    EXPECT_EQ(R(rskpdsd)(c, 7, &none), 0);
    EXPECT_EQ(R(rskpdsd)(c, 8, &none), 0);
    EXPECT_EQ(cat->data_sources.count, 4);
    EXPECT_EQ(reinterpret_cast<RskCatalogItem*>(R(rskdat)(c, &none))->word, 8);
    // The classes' catalog entries are stored in their environments.
    EXPECT_EQ(R(rssoflf)(c, "RSKLIB  ", "base", 4, "BOND", 4, "RISK1   "), 0);
    EXPECT_EQ(R(rssoflf)(c, "RSKLIB  ", "BASE", 4, "BOND", 4, "RISK1   "), 1);
    EXPECT_EQ(R(rssoflf)(c, "RSKSTR  ", "STRESS", 6, "FXFWD", 5, "RISK1   "), 0);

    // The counterparty container.
    CptyCon* cc = c->cpty_con;
    ASSERT_NE(cc, nullptr);
    EXPECT_EQ(c->cpty_state, RSK_CONTAINER_READY);
    EXPECT_EQ(ri::keys(cc->variables),
              (std::vector<std::string>{"CPTYID", "CPTYTYPE", "INTERNAL", "RATING"}));
    EXPECT_EQ(ri::keys(cc->defaults), (std::vector<std::string>{"CPTYID", "CPTYTYPE"}));
    EXPECT_EQ(ri::find<RskVariable>(cc->variables, "RATING")->mappable, RSK_VAR_MAPPABLE);
    EXPECT_EQ(ri::find<RskVariable>(cc->variables, "INTERNAL")->mappable, RSK_VAR_NOT_MAPPABLE);
    EXPECT_EQ(ri::keys(cc->data_sources), (std::vector<std::string>{"CPTYDATA", "RATINGDATA"}));
    // RATINGDATA: in the base environment, without description or class
    // name, a member without a library, the container's default variables
    // (its own records), in use through the source set DAILY.
    auto* rating = ri::find<CptyDataSource>(cc->data_sources, "RATINGDATA");
    ASSERT_NE(rating, nullptr);
    EXPECT_EQ(rating->env, c->base_env);
    EXPECT_EQ(rating->inheritance, RSK_INHERIT_BASE);
    EXPECT_EQ(rating->description, nullptr);
    EXPECT_EQ(rating->class_name, nullptr);
    EXPECT_EQ(ri::text(rating->location), "RATINGS");
    ASSERT_NE(rating->table, nullptr);
    EXPECT_EQ(rating->table->library, nullptr);
    EXPECT_STREQ(rating->table->member, "RATINGS");
    EXPECT_EQ(rating->table2, nullptr);
    EXPECT_EQ(rating->variables_given, 0);
    EXPECT_EQ(rating->var_count, 2);
    EXPECT_EQ(ri::keys(rating->variables), (std::vector<std::string>{"CPTYID", "CPTYTYPE"}));
    EXPECT_EQ(ri::find<RskVariable>(rating->variables, "CPTYID"), ri::find<RskVariable>(cc->variables, "CPTYID"));
    EXPECT_EQ(ri::keys(cc->source_sets), (std::vector<std::string>{"DAILY"}));
    EXPECT_EQ(ri::keys(ri::find<shash>(cc->source_sets, "DAILY")), (std::vector<std::string>{"RATINGDATA"}));
    EXPECT_EQ(R(is_cptydata_inuse)(c, "ratingdata"), 1);
    EXPECT_EQ(R(is_cptydata_inuse)(c, "CPTYDATA"), 0);
    EXPECT_EQ(ri::find<RskVariable>(cc->variables, "CPTYID")->mappable, RSK_VAR_DEFAULT);
    EXPECT_EQ(ri::keys(cc->types), (std::vector<std::string>{"BANK", "CORP"}));
    // Real shash tables: the support library's search finds names in any case.
    auto* bank = static_cast<CptyType*>(shash_query_item(cc->types, "bank"));
    auto* corp = static_cast<CptyType*>(shash_query_item(cc->types, "Corp"));
    ASSERT_TRUE(bank && corp);
    EXPECT_EQ(corp->super, bank);
    EXPECT_EQ(bank->super, nullptr);
    EXPECT_EQ(bank->env, c->base_env);
    EXPECT_EQ(bank->inheritance, RSK_INHERIT_BASE);
    EXPECT_EQ(corp->env, c->default_env);
    EXPECT_EQ(corp->inheritance, RSK_INHERIT_OWN);
    EXPECT_EQ(bank->var_count, 3);
    EXPECT_EQ(shash_get_num_items(bank->variables), 3u);
    ASSERT_NE(bank->score, nullptr);
    EXPECT_EQ(ri::text(bank->score->method), "BANKSCORE");
    EXPECT_EQ(ri::text(bank->model), "BANKPD");
    EXPECT_STREQ(bank->description, "Banks and credit institutions");
    EXPECT_EQ(corp->score, nullptr);

    auto* ds = static_cast<CptyDataSource*>(shash_query_item(cc->data_sources, "cptydata"));
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(ds->var_count, 3);
    EXPECT_EQ(ds->variables_given, 1);
    ASSERT_TRUE(ds->table && ds->table2);
    EXPECT_EQ(std::string(ds->table->library, 8), "CPTYLIB ");
    EXPECT_STREQ(ds->table->member, "COUNTERPARTIES");
    EXPECT_STREQ(ds->table2->member, "RATINGS");
    ASSERT_NE(ds->class_name, nullptr);
    EXPECT_EQ(ri::text(ds->class_name->name), "BANK");
    // A default variable is the container's own record; a mapped one the
    // data source's own, with its mapped name.
    EXPECT_EQ(ri::find(ds->variables, "CPTYTYPE"), ri::find(cc->variables, "CPTYTYPE"));
    auto* id = ri::find<RskVariable>(ds->variables, "CPTYID");
    ASSERT_NE(id, nullptr);
    EXPECT_NE(id, ri::find(cc->variables, "CPTYID"));
    EXPECT_EQ(id->owner, RSK_OWNER_SOURCE);
    EXPECT_EQ(ri::text(id->mapped), "CUSTOMER_ID");

    // The mitigation container, the same way with one table reference.
    MitCon* mc = c->mit_con;
    ASSERT_NE(mc, nullptr);
    EXPECT_EQ(c->mit_state, RSK_CONTAINER_READY);
    EXPECT_EQ(ri::keys(mc->types), (std::vector<std::string>{"COLLATERAL", "GUARANTEE"}));
    EXPECT_EQ(ri::keys(mc->defaults), (std::vector<std::string>{"MITID", "MITTYPE"}));
    EXPECT_EQ(ri::find<MitType>(mc->types, "GUARANTEE")->super, ri::find(mc->types, "COLLATERAL"));
    auto* mds = ri::find<MitDataSource>(mc->data_sources, "MITDATA");
    ASSERT_NE(mds, nullptr);
    EXPECT_STREQ(mds->table->member, "COLLATERAL");
    EXPECT_EQ(mds->var_count, 3);
}

// The catalog's variables carry the classes, flags, labels and type codes
// the method editor groups them by; rsstrnt names the type codes.
TEST_F(EngineTest, CatalogVariablesAndTheirTypes) {
    RSKCON* c = init();
    std::vector<std::string> got;
    for (void* p : ri::items(c->current_env->variables)) {
        auto* v = static_cast<RskCatalogVariable*>(p);
        char type[40];
        const i32 n = R(rsstrnt)(c, v->type_code, type, (i32)sizeof type);
        got.push_back(ri::text(v->name) + "/" + ri::text(v->label) + "/" + std::to_string(v->var_class) + "/" +
                      std::to_string(v->flags) + "/" + std::string(type, (size_t)n));
    }
    EXPECT_EQ(got, (std::vector<std::string>{
                       "PRICE/Price/2/0/AMOUNT", "NOTIONAL/Notional amount/3/0/AMOUNT",
                       "MATDATE/Maturity date/1/8/DATE", "COUPON/Coupon rate/5/0/RATE",
                       "CALLDATE/Call date/999/8/DATE", "CURRENCY/Currency/1/0/CHARACTER",
                       "RATE/Discount rate/8/0/RATE"}));
    struct Case {
        i32 code, size;
        const char* text;
    } cases[] = {{1, 40, "NUMERIC"}, {0, 40, "UNKNOWN"}, {6, 40, "UNKNOWN"}, {-1, 40, "UNKNOWN"},
                 {2, 4, "CHAR"},     {3, 0, ""}};
    for (const Case& k : cases) {
        char area[40];
        std::memset(area, '#', sizeof area);
        const i32 n = R(rsstrnt)(c, k.code, area, k.size);
        EXPECT_EQ(std::string(area, (size_t)n), k.text) << k.code;
        EXPECT_EQ(area[n], '#') << "no NUL";
    }
    // A class's variables are the catalog's.
    rsk_varstring rate = vs("rate"), none = vs("NOSUCH");
    auto* bond = static_cast<RskClass*>(ri::items(c->current_env->classes)[0]);
    EXPECT_EQ(R(rskclsv)(c, bond, &rate), 0);
    EXPECT_EQ(R(rskclsv)(c, bond, &none), 2);
}

TEST_F(EngineTest, EmptyControlBlocksAndMakingTheContainer) {
    {
        RSKCON* c = init(RSKINIT_NO_ENVIRONMENTS);
        EXPECT_EQ(c->base_env, nullptr);
        EXPECT_EQ(c->default_env, nullptr);
        EXPECT_EQ(c->current_env, nullptr);
        EXPECT_EQ(c->cpty_con, nullptr);
        term();
    }
    RSKCON* c = init(RSKINIT_EMPTY);
    ASSERT_TRUE(c->base_env && c->default_env && c->current_env);
    EXPECT_EQ(c->current_env->classes.count, 0);
    EXPECT_EQ(c->current_env->data_sources.count, 0);
    EXPECT_EQ(c->cpty_con, nullptr);
    EXPECT_EQ(c->mit_con, nullptr);

    // The first definition makes the container: variables and the default
    // set, no types or data-source table yet.
    ASSERT_EQ(R(initialize_cpty_con)(c, 3), 0);
    CptyCon* cc = c->cpty_con;
    ASSERT_NE(cc, nullptr);
    EXPECT_EQ(c->cpty_state, RSK_CONTAINER_READY);
    EXPECT_EQ(shash_get_num_items(cc->variables), 4u);
    EXPECT_EQ(ri::keys(cc->defaults), (std::vector<std::string>{"CPTYID", "CPTYTYPE"}));
    EXPECT_EQ(cc->types, nullptr);
    EXPECT_EQ(cc->data_sources, nullptr);
    // A ready container is kept as it is; a container that is there but not
    // ready is made ready without being replaced.
    shash* vars = cc->variables;
    ASSERT_EQ(R(initialize_cpty_con)(c, 3), 0);
    c->cpty_state = 0;
    ASSERT_EQ(R(initialize_cpty_con)(c, 3), 0);
    EXPECT_EQ(c->cpty_con, cc);
    EXPECT_EQ(cc->variables, vars);
    EXPECT_EQ(c->cpty_state, RSK_CONTAINER_READY);
    ASSERT_EQ(R(initialize_mit_con)(c, 0), 0);
    EXPECT_EQ(ri::keys(c->mit_con->variables),
              (std::vector<std::string>{"HAIRCUT", "MITID", "MITTYPE", "VALUE"}));
}

TEST_F(EngineTest, ConstructorsCopyTextsAndTakeOverOnlyTheNamedBlocks) {
    RSKCON* c = init();
    vm_handler* m = c->memory;
    // A score block as the risk API makes it: 156 bytes, the text apart.
    auto* score = static_cast<RskAction*>(m->alloc(m, sizeof(RskAction), VM_F2002));
    char* score_text = static_cast<char*>(m->alloc(m, 6, VM_F2000));
    std::memcpy(score_text, "SCORE", 6);
    score->method = {6, 5, score_text};
    Scratch name("NEWTYPE"), desc("New type"), model("MODELA");
    rsk_varstring model_vs = {0, 6, model.buf};
    RskProps props{};
    props.kind = 2;
    props.modified = 12345.5;
    props.b14[0] = 0x5A;

    auto* t = static_cast<CptyType*>(R(new_cpty_type)(m, c->hash_memory, name.buf, score, &model_vs,
                                                        nullptr, desc.buf, &props, 5, c,
                                                        c->default_env));
    ASSERT_NE(t, nullptr);
    name.spoil();
    desc.spoil();
    model.spoil();
    props.modified = 0;
    props.b14[0] = 0;
    EXPECT_EQ(ri::text(t->name), "NEWTYPE");
    EXPECT_STREQ(t->description, "New type");
    EXPECT_EQ(ri::text(t->model), "MODELA");
    EXPECT_EQ(t->model2.text, nullptr);
    EXPECT_EQ(t->score, score);  // taken over, not copied
    EXPECT_EQ(t->props.modified, 12345.5);
    EXPECT_EQ(t->props.kind, 2);
    EXPECT_EQ(t->props.b14[0], 0x5A);
    EXPECT_EQ(t->env, c->default_env);
    EXPECT_EQ(t->inheritance, RSK_INHERIT_OWN);
    EXPECT_EQ(t->var_count, 0);
    ASSERT_NE(t->variables, nullptr);
    EXPECT_EQ(shash_get_num_items(t->variables), 0u);
    EXPECT_EQ(t->super, nullptr);
    // Not filed until con_add_cpty_type; deleting it gives back everything,
    // the score block and its text included (the ledger checks at the end).
    EXPECT_EQ(ri::find(c->cpty_con->types, "NEWTYPE"), nullptr);
    EXPECT_EQ(R(delete_cpty_type)(m, t), 0);

    // A data source takes over its name block and copies the rest.
    char* ds_name = static_cast<char*>(m->alloc(m, 6, VM_F2000));
    std::memcpy(ds_name, "NEWDS", 6);
    Scratch loc("MYLIB.CPTYS  LIB2.RATINGS"), dsdesc("Counterparties");
    rsk_varstring loc_vs = {0, (i16)std::strlen(loc.buf), loc.buf};
    auto* ds = static_cast<CptyDataSource*>(R(new_cpty_ds)(c, m, c->hash_memory, ds_name, dsdesc.buf,
                                                           &loc_vs, c->cpty_con->ds_word, &props,
                                                           c->base_env, 0));
    ASSERT_NE(ds, nullptr);
    loc.spoil();
    dsdesc.spoil();
    EXPECT_EQ(ds->name.text, ds_name);
    EXPECT_EQ(ds->name.length, 5);
    EXPECT_STREQ(ds->description, "Counterparties");
    EXPECT_EQ(ri::text(ds->location), "MYLIB.CPTYS  LIB2.RATINGS");
    ASSERT_TRUE(ds->table && ds->table2);
    EXPECT_EQ(std::string(ds->table->library, 8), "MYLIB   ");
    EXPECT_STREQ(ds->table->member, "CPTYS");
    EXPECT_EQ(std::string(ds->table2->library, 8), "LIB2    ");
    EXPECT_STREQ(ds->table2->member, "RATINGS");
    EXPECT_EQ(ds->var_count, 0);
    EXPECT_EQ(ds->class_name, nullptr);
    EXPECT_EQ(ds->inheritance, RSK_INHERIT_BASE);

    // A data source's variable: the name and label copied, the mapped name
    // left to the caller, who hands over its own copy.
    auto* cv = ri::find<RskVariable>(c->cpty_con->variables, "RATING");
    Scratch label("Rating code");
    rsk_varstring label_vs = {0, (i16)std::strlen(label.buf), label.buf};
    auto* v = static_cast<RskVariable*>(
        R(new_cpty_var)(c, m, cv, &label_vs, cv->w54, cv->mappable, cv->w5C, cv->w60));
    ASSERT_NE(v, nullptr);
    label.spoil();
    EXPECT_NE(v->name.text, cv->name.text);
    EXPECT_EQ(ri::text(v->name), "RATING");
    EXPECT_STREQ(v->label, "Rating code");
    EXPECT_EQ(v->mappable, cv->mappable);
    EXPECT_EQ(v->mapped.text, nullptr);
    EXPECT_EQ(v->owner, RSK_OWNER_SOURCE);
    char* mapped = static_cast<char*>(m->alloc(m, 4, VM_F2000));
    std::memcpy(mapped, "RTG", 4);
    v->mapped = {0, 3, mapped};
    ASSERT_EQ(shash_insert_item(ds->variables, cv->name.text, v), 0);
    ++ds->var_count;

    std::vector<char> block(sizeof(RskClassName), 'Z');
    ASSERT_EQ(R(setname)(c, block.data(), "A_CLASS_NAME_LONGER_THAN_THIRTY_TWO", 35), 0);
    auto* cn = reinterpret_cast<RskClassName*>(block.data());
    EXPECT_EQ(cn->name.length, 32);
    EXPECT_EQ(cn->name.text, cn->text);
    // Left to rskterm: the data source is filed, so rskterm frees it with
    // its variable, mapped name and name block.
    ASSERT_EQ(shash_insert_item(c->cpty_con->data_sources, ds->name.text, ds), 0);
}

TEST_F(EngineTest, FilingReplacingAndDeletingTypes) {
    RSKCON* c = init();
    vm_handler* m = c->memory;
    CptyCon* cc = c->cpty_con;
    auto* bank = ri::find<CptyType>(cc->types, "BANK");
    auto* corp = ri::find<CptyType>(cc->types, "CORP");
    auto make = [&](const char* name) {
        return static_cast<CptyType*>(R(new_cpty_type)(m, c->hash_memory, name, nullptr, nullptr,
                                                       nullptr, nullptr, nullptr, 0, c,
                                                       c->default_env));
    };

    // Super links refuse cycles and unlike records.
    CptyType* sub = make("SUB");
    EXPECT_EQ(R(cpty_add_super)(corp, sub), 0);
    EXPECT_EQ(sub->super, corp);
    EXPECT_EQ(R(cpty_add_super)(sub, bank), 1);  // bank is above sub
    EXPECT_EQ(R(cpty_add_super)(sub, sub), 1);
    EXPECT_EQ(R(cpty_add_super)(c->cpty_con, sub), 1);
    // A chain that already runs in a circle is not followed forever.
    corp->super = sub;
    CptyType* other = make("OTHER");
    EXPECT_EQ(R(cpty_add_super)(corp, other), 1);
    EXPECT_EQ(other->super, nullptr);
    corp->super = bank;
    EXPECT_EQ(R(delete_cpty_type)(m, other), 0);
    ASSERT_EQ(R(con_add_cpty_type)(c, sub), 0);
    EXPECT_EQ(shash_query_item(cc->types, "sub"), sub);

    // A second definition replaces the first (names compared case-blind);
    // the types under the old one follow the new one.
    CptyType* corp2 = make("corp");
    ASSERT_EQ(R(cpty_add_super)(bank, corp2), 0);
    ASSERT_EQ(R(con_add_cpty_type)(c, corp2), 0);
    EXPECT_EQ(shash_get_num_items(cc->types), 3u);
    EXPECT_EQ(shash_query_item(cc->types, "CORP"), corp2);
    EXPECT_EQ(sub->super, corp2);
    // A base-environment type is not replaced.
    CptyType* bank2 = make("BANK");
    EXPECT_EQ(R(con_add_cpty_type)(c, bank2), 2);
    EXPECT_EQ(shash_query_item(cc->types, "BANK"), bank);
    EXPECT_EQ(R(delete_cpty_type)(m, bank2), 0);

    // A delete frees the type it is handed and touches nothing else: the
    // table and the types under it are the caller's to clear first (the
    // ledger checks that the record went).
    ASSERT_EQ(shash_remove_item(cc->types, "CORP"), corp2);
    sub->super = nullptr;
    EXPECT_EQ(R(delete_cpty_type)(m, corp2), 0);
    EXPECT_EQ(ri::keys(cc->types), (std::vector<std::string>{"BANK", "SUB"}));
    EXPECT_EQ(R(delete_cpty_type)(m, cc), 1);  // not a type
    EXPECT_EQ(R(delete_cpty_type)(m, nullptr), 1);

    // Mitigation twins.
    MitCon* mc = c->mit_con;
    auto* coll = ri::find<MitType>(mc->types, "COLLATERAL");
    auto* guar = ri::find<MitType>(mc->types, "GUARANTEE");
    ASSERT_EQ(shash_remove_item(mc->types, "GUARANTEE"), guar);
    EXPECT_EQ(guar->super, coll);
    EXPECT_EQ(R(delete_mit_type)(m, guar), 0);
    EXPECT_EQ(ri::keys(mc->types), (std::vector<std::string>{"COLLATERAL"}));
}

TEST_F(EngineTest, DataSourcesInSetsAreInUseAndDeletedCleanly) {
    RSKCON* c = init();
    vm_handler* m = c->memory;
    CptyCon* cc = c->cpty_con;
    auto* ds = ri::find<CptyDataSource>(cc->data_sources, "CPTYDATA");
    EXPECT_EQ(R(is_cptydata_inuse)(c, "cptydata"), 0);

    // A source set as the risk API files one: a table of the engine's hash
    // memory under a key from the engine's handler.
    shash* weekly = shash_init_table(c->hash_memory, 0, -1);
    char* key = static_cast<char*>(m->alloc(m, 7, VM_F2000));
    std::memcpy(key, "WEEKLY", 7);
    ASSERT_EQ(shash_insert_item(cc->source_sets, key, weekly), 0);
    // The sample's set DAILY, filed the same way, takes it as well.
    auto* set = ri::find<shash>(cc->source_sets, "DAILY");
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(shash_insert_item(set, ds->name.text, ds), 0);

    EXPECT_EQ(R(is_cptydata_inuse)(c, "CPTYDATA"), 1);
    EXPECT_EQ(R(remove_cptydata)(c, "CPTYDATA"), 2);  // in use: nothing changes
    EXPECT_EQ(shash_query_item(cc->data_sources, "CPTYDATA"), ds);
    EXPECT_EQ(R(remove_cptydata)(c, "NOSUCH"), 1);

    // A delete frees the data source it is handed and touches nothing
    // else: the set still holds the record it had.
    char* name2 = static_cast<char*>(m->alloc(m, 9, VM_F2000));
    std::memcpy(name2, "cptydata", 9);
    rsk_varstring loc = vs("LIB.MEMBER");
    auto* ds2 = static_cast<CptyDataSource*>(R(new_cpty_ds)(c, m, c->hash_memory, name2, nullptr,
                                                            &loc, 0, nullptr, nullptr, 0));
    ASSERT_NE(ds2, nullptr);
    EXPECT_EQ(ds2->table2, nullptr);
    EXPECT_EQ(ds2->inheritance, RSK_INHERIT_NONE);
    EXPECT_EQ(R(delete_cpty_ds)(m, ds2), 0);
    EXPECT_EQ(shash_query_item(set, "CPTYDATA"), ds);
    EXPECT_EQ(shash_query_item(cc->data_sources, "CPTYDATA"), ds);
    // Out of the set, it is no longer in use and is removed and deleted.
    ASSERT_EQ(shash_remove_item(set, "CPTYDATA"), ds);
    EXPECT_EQ(R(is_cptydata_inuse)(c, "CPTYDATA"), 0);
    EXPECT_EQ(R(remove_cptydata)(c, "cptydata"), 0);
    EXPECT_EQ(ri::keys(cc->data_sources), (std::vector<std::string>{"RATINGDATA"}));
    EXPECT_EQ(R(remove_cptydata)(c, "RATINGDATA"), 2);

    // An unused data source is removed and deleted in one step.
    MitCon* mc = c->mit_con;
    EXPECT_EQ(R(remove_mitdata)(c, "mitdata"), 0);
    EXPECT_EQ(shash_get_num_items(mc->data_sources), 0u);
    std::vector<char> other(sizeof(MitDataSource), 0);
    EXPECT_EQ(R(delete_mit_ds)(m, other.data()), 1);  // not a data source
}

TEST_F(EngineTest, RoutinesToldToFailAnswerTheCodeAndChangeNothing) {
    RSKCON* c = init();
    vm_handler* m = c->memory;
    CptyCon* cc = c->cpty_con;
    auto* corp = ri::find<CptyType>(cc->types, "CORP");
    struct Case {
        int slot;
        std::function<i32()> call;  // the answer, or 0/1 for "a record came"
        bool record;
    };
    rsk_varstring loc = vs("L.M");
    RskCatDesc* desc = nullptr;
    const Case cases[] = {
        {290, [&] { return R(con_add_cpty_type)(c, corp); }, false},
        {262, [&] { return R(delete_cpty_type)(m, corp); }, false},
        {291, [&] { return R(initialize_cpty_con)(c, 0); }, false},
        {295, [&] { return R(remove_cptydata)(c, "CPTYDATA"); }, false},
        {306, [&] { return R(delete_cpty_ds)(m, ri::find(cc->data_sources, "CPTYDATA")); }, false},
        {61, [&] { return R(rskcptytypep)(c, 0); }, false},
        {265,
         [&] {
             return R(new_cpty_type)(m, c->hash_memory, "T", nullptr, nullptr, nullptr, nullptr,
                                     nullptr, 0, c, nullptr) != nullptr;
         },
         true},
        {264,
         [&] {
             return R(new_cpty_ds)(c, m, c->hash_memory, "D", nullptr, &loc, 0, nullptr, nullptr,
                                   0) != nullptr;
         },
         true},
        {283,
         [&] { return (desc = static_cast<RskCatDesc*>(R(new_cpty_catdesc)(c, m))) != nullptr; },
         true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.slot);
        h().fail_routine(381, k.slot, 77);
        auto before = held();
        long calls = h().calls(381, k.slot);
        EXPECT_EQ(k.call(), k.record ? 0 : 77);
        EXPECT_EQ(h().calls(381, k.slot), calls + 1);
        EXPECT_EQ(held(), before);
        h().clear_routine_failures();
    }
    // Nothing changed in the container.
    EXPECT_EQ(ri::keys(cc->types), (std::vector<std::string>{"BANK", "CORP"}));
    EXPECT_EQ(ri::keys(cc->data_sources), (std::vector<std::string>{"CPTYDATA", "RATINGDATA"}));
    // Without a forced answer the same calls work; the descriptor is kept
    // by the container and stores through rssofis.
    ASSERT_NE(desc = static_cast<RskCatDesc*>(R(new_cpty_catdesc)(c, m)), nullptr);
    cc->catdesc = desc;
    h().fail_routine(383, 53, 5);
    EXPECT_EQ(R(rssofis)(c, desc, 0), 5);
    EXPECT_EQ(desc->saves, 0);
    h().clear_routine_failures();
    EXPECT_EQ(R(rssofis)(c, desc, 0), 0);
    EXPECT_EQ(desc->saves, 1);
    EXPECT_EQ(R(rssofis)(c, cc, 0), 1);  // not a descriptor
}

TEST_F(EngineTest, RunningOutOfMemoryLeavesNothingBehind) {
    // rskinit at every allocation of the sample build.
    auto base = held();
    int failures = 0;
    for (long n = 1;; ++n) {
        h().fail_allocation(n);
        void* p = reinterpret_cast<void*>(0x1234);
        i32 rc = fn<rskinit_fn>(381, 2)(&p, RSKINIT_SAMPLE, 0, 0);
        h().fail_allocation(0);
        if (rc == 0) {
            con_ = static_cast<RSKCON*>(p);
            break;
        }
        ++failures;
        ASSERT_EQ(rc, 2);
        EXPECT_EQ(p, reinterpret_cast<void*>(0x1234));
        ASSERT_EQ(held(), base) << "after failing allocation " << n;
    }
    EXPECT_GT(failures, 50);
    term();
    EXPECT_EQ(held(), base);

    // The container and the constructors at every allocation they make.
    RSKCON* c = init(RSKINIT_EMPTY);
    vm_handler* m = c->memory;
    auto sweep = [&](const char* what, const std::function<bool()>& attempt) {
        for (long n = 1;; ++n) {
            auto before = held();
            h().fail_allocation(n);
            bool done = attempt();
            h().fail_allocation(0);
            if (done) return;
            ASSERT_EQ(held(), before) << what << ", failing allocation " << n;
        }
    };
    sweep("container", [&] { return R(initialize_cpty_con)(c, 0) == 0; });
    ASSERT_NE(c->cpty_con, nullptr);
    rsk_varstring model = vs("M"), loc = vs("A.B C.D");
    RskProps props{};
    sweep("type", [&] {
        void* t = R(new_cpty_type)(m, c->hash_memory, "TYPE", nullptr, &model, &model, "D",
                                   &props, 0, c, c->default_env);
        return t && R(delete_cpty_type)(m, t) == 0;
    });
    sweep("data source", [&] {
        char* name = static_cast<char*>(m->alloc(m, 3, VM_F2000));
        if (!name) return false;
        std::memcpy(name, "DS", 3);
        void* d = R(new_cpty_ds)(c, m, c->hash_memory, name, "desc", &loc, 0, &props, nullptr, 0);
        if (!d) m->free(m, name, 3, 0);  // not taken over: still the caller's
        return d && R(delete_cpty_ds)(m, d) == 0;
    });
    auto* cv = ri::find<RskVariable>(c->cpty_con->variables, "CPTYID");
    rsk_varstring label = vs("Label");
    RskVariable* v = nullptr;
    sweep("variable", [&] {
        v = static_cast<RskVariable*>(R(new_cpty_var)(c, m, cv, &label, 0, 1, 0, 0));
        return v != nullptr;
    });
    // Freed with a data source, as the engine frees a data source's own
    // variables.
    char* dn = static_cast<char*>(m->alloc(m, 3, VM_F2000));
    std::memcpy(dn, "VS", 3);
    auto* d = static_cast<CptyDataSource*>(
        R(new_cpty_ds)(c, m, c->hash_memory, dn, nullptr, &loc, 0, nullptr, nullptr, 0));
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(shash_insert_item(d->variables, cv->name.text, v), 0);
    EXPECT_EQ(R(delete_cpty_ds)(m, d), 0);
}


// --- instrument classes ---------------------------------------------------------------

class ClassTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        c_ = init();
    }
    RskClass* find(const char* name) {
        rsk_varstring n = vs(name);
        return static_cast<RskClass*>(R(rskcls)(c_, &n));
    }
    // Defines a bare class in the base environment, as the risk API does.
    RskClass* define(const char* name, const char* super = nullptr, i32* rc = nullptr) {
        rsk_varstring n = vs(name), s = vs(super ? super : "");
        void* cls = nullptr;
        i32 r = R(rskclsd)(c_, &cls, &n, super ? &s : nullptr, nullptr, 1, 0, c_->base_env, 9, 0);
        if (rc) *rc = r;
        return r == 0 ? static_cast<RskClass*>(cls) : nullptr;
    }
    RSKCON* c_ = nullptr;
};

TEST_F(ClassTest, DefiningAndExtendingAClass) {
    RskCatalog* cat = c_->current_env;
    EXPECT_EQ(find("callBond"), ri::items(cat->classes)[1]);
    EXPECT_EQ(find("NOSUCH"), nullptr);

    RskClass* fx = define("FXSWAP", "BOND");
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(cat->classes.count, 5);
    EXPECT_EQ(find("fxswap"), fx);
    EXPECT_EQ(ri::text(fx->super_name), "BOND");
    EXPECT_EQ(ri::text(fx->entry_name), "FXSWAP");
    EXPECT_EQ(fx->cash_flows, 1);
    EXPECT_EQ(fx->quadratic, 0);
    EXPECT_EQ(fx->alias, 9u);
    EXPECT_EQ(fx->env, c_->base_env);
    EXPECT_EQ(fx->inheritance, RSK_INHERIT_OWN);  // the session's own, may be deleted
    EXPECT_GT(fx->modified, 1.0e9);

    // Variables come from the catalog, each once.
    rsk_varstring notional = vs("notional"), none = vs("NOSUCH");
    EXPECT_EQ(R(rskclsv)(c_, fx, &notional), 0);
    EXPECT_EQ(R(rskclsv)(c_, fx, &notional), 0);
    EXPECT_EQ(R(rskclsv)(c_, fx, &none), 2);
    EXPECT_EQ(fx->variable_count, 1);
    ASSERT_NE(fx->variables, nullptr);
    EXPECT_EQ(ri::text(fx->variables->name), "notional");

    // Ten input actions at most; the price action is replaced.
    std::vector<std::string> names;
    for (int i = 0; i < RSK_CLASS_MAX_INPUT_ACTIONS + 1; ++i) names.push_back("IN" + std::to_string(i));
    for (int i = 0; i < RSK_CLASS_MAX_INPUT_ACTIONS; ++i) {
        rsk_varstring a = vs(names[(size_t)i].c_str());
        ASSERT_EQ(R(rskactd)(c_, fx, RSK_ACTION_INPUT, &a, 0), 0);
    }
    rsk_varstring eleventh = vs(names.back().c_str()), again = vs("IN3");
    EXPECT_EQ(R(rskactd)(c_, fx, RSK_ACTION_INPUT, &eleventh, 0), 4);
    EXPECT_EQ(R(rskactd)(c_, fx, RSK_ACTION_INPUT, &again, 0), 0);  // held already
    EXPECT_EQ(fx->input_action_count, RSK_CLASS_MAX_INPUT_ACTIONS);
    rsk_varstring p1 = vs("PRICE1"), p2 = vs("PRICE2");
    EXPECT_EQ(R(rskactd)(c_, fx, RSK_ACTION_PRICE, &p1, 0), 0);
    EXPECT_EQ(R(rskactd)(c_, fx, RSK_ACTION_PRICE, &p2, 0), 0);
    EXPECT_EQ(ri::text(fx->price_action), "PRICE2");
    EXPECT_EQ(R(rskactd)(c_, fx, 7, &p1, 0), 1);

    // Initialisation needs the superclass in the catalog; storing files the
    // entry where rssoflf finds it.
    EXPECT_EQ(R(rskclsi)(c_, fx), 0);
    EXPECT_EQ(fx->initialised, 1);
    RskClass* orphan = define("ORPHAN", "NOSUCH");
    EXPECT_EQ(R(rskclsi)(c_, orphan), 2);
    EXPECT_EQ(R(rssclsa)(c_, fx, 0), 0);
    EXPECT_EQ(R(rssoflf)(c_, "RSKLIB  ", "BASE", 4, "FXSWAP", 6, "RISK1   "), 0);
    EXPECT_EQ(R(rssclsa)(c_, find("EQUITY"), 0), 1);  // no environment
}

TEST_F(ClassTest, DefaultsAreFiledWithTheListKindAndReplacedInPlace) {
    RskClass* bond = find("BOND");
    auto before = held();
    rsk_varstring spread = vs("SPREAD"), coupon = vs("coupon");
    // Told numeric (1), filed numeric (2); told character (2), filed as 1.
    ASSERT_EQ(R(rskdflt)(c_, bond, &spread, 0.25, nullptr, 0, RSKDFLT_NUMERIC), 0);
    ASSERT_EQ(R(rskdflt)(c_, bond, &coupon, 0.0, "FIXED", 5, RSKDFLT_CHARACTER), 0);
    std::vector<std::string> got;
    for (RskClassDefault* d = bond->defaults; d; d = d->next)
        got.push_back(ri::text(d->name) + ":" + std::to_string(d->kind) + ":" +
                      (d->kind == RSK_DEFAULT_NUMERIC ? std::to_string(d->number) : ri::text(d->text)));
    // COUPON changed kind in its place; SPREAD was appended.
    EXPECT_EQ(got, (std::vector<std::string>{"COUPON:1:FIXED", "CURRENCY:1:EUR", "DAYCOUNT:1:ACT/365",
                                             "SPREAD:2:0.250000"}));
    EXPECT_EQ(R(rskdflt)(c_, bond, &spread, 0.0, nullptr, 0, 3), 1);
    // Back to a number: the text goes back to the engine's memory.
    ASSERT_EQ(R(rskdflt)(c_, bond, &coupon, 0.04, nullptr, 0, RSKDFLT_NUMERIC), 0);
    EXPECT_EQ(bond->defaults->kind, RSK_DEFAULT_NUMERIC);
    EXPECT_EQ(bond->defaults->number, 0.04);
    EXPECT_GT(held().first, before.first);  // SPREAD's node and name
}

TEST_F(ClassTest, RedefiningFreeingAndRunningOutOfMemory) {
    RskCatalog* cat = c_->current_env;
    // A base-environment class is not replaced; another one is, in its
    // place in the chain.
    i32 rc = 0;
    EXPECT_EQ(define("bond", nullptr, &rc), nullptr);
    EXPECT_EQ(rc, 2);
    RskClass* call2 = define("CALLBOND");
    ASSERT_NE(call2, nullptr);
    EXPECT_EQ(cat->classes.count, 4);
    EXPECT_EQ(ri::items(cat->classes)[1], call2);

    auto base = held();
    for (long n = 1;; ++n) {
        h().fail_allocation(n);
        RskClass* cls = define("SWEPT", "BOND");
        rsk_varstring v = vs("PRICE"), a = vs("ACT"), d = vs("CCY");
        bool done = cls && R(rskclsv)(c_, cls, &v) == 0 &&
                    R(rskactd)(c_, cls, RSK_ACTION_INPUT, &a, 0) == 0 &&
                    R(rskdflt)(c_, cls, &d, 0.0, "USD", 3, RSKDFLT_CHARACTER) == 0;
        h().fail_allocation(0);
        if (cls) {
            EXPECT_EQ(R(rskclsf)(c_, cls), 0);
        }
        EXPECT_EQ(held(), base) << "failing allocation " << n;
        EXPECT_EQ(cat->classes.count, 4);
        if (done) break;
        ASSERT_LT(n, 100);
    }
    std::vector<char> other(sizeof(RskClass), 0);
    EXPECT_EQ(R(rskclsf)(c_, other.data()), 1);  // not a class

    // Told to fail: the answer, and nothing changed.
    const int slots[] = {77, 78, 79, 80, 83, 11, 93};
    RskClass* bond = find("BOND");
    rsk_varstring name = vs("X");
    for (int s : slots) {
        SCOPED_TRACE(s);
        h().fail_routine(381, s, 66);
        void* cls = nullptr;
        i32 got = s == 77   ? (R(rskcls)(c_, &name) != nullptr)
                  : s == 78 ? R(rskclsd)(c_, &cls, &name, nullptr, nullptr, 0, 0, nullptr, 0, 0)
                  : s == 79 ? R(rskclsf)(c_, bond)
                  : s == 80 ? R(rskclsi)(c_, bond)
                  : s == 83 ? R(rskclsv)(c_, bond, &name)
                  : s == 11 ? R(rskactd)(c_, bond, RSK_ACTION_PRICE, &name, 0)
                            : R(rskdflt)(c_, bond, &name, 1.0, nullptr, 0, RSKDFLT_NUMERIC);
        h().clear_routine_failures();
        EXPECT_EQ(got, s == 77 ? 0 : 66);
    }
    EXPECT_EQ(cat->classes.count, 4);
    EXPECT_EQ(bond->defaults->next->next->next, nullptr);
}

// --- transformation methods ------------------------------------------------------

class MethodTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        c_ = init();
        ASSERT_NE(c_, nullptr);
    }
    RskMethodEntry* entry(const char* name) {
        rsk_varstring v = vs(name);
        return static_cast<RskMethodEntry*>(R(rsktrn)(c_, &v));
    }
    MethodRecord* record(const char* name) {
        return static_cast<MethodRecord*>(R(rssofiq)(c_, entry(name), 4));
    }
    static std::vector<std::string> lines(const MethodRecord* r) {
        std::vector<std::string> out;
        for (i32 i = 0; i < r->line_count; ++i) {
            EXPECT_EQ(r->lines[i].size, r->lines[i].length + 1);
            EXPECT_EQ((i32)std::strlen(r->lines[i].text), r->lines[i].length);
            out.push_back(r->lines[i].text);
        }
        return out;
    }
    // Gives the record a new text block and line array the way a caller
    // does: from the engine's memory, flags 0x2000, the old ones left.
    void replace_lines(MethodRecord* r, const std::vector<std::string>& text) {
        vm_handler* m = c_->memory;
        std::string joined;
        for (auto& l : text) joined += l + '\0';
        auto* block = static_cast<char*>(m->alloc(m, (u32)joined.size(), VM_F2000));
        auto* array = static_cast<RskLine*>(m->alloc(m, (u32)(text.size() * sizeof(RskLine)), VM_F2000));
        ASSERT_TRUE(block && array);
        std::memcpy(block, joined.data(), joined.size());
        char* p = block;
        for (size_t i = 0; i < text.size(); ++i) {
            array[i] = {(i16)(text[i].size() + 1), (i16)text[i].size(), p};
            p += text[i].size() + 1;
        }
        r->text = block;
        r->text_length = (i32)joined.size() - 1;
        r->lines = array;
        r->line_count = (i32)text.size();
    }
    RSKCON* c_ = nullptr;
};

TEST_F(MethodTest, SampleMethodsAreStoredAndReadOnFirstAsk) {
    RskCatalog* cat = c_->current_env;
    EXPECT_EQ(ri::chain_names<RskMethodEntry>(cat->methods),
              (std::vector<std::string>{"BONDPRICE", "BONDCASHFLOWS", "BONDACCRUED", "CALLPRICE", "DRAFT"}));
    for (void* p : ri::items(cat->methods)) EXPECT_EQ(static_cast<RskMethodEntry*>(p)->record, nullptr);
    RskMethodEntry* e = entry("bondPrice");  // names are case-blind
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e, ri::items(cat->methods)[0]);
    EXPECT_EQ(e->record, nullptr) << "found, not read";
    auto before = held();
    auto* r = static_cast<MethodRecord*>(R(rssofiq)(c_, e, 4));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(e->record, r);
    EXPECT_GT(held().first, before.first);
    EXPECT_EQ(r->kind, 'P');
    EXPECT_EQ(ri::text(r->description), "Price of a fixed-rate bond");
    EXPECT_EQ(r->description.capacity, 40);
    EXPECT_EQ(r->description.text, r->description_text);
    EXPECT_EQ(lines(r), (std::vector<std::string>{"* Discounted coupons and notional",
                                                  "PRICE = NOTIONAL * (1 + COUPON)", "      / (1 + RATE);"}));
    EXPECT_EQ(r->text, r->lines[0].text) << "the lines lie in the text block";
    EXPECT_EQ(r->text_length, 33 + 1 + 31 + 1 + 19);
    EXPECT_EQ(R(rssofiq)(c_, e, 4), r) << "read once";
    EXPECT_EQ(R(rssofiq)(c_, nullptr, 4), nullptr);
    EXPECT_EQ(entry("NOSUCH"), nullptr);
    MethodRecord* draft = record("DRAFT");
    ASSERT_NE(draft, nullptr);
    EXPECT_EQ(draft->kind, 'T');
    EXPECT_EQ(draft->line_count, 0);
    EXPECT_EQ(draft->text, nullptr);
    EXPECT_EQ(lines(record("CALLPRICE")), (std::vector<std::string>{"PRICE = BONDPRICE - CALL;", "CALL = NOTIONAL # 0.02;"}));
    EXPECT_EQ(record("BONDACCRUED")->kind, 'I');
}

TEST_F(MethodTest, FilingAndFreeingMethods) {
    RskCatalog* cat = c_->current_env;
    auto base = held();
    void* out = nullptr;
    rsk_varstring name = vs("NEWM"), desc = vs("A description longer than forty bytes, cut");
    ASSERT_EQ(R(rsktrnd)(c_, &out, &name, &desc, 0, 0), 0);
    auto* e = static_cast<RskMethodEntry*>(out);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->record, nullptr) << "a new method is loaded";
    EXPECT_EQ(e->record->kind, 0) << "any kind letter, NUL too";
    EXPECT_EQ(ri::text(e->record->description), "A description longer than forty bytes, c");
    EXPECT_EQ(e->record->line_count, 0);
    EXPECT_EQ(entry("newm"), e);
    EXPECT_EQ(cat->methods.count, 6);
    EXPECT_EQ(R(rssofiq)(c_, e, 4), e->record);

    // Refusals change nothing.
    rsk_varstring empty = vs(""), long_name = vs("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456"), taken = vs("bondprice");
    struct Case {
        const char* what;
        void** out;
        rsk_varstring* name;
        i32 want;
    } cases[] = {
        {"no name", &out, nullptr, 1},      {"empty name", &out, &empty, 1},
        {"33 bytes", &out, &long_name, 1},  {"no entry word", nullptr, &name, 1},
        {"name exists", &out, &taken, 2},
    };
    auto filed = held();
    for (const Case& k : cases) {
        EXPECT_EQ(R(rsktrnd)(c_, k.out, k.name, nullptr, 'P', 0), k.want) << k.what;
        EXPECT_EQ(held(), filed) << k.what;
    }
    EXPECT_EQ(cat->methods.count, 6);
    // No memory at any step: 3, nothing left behind.
    rsk_varstring swept = vs("SWEPT");
    for (long n = 1;; ++n) {
        h().fail_allocation(n);
        void* got = nullptr;
        i32 rc = R(rsktrnd)(c_, &got, &swept, &desc, 'I', 0);
        h().fail_allocation(0);
        if (rc == 0) break;
        EXPECT_EQ(rc, 3);
        EXPECT_EQ(held(), filed) << "failing allocation " << n;
        ASSERT_LT(n, 20);
    }
    // Freeing: the method goes from the chain with all it holds.
    EXPECT_EQ(R(rsktrnf)(c_, record("SWEPT")), 0);
    EXPECT_EQ(R(rsktrnf)(c_, e->record), 0);
    EXPECT_EQ(entry("NEWM"), nullptr);
    EXPECT_EQ(cat->methods.count, 5);
    EXPECT_EQ(held(), base);
    MethodRecord* draft = record("DRAFT");
    EXPECT_EQ(R(rsktrnf)(c_, draft->entry), 1) << "an entry is no record";
    EXPECT_EQ(R(rsktrnf)(c_, nullptr), 1);
    EXPECT_EQ(R(rsktrnf)(c_, draft), 0);
    EXPECT_EQ(ri::chain_names<RskMethodEntry>(cat->methods),
              (std::vector<std::string>{"BONDPRICE", "BONDCASHFLOWS", "BONDACCRUED", "CALLPRICE"}));
}

TEST_F(MethodTest, BlocksACallerReplacedAreFreedWithTheMethod) {
    auto base = held();
    MethodRecord* r = record("BONDPRICE");
    auto loaded = held();
    // Twice, each time found again by name as a caller does before it
    // changes a record.
    replace_lines(r, {"A = 1;", "B = 2;"});
    ASSERT_EQ(record("BONDPRICE"), r);
    replace_lines(r, {"C = 3;"});
    EXPECT_EQ(held().first, loaded.first + 4) << "the replaced blocks are still out";
    EXPECT_EQ(lines(record("bondprice")), (std::vector<std::string>{"C = 3;"}));
    EXPECT_EQ(R(rsktrnf)(c_, r), 0);
    // Every block the record had went with it, and so did the entry (its
    // record, its name and its chain node).
    EXPECT_EQ(held().first, base.first - 3);
    // And with the RSKCON: the ledger is checked when the test ends.
    MethodRecord* d = record("DRAFT");
    replace_lines(d, {"X = 1;"});
    ASSERT_EQ(record("DRAFT"), d);
    replace_lines(d, {"Y = 2;"});
}

TEST_F(MethodTest, TheLineParsersLanguage) {
    const char* q = ";_q_U_i_T_;";
    struct Case {
        const char* what;
        std::vector<const char*> lines;
        std::vector<i32> answers;
        const char* message;
    } cases[] = {
        {"a statement over two lines, a comment", {"* Discounted coupons", "PRICE = NOTIONAL * (1 + COUPON)", "      / (1 + RATE);", q},
         {0, -1, 0, -2}, ""},
        {"the end line alone", {q}, {-2}, ""},
        {"a header, endmethod, then more", {"  Method X kind=P \"not checked\"", "A = 1;", "endmethod;", "B ~", q},
         {0, 0, 0, -2, -2}, ""},
        {"an error, then -3", {"A = 1;", "B = A # 2;", "C = 3;", "endmethod;", q},
         {0, 7 + 256 * 2, -3, -3, -3}, "Line 2, column 7: unexpected character \"#\"."},
        {"blanks are TAB too, columns count bytes", {"\tA\t=\t1;", " x = $;", q},
         {0, 6 + 256 * 2, -3}, "Line 2, column 6: unexpected character \"$\"."},
        {"the header is not counted", {"method M", "A = @;", q}, {0, 5 + 256, -3},
         "Line 1, column 5: unexpected character \"@\"."},
        {"a CR is no blank", {"A = 1;\r", q}, {7 + 256, -3}, "Line 1, column 7: unexpected character \"\r\"."},
        {"a header only first", {"", "method M", q}, {0, -1, -4}, "The method is incomplete."},
        {"open to the end", {"A = 1 +", "", "* a comment while open", "  2", q}, {-1, -1, -1, -1, -4},
         "The method is incomplete."},
        {"endmethod with a statement open", {"A = 1 +", "endmethod;", q}, {-1, -1, -4}, "The method is incomplete."},
        {"keywords case-blind, blanks aside", {"A=1;", "  EndMethod;  ", "nothing is read now: #", q}, {0, 0, -2, -2}, ""},
        {"every allowed byte", {"Az_09.,;=+-*/() ;", q}, {0, -2}, ""},
        {"a byte above 0x7F", {"A = \xE9;", q}, {5 + 256, -3}, "Line 1, column 5: unexpected character \"\xE9\"."},
    };
    RskParserContext ctx{c_, nullptr};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_EQ(R(rskitrn)(&ctx), 0);  // made once, then reset
        std::vector<i32> got;
        for (const char* l : k.lines) got.push_back(R(rskptrn)(&ctx, l, 'P', 1));
        EXPECT_EQ(got, k.answers);
        EXPECT_EQ(ri::text(ctx.state->message), k.message);
    }
    EXPECT_EQ(R(rskctrn)(&ctx), 0);
}

TEST_F(MethodTest, ParserStatesAreMadeOncePerContextAndFreed) {
    auto base = held();
    RskParserContext ctx{c_, nullptr}, other{c_, nullptr};
    EXPECT_EQ(R(rskptrn)(&ctx, "A = 1;", 'P', 1), -5) << "no state yet";
    ASSERT_EQ(R(rskitrn)(&ctx), 0);
    RskParserState* s = ctx.state;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(R(rskptrn)(&ctx, "A = #", 'P', 1), 5 + 256);
    ASSERT_EQ(R(rskitrn)(&ctx), 0);
    EXPECT_EQ(ctx.state, s) << "made once per context";
    EXPECT_EQ(s->message.length, 0) << "and reset";
    EXPECT_EQ(R(rskptrn)(&ctx, "A = 1;", 'P', 1), 0);
    EXPECT_EQ(R(rskctrn)(&ctx), 0);
    EXPECT_EQ(ctx.state, nullptr);
    EXPECT_EQ(held(), base);
    EXPECT_EQ(R(rskctrn)(&ctx), 1);
    RskParserContext stray{c_, reinterpret_cast<RskParserState*>(&other)};
    EXPECT_EQ(R(rskitrn)(&stray), 1) << "word 1 is not a state of this engine";
    RskParserContext none{nullptr, nullptr};
    EXPECT_EQ(R(rskitrn)(&none), 1);
    EXPECT_EQ(R(rskitrn)(nullptr), 1);
    // No memory: 2, nothing made.
    h().fail_allocation(1);
    EXPECT_EQ(R(rskitrn)(&ctx), 2);
    h().fail_allocation(0);
    EXPECT_EQ(ctx.state, nullptr);
    EXPECT_EQ(held(), base);
    // A record's state goes with the record; a caller's goes with the RSKCON
    // (the ledger is checked when the test ends).
    MethodRecord* r = record("BONDACCRUED");
    r->parser.con = c_;
    ASSERT_EQ(R(rskitrn)(&r->parser), 0);
    EXPECT_EQ(R(rsktrnf)(c_, r), 0);
    EXPECT_EQ(held().first, base.first - 3) << "the method's state went with it, and its entry";
    ASSERT_EQ(R(rskitrn)(&other), 0);
}

// What the parser reads of the statements: the information block's counts
// (through the host's cmpinf2), the names assigned (rsstrna) and, while a
// statement is open, where it began.
TEST_F(MethodTest, TheParserCountsStatementsAndNames) {
    auto cmpinf2 = (sig::cmpinf2_t*)h().routine(sig::cmpinf2_v, sig::cmpinf2_s);
    struct Case {
        const char* what;
        std::vector<const char*> lines;
        i32 statements, unassigned;
        std::vector<std::string> assigned;
        const char* open;  // the second message after the last line
    } cases[] = {
        {"the sample's price", {"* Discounted coupons and notional", "PRICE = NOTIONAL * (1 + COUPON)", "      / (1 + RATE);"},
         1, 0, {"PRICE"}, ""},
        {"used before assigned, once each", {"A = 1;", "B = A + X;", "A = B; C = a * 2 + x;"}, 4, 1, {"A", "B", "C"}, ""},
        {"a name used in its own assignment", {"X = X + 1;"}, 1, 1, {"X"}, ""},
        {"numbers are no names", {"Y = LOG(RATE) + 1.5E3 + .5 + 2_a;"}, 1, 1, {"Y"}, ""},
        {"case-blind, catalog variables known", {"rate2 = 1;", "Z = RATE2 + price;"}, 2, 0, {"rate2", "Z"}, ""},
        {"a name alone is used", {"NOSUCH;", "NOTIONAL;"}, 2, 1, {}, ""},
        {"comments and blank statements", {"* A = B;", "", "  ;"}, 0, 0, {}, ""},
        {"the header is not read", {"method M \"X = Y;\" TRANS;", "A = 1;"}, 1, 0, {"A"}, ""},
        {"a statement still open", {"A = 1;", "B = 2 +", "", "  3 + C"}, 1, 1, {"A"},
         "The statement begun on line 2 is not ended."},
        {"closed and opened again on one line", {"A = 1 +", "2; B = A +"}, 1, 0, {"A"},
         "The statement begun on line 2 is not ended."},
        {"nothing after an error", {"A = 1;", "B = #;", "C = D;"}, 1, 0, {"A"}, ""},
        {"nothing after endmethod", {"A = 1;", "endmethod;", "B = C;"}, 1, 0, {"A"}, ""},
    };
    RskParserContext ctx{c_, nullptr};
    const i32 list = list_new();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_EQ(R(rskitrn)(&ctx), 0);
        for (const char* l : k.lines) R(rskptrn)(&ctx, l, 'T', 0);
        RskCompileInfo* info = &ctx.state->info;
        EXPECT_EQ(cmpinf2(CMPINF_STATEMENTS, info), k.statements);
        EXPECT_EQ(cmpinf2(CMPINF_UNASSIGNED, info), k.unassigned);
        EXPECT_EQ(cmpinf2(7, info), 0) << "an item it does not know";
        list_add_text(list, "", "stale");
        ASSERT_EQ(R(rsstrna)(&ctx, nullptr, 0, 0, list_handle(list)), 0);
        std::vector<std::string> names;
        for (const ListItem& it : list_items(list)) {
            EXPECT_FALSE(it.name);
            names.push_back(it.text);
        }
        EXPECT_EQ(names, k.assigned);
        EXPECT_EQ(ri::text(ctx.state->message2), k.open);
    }
    // A restart forgets the statements.
    ASSERT_EQ(R(rskitrn)(&ctx), 0);
    EXPECT_EQ(cmpinf2(CMPINF_STATEMENTS, &ctx.state->info), 0);
    ASSERT_EQ(R(rsstrna)(&ctx, nullptr, 0, 0, list_handle(list)), 0);
    EXPECT_EQ(list_size(list), 0);
    EXPECT_EQ(cmpinf2(CMPINF_STATEMENTS, nullptr), 0);
    RskCompileInfo stray{};
    EXPECT_EQ(cmpinf2(CMPINF_STATEMENTS, &stray), 0) << "no information block";
    // No state, no list, a list that cannot take a name.
    RskParserContext none{c_, nullptr};
    EXPECT_EQ(R(rsstrna)(&none, nullptr, 0, 0, list_handle(list)), 1);
    EXPECT_EQ(R(rsstrna)(&ctx, nullptr, 0, 0, nullptr), 1);
    R(rskptrn)(&ctx, "A = 1; B = 2;", 'T', 0);
    h().fail_routine(232, 76, 5);
    EXPECT_EQ(R(rsstrna)(&ctx, nullptr, 0, 0, list_handle(list)), 5);
    h().clear_routine_failures();
    EXPECT_EQ(list_size(list), 0);
    EXPECT_EQ(R(rskctrn)(&ctx), 0);
    list_free(list);
}

// Methods as stored lists: read from storage (the sample), written from a
// loaded record, made and replaced from a list, and stored whole, so the
// long description and kind come back while the record holds their first
// 40 bytes and first letter.
class StoredMethodTest : public MethodTest {
protected:
    void TearDown() override {
        for (i32 id : lists_) list_free(id);
        MethodTest::TearDown();
    }
    i32 new_list() {
        lists_.push_back(list_new());
        return lists_.back();
    }
    static std::string xml(i32 list) { return list_to_xml(list); }
    // What a caller changing a record's description does.
    static void set_description_of(MethodRecord* r, const std::string& d) {
        std::memcpy(r->description_text, d.data(), d.size());
        r->description = {40, (i16)d.size(), r->description_text};
    }
    // A stored list of the form the editor writes.
    i32 method_list(const std::string& name, const std::string& desc, const std::string& kind,
                    const std::vector<std::string>& lines) {
        const i32 l = new_list(), code = new_list(), stmt = new_list();
        list_add_text(stmt, "", "method " + name + " \"\" X;");
        for (size_t i = 0; i < lines.size(); ++i) list_add_text(stmt, std::to_string(i + 1), lines[i]);
        list_add_text(stmt, "", "endmethod;");
        list_add_list(code, "STMTTEXT", stmt);
        list_add_number(code, "BUFLEN", 1);
        list_add_list(l, "CODESEGMENT", code);
        if (!name.empty()) list_add_text(l, "NAME", name);
        list_add_text(l, "VERSION", "V9      ");
        list_add_text(l, "DESC", desc);
        list_add_text(l, "KIND", kind);
        // The sublists now belong to l.
        lists_.resize(lists_.size() - 2);
        return l;
    }
    std::vector<i32> lists_;
};

const char kBondPriceList[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
    "<L xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:noNamespaceSchemaLocation=\"vlist.xsd\">\n"
    "  <L n=\"CODESEGMENT\">\n"
    "    <L n=\"STMTTEXT\">\n"
    "      <S><![CDATA[method BONDPRICE \"Price of a fixed-rate bond\" PRICE;]]></S>\n"
    "      <S n=\"1\"><![CDATA[* Discounted coupons and notional]]></S>\n"
    "      <S n=\"2\"><![CDATA[PRICE = NOTIONAL * (1 + COUPON)]]></S>\n"
    "      <S n=\"3\"><![CDATA[      / (1 + RATE);]]></S>\n"
    "      <S><![CDATA[endmethod;]]></S>\n"
    "    </L>\n"
    "    <N n=\"BUFLEN\">150</N>\n"
    "  </L>\n"
    "  <S n=\"NAME\"><![CDATA[BONDPRICE]]></S>\n"
    "  <S n=\"VERSION\"><![CDATA[V9      ]]></S>\n"
    "  <S n=\"DESC\"><![CDATA[Price of a fixed-rate bond]]></S>\n"
    "  <S n=\"KIND\"><![CDATA[P]]></S>\n"
    "</L>\n";

TEST_F(StoredMethodTest, ReadWrittenMadeAndStoredWhole) {
    // From storage, not loaded: the sample as a stored list.
    RskMethodEntry* e = entry("BONDPRICE");
    const i32 stored = new_list();
    list_add_text(stored, "OLD", "replaced");
    ASSERT_EQ(R(rssofil)(c_, e, stored), 0);
    EXPECT_EQ(xml(stored), kBondPriceList);
    EXPECT_EQ(e->record, nullptr) << "read, not loaded";
    // From the loaded record: the same list.
    const i32 loaded = new_list();
    ASSERT_EQ(R(rsstrng)(c_, record("BONDPRICE"), list_handle(loaded), nullptr, 0, 0), 0);
    EXPECT_EQ(xml(loaded), kBondPriceList);
    // Replaced from a list: the record in place, with the first 40 bytes of
    // DESC and the first letter of KIND; stored whole.
    MethodRecord* r = e->record;
    const std::string desc = "A description of a hundred characters " + std::string(62, 'd');
    const i32 changed = method_list("bondprice", desc, "Price of bonds, long form", {"PRICE = 2;", "", "X = PRICE;"});
    void* out = nullptr;
    ASSERT_EQ(R(rsstrns)(c_, list_handle(changed), nullptr, 0, 0, &out, 0), 0);
    EXPECT_EQ(out, e);
    EXPECT_EQ(e->record, r);
    EXPECT_EQ(lines(r), (std::vector<std::string>{"PRICE = 2;", "", "X = PRICE;"}));
    EXPECT_EQ(ri::text(r->description), desc.substr(0, 40));
    EXPECT_EQ(r->kind, 'P');
    ASSERT_EQ(R(rssofis)(c_, e, changed), 0);
    const i32 back = new_list();
    ASSERT_EQ(R(rsstrng)(c_, r, list_handle(back), nullptr, 0, 0), 0);
    EXPECT_EQ(list_find(back, "DESC")->text, desc);
    EXPECT_EQ(list_find(back, "KIND")->text, "Price of bonds, long form");
    EXPECT_EQ(list_find(back, "NAME")->text, "BONDPRICE");
    // Once the record says otherwise, its own texts.
    set_description_of(r, "Changed elsewhere");
    r->kind = 'T';
    ASSERT_EQ(R(rsstrng)(c_, r, list_handle(back), nullptr, 0, 0), 0);
    EXPECT_EQ(list_find(back, "DESC")->text, "Changed elsewhere");
    EXPECT_EQ(list_find(back, "KIND")->text, "T");
    EXPECT_NE(xml(back).find("method BONDPRICE \"Changed elsewhere\" TRANS;"), std::string::npos);

    // A new method from a list: filed last, loaded; before it is stored
    // there is nothing to read from storage, after it its list.
    const size_t count = (size_t)c_->current_env->methods.count;
    const i32 fresh = method_list("FRESH  ", "New", "i", {"A = 1;"});
    ASSERT_EQ(R(rsstrns)(c_, list_handle(fresh), nullptr, 0, 0, &out, 0), 0);
    auto* fe = static_cast<RskMethodEntry*>(out);
    EXPECT_EQ(ri::items(c_->current_env->methods).back(), fe);
    EXPECT_EQ(ri::text(fe->name), "FRESH");
    EXPECT_EQ((size_t)c_->current_env->methods.count, count + 1);
    EXPECT_EQ(lines(fe->record), (std::vector<std::string>{"A = 1;"}));
    EXPECT_EQ(fe->record->kind, 'i');
    const i32 read = new_list();
    EXPECT_EQ(R(rssofil)(c_, fe, read), 2);
    ASSERT_EQ(R(rssofis)(c_, fe, fresh), 0);
    ASSERT_EQ(R(rssofil)(c_, fe, read), 0);
    EXPECT_EQ(xml(read), xml(fresh));
    // The stored list goes with its method.
    auto before = held();
    const size_t open = open_lists();
    EXPECT_EQ(R(rsktrnf)(c_, fe->record), 0);
    EXPECT_LT(held().first, before.first);
    EXPECT_EQ(open_lists(), open - 3) << "the list, its CODESEGMENT and its STMTTEXT";
}

TEST_F(StoredMethodTest, RefusalsChangeNothing) {
    MethodRecord* r = record("BONDPRICE");
    const std::vector<std::string> old = lines(r);
    const std::string long_line(RSK_LINE_MAX + 1, 'x');
    const i32 nameless = method_list("", "D", "P", {"A = 1;"});
    const i32 blank = method_list("   ", "D", "P", {"A = 1;"});
    const i32 too_long = method_list(std::string(33, 'N'), "D", "P", {"A = 1;"});
    const i32 long_lines = method_list("BONDPRICE", "D", "P", {"A = 1;", long_line});
    const i32 good = method_list("BONDPRICE", "D", "P", {"A = 1;"});
    void* out = reinterpret_cast<void*>(0x77);
    struct Case {
        const char* what;
        std::function<i32()> call;
        i32 want;
    } cases[] = {
        {"no NAME", [&] { return R(rsstrns)(c_, list_handle(nameless), nullptr, 0, 0, &out, 0); }, 1},
        {"a blank NAME", [&] { return R(rsstrns)(c_, list_handle(blank), nullptr, 0, 0, &out, 0); }, 1},
        {"33 bytes", [&] { return R(rsstrns)(c_, list_handle(too_long), nullptr, 0, 0, &out, 0); }, 1},
        {"a line too long", [&] { return R(rsstrns)(c_, list_handle(long_lines), nullptr, 0, 0, &out, 0); }, 4},
        {"no list", [&] { return R(rsstrns)(c_, nullptr, nullptr, 0, 0, &out, 0); }, 1},
        {"no out word", [&] { return R(rsstrns)(c_, list_handle(good), nullptr, 0, 0, nullptr, 0); }, 1},
        {"no record", [&] { return R(rsstrng)(c_, entry("BONDPRICE"), list_handle(good), nullptr, 0, 0); }, 1},
        {"no list to fill", [&] { return R(rsstrng)(c_, r, nullptr, nullptr, 0, 0); }, 1},
        {"no entry", [&] { return R(rssofil)(c_, r, good); }, 1},
        {"no list id", [&] { return R(rssofil)(c_, entry("BONDPRICE"), 0); }, 1},
        {"store: no such list", [&] { return R(rssofis)(c_, entry("BONDPRICE"), 999999); }, 2},
        {"store: no entry", [&] { return R(rssofis)(c_, r, good); }, 1},
    };
    auto base = held();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(k.call(), k.want);
        EXPECT_EQ(held(), base);
        EXPECT_EQ(out, reinterpret_cast<void*>(0x77));
        EXPECT_EQ(lines(r), old);
    }
    // A list that cannot take an item is left empty.
    const i32 target = new_list();
    list_add_text(target, "OLD", "x");
    h().fail_routine(232, 76, 5);
    EXPECT_EQ(R(rsstrng)(c_, r, list_handle(target), nullptr, 0, 0), 5);
    EXPECT_EQ(R(rssofil)(c_, entry("BONDCASHFLOWS"), target), 5);
    h().clear_routine_failures();
    EXPECT_EQ(list_size(target), 0);
    // No memory at any step of a replacement: 3 and the record as it was.
    for (long n = 1;; ++n) {
        h().fail_allocation(n);
        const i32 rc = R(rsstrns)(c_, list_handle(good), nullptr, 0, 0, &out, 0);
        h().fail_allocation(0);
        if (rc == 0) break;
        EXPECT_EQ(rc, 3);
        EXPECT_EQ(lines(r), old);
        EXPECT_EQ(held(), base);
        ASSERT_LT(n, 10);
    }
    EXPECT_EQ(lines(r), (std::vector<std::string>{"A = 1;"}));
}

// With a catalog for the default environment (RSKPROD.PRODUCTION) when the
// RSKCON is made, a stored method is its member NAME.RISK24: a fresh RSKCON
// reads it back, as a list and as the record.
TEST_F(StoredMethodTest, MethodsStoredInTheDefaultEnvironmentsCatalog) {
    namespace fs = std::filesystem;
    char tmpl[] = "/tmp/kor-engine-XXXXXX";
    ASSERT_TRUE(::mkdtemp(tmpl));
    const fs::path root = tmpl;
    ::setenv("KOR_LIBRARIES", root.c_str(), 1);
    struct Cleanup {
        fs::path root;
        ~Cleanup() {
            ::unsetenv("KOR_LIBRARIES");
            std::error_code ec;
            fs::remove_all(root, ec);
        }
    } cleanup{root};
    const MemberName member{"RSKPROD", "PRODUCTION", "BONDPRICE", "RISK24"};
    fs::create_directories(catalog_path(member));
    RSKCON* built_in = c_;  // made before the catalog was there
    RSKCON* c = nullptr;
    ASSERT_EQ(R(rskinit)((void**)&c, RSKINIT_SAMPLE, 0, 0), 0);
    const std::string desc(100, 'd');
    const i32 list = method_list("BONDPRICE", desc, "Price, stored", {"PRICE = 3;"});
    void* out = nullptr;
    rsk_varstring bp = vs("BONDPRICE");
    ASSERT_EQ(R(rsstrns)(c, list_handle(list), nullptr, 0, 0, &out, 0), 0);
    ASSERT_EQ(R(rssofis)(c, out, list), 0);
    std::string bytes, error;
    ASSERT_TRUE(read_member(member, &bytes, &error)) << error;
    EXPECT_EQ(bytes.substr(0, 41), std::string(40, 'd') + "\n") << "the description line: 40 bytes of DESC";
    EXPECT_EQ(bytes.substr(41), xml(list));
    // The built-in store is not the catalog.
    const i32 sample = new_list();
    ASSERT_EQ(R(rssofil)(built_in, R(rsktrn)(built_in, &bp), sample), 0);
    EXPECT_EQ(xml(sample), kBondPriceList);
    // A fresh RSKCON reads the member, as a list and as the record.
    RSKCON* fresh = nullptr;
    ASSERT_EQ(R(rskinit)((void**)&fresh, RSKINIT_SAMPLE, 0, 0), 0);
    const i32 read = new_list();
    ASSERT_EQ(R(rssofil)(fresh, R(rsktrn)(fresh, &bp), read), 0);
    EXPECT_EQ(xml(read), xml(list));
    auto* rec = static_cast<MethodRecord*>(R(rssofiq)(fresh, R(rsktrn)(fresh, &bp), 4));
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(lines(rec), (std::vector<std::string>{"PRICE = 3;"}));
    EXPECT_EQ(ri::text(rec->description), desc.substr(0, 40));
    const i32 again = new_list();
    ASSERT_EQ(R(rsstrng)(fresh, rec, list_handle(again), nullptr, 0, 0), 0);
    EXPECT_EQ(list_find(again, "DESC")->text, desc) << "the long forms of the member read";
    // A member that is no list cannot be read; a read-only catalog cannot be
    // written, and what was stored stays.
    ASSERT_TRUE(write_member({"RSKPROD", "PRODUCTION", "DRAFT", "RISK24"}, "no list", &error));
    rsk_varstring draft = vs("DRAFT");
    EXPECT_EQ(R(rssofil)(fresh, R(rsktrn)(fresh, &draft), read), 3);
    EXPECT_EQ(R(rssofiq)(fresh, R(rsktrn)(fresh, &draft), 4), nullptr);
    ASSERT_TRUE(set_catalog_read_only(member, true));
    const i32 other = method_list("BONDPRICE", "Other", "P", {"PRICE = 4;"});
    ASSERT_EQ(R(rsstrns)(c, list_handle(other), nullptr, 0, 0, &out, 0), 0);
    EXPECT_EQ(R(rssofis)(c, out, other), 3);
    std::string now;
    ASSERT_TRUE(read_member(member, &now, &error));
    EXPECT_EQ(now, bytes);
    EXPECT_TRUE(temporary_files(member).empty());
    const i32 kept = new_list();
    ASSERT_EQ(R(rsstrng)(c, ((RskMethodEntry*)out)->record, list_handle(kept), nullptr, 0, 0), 0);
    EXPECT_EQ(list_find(kept, "DESC")->text, "Other") << "the record's own, the stored DESC no longer holds";
    set_catalog_read_only(member, false);
    EXPECT_EQ(open_catalogs(), 0u);
    EXPECT_EQ(open_members(), 0u);
    EXPECT_EQ(R(rskterm)(c), 0);
    EXPECT_EQ(R(rskterm)(fresh), 0);
}

TEST_F(MethodTest, EnvironmentsByName) {
    struct Case {
        const char* name;
        i32 want;
    } cases[] = {{"PRODUCTION", 0}, {"production", 0}, {"Stress", 0}, {"BASE  ", 0},
                 {"NOSUCH", 1},     {"", 1},           {"PROD", 1}};
    for (const Case& k : cases) {
        rsk_varstring v = vs(k.name);
        EXPECT_EQ(R(rssenvl)(c_, &v, 0, 0, 0, 0, 0, 0, 0, 0, 2), k.want) << k.name;
    }
    EXPECT_EQ(R(rssenvl)(c_, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 2), 1);
}

TEST_F(MethodTest, MethodRoutinesToldToFail) {
    auto base = held();
    rsk_varstring name = vs("BONDPRICE"), fresh = vs("FRESH"), env = vs("BASE");
    RskParserContext ctx{c_, nullptr};
    struct Case {
        int vector, slot;
        std::function<i32()> call;
        i32 want;
    } cases[] = {
        {381, 201, [&] { return R(rsktrn)(c_, &name) != nullptr; }, 0},
        {381, 204, [&] { void* e = nullptr; return R(rsktrnd)(c_, &e, &fresh, nullptr, 'P', 0); }, 77},
        {381, 210, [&] { return R(rskitrn)(&ctx); }, 77},
        {381, 211, [&] { return R(rskptrn)(&ctx, "A = 1;", 'P', 1); }, 77},
        {381, 212, [&] { return R(rskctrn)(&ctx); }, 77},
        {383, 22, [&] { return R(rssenvl)(c_, &env, 0, 0, 0, 0, 0, 0, 0, 0, 2); }, 77},
        {383, 56, [&] { return R(rssofiq)(c_, ri::items(c_->current_env->methods)[0], 4) != nullptr; }, 0},
        {383, 60, [&] { char t[8]; return R(rsstrnt)(c_, 1, t, 8); }, 77},
        {383, 61, [&] { return R(rsstrng)(c_, nullptr, nullptr, nullptr, 0, 0); }, 77},
        {383, 62, [&] { return R(rssofil)(c_, ri::items(c_->current_env->methods)[0], 0); }, 77},
        {383, 63, [&] { void* m = nullptr; return R(rsstrns)(c_, nullptr, nullptr, 0, 0, &m, 0); }, 77},
        {383, 64, [&] { return R(rsstrna)(&ctx, nullptr, 0, 0, nullptr); }, 77},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.slot);
        h().fail_routine(k.vector, k.slot, 77);
        long calls = h().calls(k.vector, k.slot);
        EXPECT_EQ(k.call(), k.want);
        EXPECT_EQ(h().calls(k.vector, k.slot), calls + 1);
        h().clear_routine_failures();
        EXPECT_EQ(held(), base);
    }
    MethodRecord* r = record("BONDPRICE");
    h().fail_routine(381, 205, 77);
    EXPECT_EQ(R(rsktrnf)(c_, r), 77);
    h().clear_routine_failures();
    EXPECT_EQ(entry("BONDPRICE")->record, r) << "still there";
}

}  // namespace
