// rskinit and rskterm: the control block, the sample environment the engine
// starts with, and taking it all down again.
#include <new>

#include "engine.h"

namespace rsk {

namespace {

// The sample's instrument classes and catalog.
const char* const kBondVars[] = {"NOTIONAL", "MATDATE", "COUPON", nullptr};
// These name lists end with a null pointer. The defaults tables have no end mark, so the class
// table gives their counts.
const char* const kCallVars[] = {"NOTIONAL", "MATDATE", "COUPON", "CALLDATE", nullptr};
const char* const kEquityVars[] = {"PRICE", nullptr};
// Shared by BOND and CALLBOND.
const char* const kBondInputs[] = {"BONDCASHFLOWS", "BONDACCRUED", nullptr};
const ClassDefaultSpec kBondDefaults[] = {
    {"COUPON", RSK_DEFAULT_NUMERIC, 0.05, nullptr},
    {"CURRENCY", RSK_DEFAULT_CHARACTER, 0.0, "EUR"},
    {"DAYCOUNT", RSK_DEFAULT_CHARACTER, 0.0, "ACT/365"},
};

// FXFWD, a class of the stress environment: one variable, one input action
// and no price action, character defaults only, no valuation, an alias with
// the top bit set.
const char* const kFxVars[] = {"NOTIONAL", nullptr};
const char* const kFxInputs[] = {"FXLEGS", nullptr};
const ClassDefaultSpec kFxDefaults[] = {
    {"CURRENCY", RSK_DEFAULT_CHARACTER, 0.0, "USD"},
    {"SETTLE", RSK_DEFAULT_CHARACTER, 0.0, "T+2"},
};

// The environment FXFWD belongs to (made by build_environments).
RskEnvironment* stress_environment(RSKCON* con) {
    // Gives null when the engine has no state or no environment of that name.
    EngineState* st = state(con);
    for (RskEnvironment* e = st ? st->envs : nullptr; e; e = e->next_env)
        if (same_name(e->name, bounded_length(e->name, e->name_length, RSK_ENV_NAME_MAX), "STRESS", 6))
            return e;
    return nullptr;
}

// The catalog's variables.  Their classes and flags put each into the
// method editor's groups: every one but CALLDATE (class 999) into P;
// NOTIONAL (class 3) and MATDATE (input flag) into I; PRICE, COUPON and
// RATE into T; COUPON and RATE into J.  Type codes: rsstrnt.
struct CatalogVariableSpec {
    const char* name;
    const char* label;
    i32 var_class;
    u8 flags;
    i32 type_code;
};
const CatalogVariableSpec kCatalogVars[] = {
    {"PRICE", "Price", 2, 0, 5},
    {"NOTIONAL", "Notional amount", 3, 0, 5},
    {"MATDATE", "Maturity date", 1, RSK_VARFLAG_INPUT, 3},
    {"COUPON", "Coupon rate", 5, 0, 4},
    {"CALLDATE", "Call date", RSK_VARCLASS_NONE, RSK_VARFLAG_INPUT, 3},
    {"CURRENCY", "Currency", 1, 0, 2},
    {"RATE", "Discount rate", 8, 0, 4},
};
const char* const kCatalogSources[] = {"POSITIONS", "TRADES", "LIMITS", nullptr};

// Fills the empty catalog that build_environments made, so it must run after it. On failure only
// the item not yet chained is freed here; what is already in a chain is left for destroy.
bool build_catalog(RSKCON* con) {
    vm_handler* h = con->memory;
    RskCatalog* cat = con->current_env;
    for (const CatalogVariableSpec& s : kCatalogVars) {
        RskCatalogVariable* v = new_catalog_variable(h, s.name, s.label, s.var_class, s.flags, s.type_code);
        if (!v) return false;
        // Once appended, the variable belongs to the chain and must not be freed on its own.
        if (!chain_append(h, &cat->variables, v)) {
            free_catalog_variable(h, v);
            return false;
        }
    }
    for (const char* const* v = kCatalogSources; *v; ++v) {
        RskCatalogItem* it = new_catalog_item(h, *v, -1);
        if (!it) return false;
        if (!chain_append(h, &cat->data_sources, it)) {
            // The name is held apart from the item's record and has to go before it.
            free_vs(h, &it->name);
            free_record(h, it);
            return false;
        }
    }
    // Built on each call because the rows hold environment pointers of this control block. The
    // number after a defaults table is how many entries the class takes: BOND takes all 3, while
    // CALLBOND passes 1 with the same table and so gets COUPON alone.
    const ClassSpec classes[] = {
        {"BOND", "Fixed-rate bonds", nullptr, con->base_env, RSK_INHERIT_BASE, kBondVars,
         kBondInputs, "BONDPRICE", kBondDefaults, 3, 1, 0, 0, "BOND"},
        {"CALLBOND", "Callable bonds", "BOND", con->default_env, RSK_INHERIT_OWN, kCallVars,
         kBondInputs, "CALLPRICE", kBondDefaults, 1, 1, 1, 7, "CALLBOND"},
        {"EQUITY", "Listed equities", nullptr, nullptr, RSK_INHERIT_NONE, kEquityVars, nullptr,
         nullptr, nullptr, 0, 0, 0, 0, nullptr},
        {"FXFWD", "FX forwards", nullptr, stress_environment(con), RSK_INHERIT_OWN, kFxVars,
         kFxInputs, nullptr, kFxDefaults, 2, 0, 0, 0x80000000u, "FXFWD"},
    };
    for (const ClassSpec& s : classes) {
        RskClass* c = new_class(h, s);
        if (!c) return false;
        if (!chain_append(h, &cat->classes, c)) {
            free_class(h, c);
            return false;
        }
        // EQUITY has no entry name and gets no entry; the others are stored under the environment
        // of their own row.
        if (s.entry_name) store_entry(con, s.env, s.entry_name, "RISK1   ");
    }
    return build_sample_methods(con);
}

// The numbers after the texts are byte lengths and must change with them: "Base risk environment"
// is 21. A failure frees nothing here, since destroy walks the engine's environment chain.
bool build_environments(RSKCON* con) {
    con->base_env = new_environment(con, "BASE", 4, "RSKLIB", "/risk/environments/base",
                                    "Base risk environment", 21);
    con->default_env = new_environment(con, "PRODUCTION", 10, "RSKPROD",
                                       "/risk/environments/production",
                                       "Production risk environment", 27);
    // The second named one keeps NUL-terminated texts (negative lengths).
    RskEnvironment* stress = new_environment(con, "STRESS", -1, "RSKSTR",
                                             "/risk/environments/stress",
                                             "Stress scenarios", -1);
    if (!con->base_env || !con->default_env || !stress) return false;
    // Left empty here; under RSKINIT_EMPTY it stays that way.
    con->current_env = new_record<RskCatalog>(con->memory);
    return con->current_env != nullptr;
}

// Also takes down a control block that rskinit built only in part, hence the tests for null.
// Containers and methods go while the catalog and the engine state still exist, and con goes last
// because the others are reached through it.
void destroy(RSKCON* con) {
    vm_handler* h = con->memory;
    EngineState* st = state(con);
    free_containers(con);
    free_methods(con);
    free_catalog(h, con->current_env);
    con->current_env = nullptr;
    for (RskEnvironment* e = st ? st->envs : nullptr; e;) {
        // Read before the record holding it is freed.
        RskEnvironment* next = e->next_env;
        free_record(h, e);
        e = next;
    }
    if (con->hash_memory) con->hash_memory->destroy(con->hash_memory);
    // Only after the loop above, as the head of the environment chain lives in this object.
    delete st;
    free_record(h, con);
}

}  // namespace

namespace routines {

// Answers 0 with the new control block in out, 1 for a null out, and 2 when the global block is
// not ready or something cannot be made. RSKINIT_NO_ENVIRONMENTS also leaves out the catalog and
// containers; RSKINIT_EMPTY keeps the three environments and an empty catalog.
i32 rskinit(void** out, u32 a, u32 b, u32 c) {
    RSK_ENTER(381, 2);
    if (!out) return 1;
    if (!g_gcb || !g_gcb->memory || !g_gcb->kernel) return 2;
    vm_handler* h = g_gcb->memory;
    auto* con = new_record<RSKCON>(h);
    if (!con) return 2;
    // The non-throwing form gives null, so the control block can be freed and 2 answered.
    auto* st = new (std::nothrow) EngineState;
    if (!st) {
        free_record(h, con);
        return 2;
    }
    // Set before anything is built, because the builders and destroy get at the engine state
    // through con.
    con->engine = st;
    con->message_alias = &st->alias;
    con->memory = h;
    QJPoolAttr attr = {0, 0, 0};
    QJHandle* k = g_gcb->kernel;
    con->hash_memory = k->pool_create(k, &attr, 0, "RISK ENGINE HASH MEMORY");
    // From here each step runs only while ok holds, and one call to destroy undoes whatever was
    // made.
    bool ok = con->hash_memory != nullptr;
    if (ok && !(a & RSKINIT_NO_ENVIRONMENTS)) {
        ok = build_environments(con);
        if (ok && !(a & RSKINIT_EMPTY)) ok = build_catalog(con) && build_sample_containers(con);
    }
    if (!ok) {
        destroy(con);
        return 2;
    }
    // Tries to open the default environment's catalog. Without environments there is none to open,
    // and stored lists stay in the engine's own store.
    choose_method_store(con);
    *out = con;
    return 0;
}

i32 rskterm(void* rskcon) {
    RSK_ENTER(381, 10);
    auto* con = static_cast<RSKCON*>(rskcon);
    EngineState* st = state(con);
    // The magic is compared with that of a fresh EngineState, so its value is written in one place
    // only.
    if (!st || st->magic != EngineState{}.magic) return 1;
    destroy(con);
    return 0;
}

}  // namespace routines

}  // namespace rsk
