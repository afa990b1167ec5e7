// Instrument types and instrument data sources through vector 382, over the
// stand-in engine's sample catalog: classes BOND (base environment, three
// variables, a numeric and two character defaults, two input actions, a
// price action, cash flows), CALLBOND (under BOND, its own environment,
// both valuation bytes set), EQUITY (no environment) and FXFWD (the stress
// environment, character defaults only, the alias's top bit set); data sources
// POSITIONS, TRADES and LIMITS.
#include <functional>

#include "riskapi_fixture.h"

namespace risktest {
namespace {

bool contains(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

// Each member takes its type from the declaration of the API function it stands for, so a call
// through a slot is checked against the real signature. SetUp fills the struct by position, so the
// order here is part of the contract.
struct InstApi {
    decltype(&getInstrumentTypeCount) type_count;
    decltype(&getInstrumentTypeNames) type_names;
    decltype(&getInstrumentTypeAttributes) type_get;
    decltype(&deleteInstrumentType) type_delete;
    decltype(&getInstrumentTypeDefaults) type_defaults;
    decltype(&setInstrumentTypeAttributes) type_set;
    decltype(&getInstrumentDataCount) ds_count;
    decltype(&getInstrumentDataNames) ds_names;
};

// Copies the texts out, so the result outlives the engine's array. A count of 0 or below gives an
// empty list without reading v, which lets a null array with count 0 pass through.
std::vector<std::string> strs(varstring** v, i32 n) {
    std::vector<std::string> out;
    for (i32 i = 0; i < n; ++i) out.push_back(str(v[i]));
    return out;
}

class InstTest : public RiskApiTest {
protected:
    void SetUp() override {
        RiskApiTest::SetUp();
        // The initialisers go by position and must follow the member order of InstApi. Two members
        // with the same signature could be swapped without a compile error, and the tests would
        // then call the wrong routine.
        inst_ = {slot<decltype(inst_.type_count)>(6),   slot<decltype(inst_.type_names)>(7),
                 slot<decltype(inst_.type_get)>(8),     slot<decltype(inst_.type_delete)>(9),
                 slot<decltype(inst_.type_defaults)>(10), slot<decltype(inst_.type_set)>(11),
                 slot<decltype(inst_.ds_count)>(38),    slot<decltype(inst_.ds_names)>(39)};
    }

    // A definition as the instrument-types component fills one.
    InstrumentTypeInfo record(const std::string& name) {
        InstrumentTypeInfo rec;
        // All pointers start null and all counts 0, so a test fills only the fields it is about
        // and the rest read as absent.
        std::memset(&rec, 0, sizeof rec);
        rec.name = vs(name);
        return rec;
    }
    // The record wants an array of pointers to doubles, so two stores are needed: numbers_ keeps
    // the values and values_ the pointers to them. The count comes from names, so values must be
    // at least as long.
    void numeric_defaults(InstrumentTypeInfo& rec, const std::vector<std::string>& names,
                          const std::vector<double>& values) {
        rec.numeric_default_names = vs_array(names);
        numbers_.emplace_back(values);
        values_.emplace_back();
        // The pointers are taken from the copy kept in numbers_, not from the parameter, whose
        // temporary is gone once the call returns. For {0.0125, 0.03} the record gets two pointers
        // into that copy.
        for (double& d : numbers_.back()) values_.back().push_back(&d);
        rec.numeric_default_values = values_.back().data();
        rec.numeric_default_count = (i32)names.size();
    }
    // Names and values pair up by index and the count is that of names, so both lists must have
    // the same length.
    void character_defaults(InstrumentTypeInfo& rec, const std::vector<std::string>& names,
                            const std::vector<std::string>& values) {
        rec.character_default_names = vs_array(names);
        rec.character_default_values = vs_array(values);
        rec.character_default_count = (i32)names.size();
    }
    // The range 0 to -1 asks for the whole list. With n starting at -1, a failed call that sets
    // nothing yields an empty list. The names are copied before give_back, because the array
    // belongs to the return.
    std::vector<std::string> class_names() {
        varstring** names = nullptr;
        i32 n = -1;
        RiskApiReturn* r = inst_.type_names(handle_, 0, -1, &names, &n);
        EXPECT_EQ(r->status, 0u) << message(r);
        std::vector<std::string> out = strs(names, n);
        give_back(r);
        return out;
    }
    // Walks the engine's own class list in the current environment and hands out the live object,
    // so tests can read fields the API does not report, or change them. The match is exact in
    // case, unlike the API's lookup. Null means no such class.
    RskClass* engine_class(const std::string& name) {
        for (RskChainNode* n = con()->current_env->classes.first; n; n = n->next) {
            auto* c = static_cast<RskClass*>(n->item);
            // The text is taken by its length, since an engine name need not be NUL-terminated.
            std::string cn(c->name.text, (size_t)c->name.length);
            if (cn == name) return c;
        }
        return nullptr;
    }

    InstApi inst_{};
    // Deques, because adding at the end leaves existing elements where they are: the pointers in
    // records filled earlier in the same test stay valid until the fixture goes.
    std::deque<std::vector<double>> numbers_;
    std::deque<std::vector<double*>> values_;
};

TEST_F(InstTest, CountsAndNamesInListOrder) {
    i32 n = -1;
    EXPECT_EQ(status_of(inst_.type_count(handle_, &n)), 0u);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(class_names(), (std::vector<std::string>{"BOND", "CALLBOND", "EQUITY", "FXFWD"}));
    varstring** names = nullptr;
    // The first index counts from 0 and the end is exclusive: 1 to 2 gives the entry at index 1
    // alone, CALLBOND.
    RiskApiReturn* r = inst_.type_names(handle_, 1, 2, &names, &n);
    EXPECT_EQ(strs(names, n), (std::vector<std::string>{"CALLBOND"}));
    give_back(r);

    EXPECT_EQ(status_of(inst_.ds_count(handle_, &n)), 0u);
    EXPECT_EQ(n, 3);
    r = inst_.ds_names(handle_, 0, -1, &names, &n);
    EXPECT_EQ(strs(names, n), (std::vector<std::string>{"POSITIONS", "TRADES", "LIMITS"}));
    give_back(r);

    // Refusals name the routine; the data-source count names itself so.
    EXPECT_EQ(status_of(inst_.ds_count(handle_, nullptr)), 1u);
    EXPECT_EQ(journalled().back(), "823fc001/4,2,getInstrumentDataSourceCount");
    // Both output words are required. This call leaves out the array and the next one the count,
    // and either is refused under the routine's own name.
    EXPECT_EQ(status_of(inst_.ds_names(handle_, 0, -1, nullptr, &n)), 1u);
    EXPECT_EQ(journalled().back(), "823fc001/4,2,getInstrumentDataNames");
    EXPECT_EQ(status_of(inst_.type_names(handle_, 0, -1, &names, nullptr)), 1u);
    EXPECT_EQ(journalled().back(), "823fc001/4,2,getInstrumentTypeNames");
}

class NoCatalogTest : public InstTest {
protected:
    // Set in the constructor because the test framework runs it before SetUp; a value set after
    // the base SetUp would come too late for the engine's start.
    NoCatalogTest() { engine_build_ = RSKINIT_NO_ENVIRONMENTS; }
};

TEST_F(NoCatalogTest, NoCatalogHoldsNothing) {
    i32 n = -1;
    EXPECT_EQ(status_of(inst_.type_count(handle_, &n)), 0u);
    EXPECT_EQ(n, 0);
    // The pointer starts as a non-null dummy, so finding null afterwards proves that the routine
    // wrote it even though there was nothing to list.
    varstring** names = reinterpret_cast<varstring**>(0x1);
    EXPECT_EQ(status_of(inst_.ds_names(handle_, 0, -1, &names, &n)), 0u);
    EXPECT_EQ(names, nullptr);
    EXPECT_EQ(n, 0);
    InstrumentTypeInfo rec = record("NEW");
    EXPECT_EQ(status_of(inst_.type_set(handle_, &rec)), 1u);
    // Without a catalog a definition is refused with the class name as the insert, under the same
    // message as a class whose variable or action the engine turns down.
    EXPECT_EQ(journalled().back(), "823fc01c/4,NEW");
}

TEST_F(InstTest, ClassAttributes) {
    InstrumentTypeInfo* info = nullptr;
    // The lower-case name finds BOND: the API's lookup ignores case.
    RiskApiReturn* r = inst_.type_get(handle_, vs("bond"), &info);
    ASSERT_EQ(r->status, 0u) << message(r);
    RskClass* bond = engine_class("BOND");
    // The name points into the engine's class and is no copy, so it is good only as long as that
    // class exists.
    EXPECT_EQ((void*)info->name, (void*)&bond->name);
    EXPECT_EQ(str(info->description), "Fixed-rate bonds");
    EXPECT_EQ(str(info->price_action), "BONDPRICE");
    EXPECT_EQ(info->inheritance, RSK_INHERIT_BASE);
    EXPECT_EQ(str(info->env_name), "PRODUCTION");  // the base, reported as the default
    EXPECT_EQ(strs(info->variables, info->variable_count),
              (std::vector<std::string>{"NOTIONAL", "MATDATE", "COUPON"}));
    ASSERT_EQ(info->input_action_count, 2);
    // The two entries lie a fixed 156 bytes apart, so the pointers lead to names inside
    // neighbouring action entries and not to separately made strings.
    EXPECT_EQ((u8*)info->input_actions[1] - (u8*)info->input_actions[0], 156);
    EXPECT_EQ(str(info->input_actions[1]), "BONDACCRUED");
    // Numeric and character defaults are reported as two separate lists, each with its own count.
    // For BOND that makes one numeric default here and two character ones below.
    EXPECT_EQ(strs(info->numeric_default_names, info->numeric_default_count),
              (std::vector<std::string>{"COUPON"}));
    EXPECT_EQ(*info->numeric_default_values[0], 0.05);
    EXPECT_EQ(strs(info->character_default_names, info->character_default_count),
              (std::vector<std::string>{"CURRENCY", "DAYCOUNT"}));
    EXPECT_EQ(strs(info->character_default_values, 2),
              (std::vector<std::string>{"EUR", "ACT/365"}));
    EXPECT_EQ(info->valuation, VALUATION_CASHFLOWS);
    give_back(r);

    // Both valuation bytes set: quadratic.
    r = inst_.type_get(handle_, vs("CALLBOND"), &info);
    EXPECT_EQ(str(info->super), "BOND");
    EXPECT_EQ(info->valuation, VALUATION_QUADRATIC);
    EXPECT_EQ(info->alias, 7u);
    give_back(r);

    // No environment: the four environment fields stay 0.
    r = inst_.type_get(handle_, vs("EQUITY"), &info);
    ASSERT_EQ(r->status, 0u);
    EXPECT_EQ(info->env_name, nullptr);
    EXPECT_EQ(info->env_path, nullptr);
    EXPECT_EQ(info->env_description, nullptr);
    EXPECT_EQ(info->env_library, nullptr);
    EXPECT_EQ(info->valuation, VALUATION_NONE);
    EXPECT_EQ(info->input_actions, nullptr);
    EXPECT_EQ(info->numeric_default_count + info->character_default_count, 0);
    give_back(r);

    // The insert is the name by its length: the text need not end there.
    info = reinterpret_cast<InstrumentTypeInfo*>(0x1);
    // The text has nine characters but the length is cut to 6, so both the lookup and the journal
    // insert must use NOSUCH. The dummy in info shows that a failed lookup sets the output to
    // null.
    varstring* unknown = vs("NOSUCHXYZ");
    unknown->length = 6;
    r = inst_.type_get(handle_, unknown, &info);
    EXPECT_EQ(r->status, 1u);
    EXPECT_EQ(info, nullptr);
    give_back(r);
    EXPECT_EQ(journalled().back(), "823fc01a/4,NOSUCH");
}

TEST_F(InstTest, ArraysStayWithinWhatTheClassHolds) {
    // Counts that claim more than the class has room for or holds, and a
    // count smaller than its list.
    RskClass* bond = engine_class("BOND");
    // These change the engine's live objects. The report takes the smaller of the count and what
    // is really there: 12 actions come back as the class maximum, and a variable count of 2 over a
    // list of three gives the first two.
    bond->input_action_count = 12;
    bond->variable_count = 2;
    RskClass* call = engine_class("CALLBOND");
    call->variable_count = 9;
    InstrumentTypeInfo* info = nullptr;
    RiskApiReturn* r = inst_.type_get(handle_, vs("BOND"), &info);
    ASSERT_EQ(r->status, 0u);
    EXPECT_EQ(info->input_action_count, RSK_CLASS_MAX_INPUT_ACTIONS);
    EXPECT_EQ(strs(info->variables, info->variable_count),
              (std::vector<std::string>{"NOTIONAL", "MATDATE"}));
    give_back(r);
    r = inst_.type_get(handle_, vs("CALLBOND"), &info);
    // The count claims 9 but the list holds four variables, so four are reported and nothing past
    // the end of the list is read.
    EXPECT_EQ(info->variable_count, 4);
    give_back(r);
    bond->input_action_count = 2;
    bond->variable_count = 3;
}

TEST_F(InstTest, NamesMustHaveALength) {
    // The three unusable names are a length of 0, a negative length over readable text, and no
    // name at all. The same refusal is expected for each, from each of the three routines.
    varstring* bad[] = {vs(""), vs("BOND"), nullptr};
    bad[1]->length = -3;
    struct Op {
        const char* routine;
        std::function<RiskApiReturn*(varstring*)> call;
    };
    InstrumentTypeInfo* info = nullptr;
    const Op ops[] = {
        {"getInstrumentTypeAttributes", [&](varstring* n) { return inst_.type_get(handle_, n, &info); }},
        {"deleteInstrumentType", [&](varstring* n) { return inst_.type_delete(handle_, n); }},
        {"setInstrumentTypeAttributes",
         [&](varstring* n) {
             InstrumentTypeInfo rec = record("X");
             // This routine takes the name from the record, so a valid record is built first and
             // only its name is replaced.
             rec.name = n;
             return inst_.type_set(handle_, &rec);
         }},
    };
    // Counts calls of the engine routine that starts a definition. The same number after the loop
    // shows that no refused name got as far as the engine.
    long defined = h().calls(381, 78);
    for (const Op& op : ops)
        for (varstring* name : bad) {
            // The length goes into the trace only when there is a name, since the list includes a
            // null one.
            SCOPED_TRACE(std::string(op.routine) + (name ? " " + std::to_string(name->length) : " null"));
            EXPECT_EQ(status_of(op.call(name)), 1u);
            EXPECT_EQ(journalled().back(), std::string("823fc001/4,2,") + op.routine);
        }
    EXPECT_EQ(h().calls(381, 78), defined);
    EXPECT_EQ(class_names().size(), 4u);
}

TEST_F(InstTest, DefiningAClassRoundTrips) {
    // Cleared first, so that the 1 checked after the definition can only come from it.
    con()->classes_changed = 0;
    InstrumentTypeInfo rec = record("FRN");
    rec.description = vs("Floating-rate notes");
    rec.super = vs("BOND");
    rec.price_action = vs("FRNPRICE");
    // The count below includes the empty entry: three go in, and NOTIONAL and COUPON come back.
    rec.variables = vs_array({"NOTIONAL", "", "COUPON"});  // an absent entry is passed over
    rec.variable_count = 3;
    rec.input_actions = vs_array({"FRNRESET", "FRNCASHFLOWS"});
    rec.input_action_count = 2;
    numeric_defaults(rec, {"SPREAD", "COUPON"}, {0.0125, 0.03});
    character_defaults(rec, {"CURRENCY"}, {"USD"});
    rec.valuation = VALUATION_QUADRATIC;
    rec.alias = 42;
    RiskApiReturn* r = inst_.type_set(handle_, &rec);
    ASSERT_EQ(r->status, 0u) << message(r);
    give_back(r);
    EXPECT_EQ(con()->classes_changed, 1);

    InstrumentTypeInfo* info = nullptr;
    r = inst_.type_get(handle_, vs("FRN"), &info);
    ASSERT_EQ(r->status, 0u);
    EXPECT_EQ(str(info->description), "Floating-rate notes");
    EXPECT_EQ(str(info->super), "BOND");
    EXPECT_EQ(str(info->price_action), "FRNPRICE");
    EXPECT_EQ(strs(info->variables, info->variable_count),
              (std::vector<std::string>{"NOTIONAL", "COUPON"}));
    EXPECT_EQ(strs(info->input_actions, info->input_action_count),
              (std::vector<std::string>{"FRNRESET", "FRNCASHFLOWS"}));
    // Numeric defaults go in as kind 1 and come back as numeric (kind 2);
    // character ones stay character.
    EXPECT_EQ(strs(info->numeric_default_names, info->numeric_default_count),
              (std::vector<std::string>{"SPREAD", "COUPON"}));
    EXPECT_EQ(*info->numeric_default_values[0], 0.0125);
    EXPECT_EQ(*info->numeric_default_values[1], 0.03);
    EXPECT_EQ(strs(info->character_default_names, info->character_default_count),
              (std::vector<std::string>{"CURRENCY"}));
    EXPECT_EQ(str(info->character_default_values[0]), "USD");
    EXPECT_EQ(info->valuation, VALUATION_QUADRATIC);
    EXPECT_EQ(info->alias, 42u);
    EXPECT_EQ(info->inheritance, RSK_INHERIT_OWN);
    EXPECT_EQ(str(info->env_name), "PRODUCTION");  // defined in the base environment
    give_back(r);
    RskClass* frn = engine_class("FRN");
    ASSERT_NE(frn, nullptr);
    // The record names no environment. The class is tied to the base one, which the attributes
    // report above as PRODUCTION.
    EXPECT_EQ(frn->env, con()->base_env);
    EXPECT_EQ(frn->initialised, 1);

    // Valuation: 1 cash flows only, any other value neither byte.
    const struct {
        u8 valuation;
        u8 cash_flows, quadratic;
    } cases[] = {{VALUATION_CASHFLOWS, 1, 0}, {3, 0, 0}, {VALUATION_NONE, 0, 0}};
    // The same class name is defined on each pass, so the bytes must be set afresh: the first pass
    // leaves cash_flows at 1, and the second, with the value 3, must bring it back to 0.
    for (auto& c : cases) {
        SCOPED_TRACE(c.valuation);
        InstrumentTypeInfo v = record("VALUED");
        v.valuation = c.valuation;
        ASSERT_EQ(status_of(inst_.type_set(handle_, &v)), 0u);
        RskClass* cls = engine_class("VALUED");
        ASSERT_NE(cls, nullptr);
        EXPECT_EQ(cls->cash_flows, c.cash_flows);
        EXPECT_EQ(cls->quadratic, c.quadratic);
    }
    // The four catalog classes plus FRN and VALUED make six, although VALUED was defined three
    // times.
    EXPECT_EQ(class_names().size(), 6u);  // a second definition replaces the first
}

TEST_F(InstTest, IncompleteDefinitionsAreRefusedBeforeAnythingIsMade) {
    long defined = h().calls(381, 78);
    std::vector<std::string> eleven;
    // The loop runs up to and including the maximum, which makes one action more than a class can
    // hold, ACT0 to ACT10.
    for (int i = 0; i <= RSK_CLASS_MAX_INPUT_ACTIONS; ++i) eleven.push_back("ACT" + std::to_string(i));
    struct Case {
        const char* what;
        // Each case damages one thing in an otherwise acceptable record, so the refusal can be put
        // down to that alone.
        std::function<void(InstrumentTypeInfo&)> spoil;
    };
    const Case cases[] = {
        {"eleven input actions",
         [&](InstrumentTypeInfo& r) {
             r.input_actions = vs_array(eleven);
             r.input_action_count = (i32)eleven.size();
         }},
        {"input action count without actions", [](InstrumentTypeInfo& r) { r.input_action_count = 1; }},
        {"variable count without variables", [](InstrumentTypeInfo& r) { r.variable_count = 2; }},
        {"numeric default without a name",
         [&](InstrumentTypeInfo& r) {
             numeric_defaults(r, {"SPREAD"}, {1.0});
             r.numeric_default_names[0] = nullptr;
         }},
        {"numeric default without a value",
         [&](InstrumentTypeInfo& r) {
             numeric_defaults(r, {"SPREAD"}, {1.0});
             r.numeric_default_values[0] = nullptr;
         }},
        {"numeric defaults without arrays", [](InstrumentTypeInfo& r) { r.numeric_default_count = 1; }},
        {"character default without a value",
         [&](InstrumentTypeInfo& r) { character_defaults(r, {"CURRENCY"}, {""}); }},
        {"character default without a name",
         [&](InstrumentTypeInfo& r) { character_defaults(r, {""}, {"EUR"}); }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        InstrumentTypeInfo rec = record("REFUSED");
        c.spoil(rec);
        EXPECT_EQ(status_of(inst_.type_set(handle_, &rec)), 1u);
        EXPECT_EQ(journalled().back(), "823fc001/4,2,setInstrumentTypeAttributes");
    }
    EXPECT_EQ(status_of(inst_.type_set(handle_, nullptr)), 1u);
    // Still the same number after eight spoiled records and a null one: the whole record is
    // checked before the engine is asked to make a class, so a refusal here leaves nothing to
    // undo.
    EXPECT_EQ(h().calls(381, 78), defined);
    EXPECT_EQ(engine_class("REFUSED"), nullptr);

    // Ten input actions are taken.
    InstrumentTypeInfo rec = record("TEN");
    // The array still holds eleven names, but the count of ten decides how many are read, so the
    // last one is ignored.
    rec.input_actions = vs_array(eleven);
    rec.input_action_count = RSK_CLASS_MAX_INPUT_ACTIONS;
    ASSERT_EQ(status_of(inst_.type_set(handle_, &rec)), 0u);
    EXPECT_EQ(engine_class("TEN")->input_action_count, RSK_CLASS_MAX_INPUT_ACTIONS);

    // The defaults operation hands out an empty record, and needs its word.
    InstrumentTypeInfo* info = reinterpret_cast<InstrumentTypeInfo*>(0x1);
    RiskApiReturn* r = inst_.type_defaults(handle_, &info);
    ASSERT_EQ(r->status, 0u);
    // The record is the result block of the return's owner. It goes back with the return, so info
    // must not be used after give_back.
    EXPECT_EQ(info, reinterpret_cast<InstrumentTypeInfo*>(r->owner->result));
    EXPECT_EQ(info->name, nullptr);
    give_back(r);
    EXPECT_EQ(status_of(inst_.type_defaults(handle_, nullptr)), 1u);
    EXPECT_EQ(journalled().back(), "823fc001/4,2,getInstrumentTypeDefaults");
}

// Unlike the incomplete records above, these definitions fail after the class has been made. The
// class stays in the list, and the caller has to delete it before starting over.
TEST_F(InstTest, FailedStepsLeaveTheClassDefinedSoFar) {
    struct Case {
        const char* what;
        // Either changes the record or arms a failure in one engine routine, which then lasts
        // until clear_routine_failures.
        std::function<void(InstrumentTypeInfo&)> prepare;
        const char* journal;
    };
    const Case cases[] = {
        {"unknown variable", [&](InstrumentTypeInfo& r) {
             r.variables = vs_array({"NOTIONAL", "NOSUCH"});
             r.variable_count = 2;
         }, "823fc01c/4,BROKEN"},
        {"engine refuses a default", [&](InstrumentTypeInfo& r) {
             character_defaults(r, {"CURRENCY"}, {"EUR"});
             h().fail_routine(381, 93, 1);
         }, "823fc01d/4,CURRENCY,BROKEN"},
        {"unknown superclass", [&](InstrumentTypeInfo& r) { r.super = vs("NOSUCH"); },
         "823fc01e/4,BROKEN"},
        {"not stored", [&](InstrumentTypeInfo&) { h().fail_routine(383, 11, 1); },
         "823fc01f/4,BROKEN"},
        {"engine refuses an action", [&](InstrumentTypeInfo& r) {
             r.price_action = vs("PRICE");
             h().fail_routine(381, 11, 1);
         }, "823fc01c/4,BROKEN"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset on each pass, because both the previous definition and the deletion that ended the
        // pass mark the classes as changed.
        con()->classes_changed = 0;
        InstrumentTypeInfo rec = record("BROKEN");
        rec.price_action = vs("BROKENPRICE");
        rec.input_actions = vs_array({"BROKENINPUT"});
        rec.input_action_count = 1;
        c.prepare(rec);
        EXPECT_EQ(status_of(inst_.type_set(handle_, &rec)), 1u);
        // Cleared before the deletion below, which must run on a working engine.
        h().clear_routine_failures();
        EXPECT_EQ(journalled().back(), c.journal);
        // A failed definition still counts as a change, since the class is now in the list.
        EXPECT_EQ(con()->classes_changed, 1);
        ASSERT_NE(engine_class("BROKEN"), nullptr);
        // Shows that a partly defined class can be deleted, and frees the name for the next case.
        EXPECT_EQ(status_of(inst_.type_delete(handle_, vs("BROKEN"))), 0u);
    }

    // An engine that initialises classes itself: the unknown superclass goes
    // through.
    con()->no_class_init = 1;
    // The superclass refused in the table above passes here because the initialising routine is
    // not called at all. The unchanged count confirms that the success comes from skipping that
    // step.
    long inits = h().calls(381, 80);
    InstrumentTypeInfo rec = record("LATE");
    rec.super = vs("NOSUCH");
    EXPECT_EQ(status_of(inst_.type_set(handle_, &rec)), 0u);
    EXPECT_EQ(h().calls(381, 80), inits);
}

TEST_F(InstTest, DeletingClasses) {
    struct Case {
        const char* name;
        u32 status;
        const char* journal;
    } refused[] = {
        {"Bond", 1, "823fc01b/4,Bond"},
        {"NOSUCH", 1, "823fc01a/4,NOSUCH"},
    };
    // The two refusals have different messages: one for a class that exists but may not be
    // deleted, one for an unknown name. The insert keeps the caller's spelling, Bond and not BOND.
    for (auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(status_of(inst_.type_delete(handle_, vs(c.name))), c.status);
        EXPECT_EQ(journalled().back(), c.journal);
    }
    // The class's stored entry goes with it; a class without an environment
    // has none to remove.
    con()->classes_changed = 0;
    // Counts the engine's removals of stored entries. Deleting CALLBOND must add exactly one, and
    // deleting EQUITY none.
    long removals = h().calls(383, 49);
    ASSERT_EQ(status_of(inst_.type_delete(handle_, vs("callbond"))), 0u);
    EXPECT_EQ(h().calls(383, 49), removals + 1);
    EXPECT_EQ(con()->classes_changed, 1);
    using rssoflf_t = i32 (*)(void*, const char*, const char*, i32, const char*, i32, const char*);
    // The removal routine itself, so that the test can ask for the same entry a second time. A
    // result of 1 then shows that the deletion had already taken the entry out.
    auto rssoflf = reinterpret_cast<rssoflf_t>(h().routine(383, 49));
    ASSERT_EQ(status_of(inst_.type_delete(handle_, vs("EQUITY"))), 0u);
    EXPECT_EQ(h().calls(383, 49), removals + 1);
    // The library and the last argument are blank-padded to eight characters, while environment
    // and class names go with their lengths, 10 for PRODUCTION and 8 for CALLBOND. It comes after
    // the count check, so a direct call cannot disturb it.
    EXPECT_EQ(rssoflf(con(), "RSKPROD ", "PRODUCTION", 10, "CALLBOND", 8, "RISK1   "), 1);
    EXPECT_EQ(class_names(), (std::vector<std::string>{"BOND", "FXFWD"}));
    // The stress environment keeps its name NUL-terminated: the entry goes all the same.
    removals = h().calls(383, 49);
    ASSERT_EQ(status_of(inst_.type_delete(handle_, vs("FXFWD"))), 0u);
    EXPECT_EQ(h().calls(383, 49), removals + 1);
    // The length is 6 for STRESS: the terminating NUL is not part of the key.
    EXPECT_EQ(rssoflf(con(), "RSKSTR  ", "STRESS", 6, "FXFWD", 5, "RISK1   "), 1);
    EXPECT_EQ(class_names(), (std::vector<std::string>{"BOND"}));

    // A class defined through the API is stored and can be deleted again.
    InstrumentTypeInfo rec = record("SWAP");
    ASSERT_EQ(status_of(inst_.type_set(handle_, &rec)), 0u);
    ASSERT_EQ(status_of(inst_.type_delete(handle_, vs("SWAP"))), 0u);
    // Classes defined through the API belong to the base environment, so the entry is looked for
    // under BASE in its library and not under PRODUCTION, the name the attributes report.
    EXPECT_EQ(rssoflf(con(), "RSKLIB  ", "BASE", 4, "SWAP", 4, "RISK1   "), 1);
}

// Every allocation from the N-th on fails: the definition ends with success,
// a clean exhaustion or a failed engine step (the class defined so far stays
// and is deleted here); no engine memory is left behind.
TEST_F(InstTest, AllocationFailureSweep) {
    // Taken once before the sweep, so a block lost on any pass shows up on that pass and on those
    // after it.
    size_t blocks = h().ledger().outstanding();
    // No fixed end: the loop stops at the first pass that needs fewer than nth allocations. If a
    // definition made 20, passes 1 to 20 would each meet a failure and pass 21 would run through
    // and end the sweep.
    for (long nth = 1;; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth));
        InstrumentTypeInfo rec = record("SWEPT");
        rec.description = vs("Swept class");
        rec.super = vs("BOND");
        rec.price_action = vs("SWEPTPRICE");
        rec.variables = vs_array({"NOTIONAL"});
        rec.variable_count = 1;
        rec.input_actions = vs_array({"SWEPTINPUT"});
        rec.input_action_count = 1;
        numeric_defaults(rec, {"SPREAD"}, {0.5});
        character_defaults(rec, {"CURRENCY"}, {"CHF"});
        // Armed only once the record is complete, so the failures fall on the definition and not
        // on the test's own setup.
        h().fail_allocation(nth);
        RiskApiReturn* r = inst_.type_set(handle_, &rec);
        // Read before the failure is disarmed in the next line. A counter that reached nth means
        // at least one allocation was refused.
        bool failed_some = h().fail().counter >= nth;
        h().fail_allocation(0);
        u32 status = r->status;
        std::string m = message(r);
        if (status == RISKAPI_NOMEM)
            EXPECT_EQ(m, "Out of memory.");
        else if (status == RISKAPI_ERROR)
            EXPECT_TRUE(contains(m, "0x823fc01c") || contains(m, "0x823fc01d")) << m;
        else
            EXPECT_EQ(status, 0u) << m;
        // Status and message were copied above because the return goes back here. It has to,
        // before the ledger is compared, or its own memory would count as left behind.
        give_back(r);
        // Depending on where the allocation failed, the class may or may not exist. If it does,
        // its memory must go before the ledger check, and the deletion runs with allocations
        // working again.
        if (engine_class("SWEPT")) {
            EXPECT_EQ(status_of(inst_.type_delete(handle_, vs("SWEPT"))), 0u);
        }
        EXPECT_EQ(h().ledger().outstanding(), blocks);
        if (!failed_some) {
            EXPECT_EQ(status, 0u);
            break;
        }
        // Keeps the sweep from running for ever should the counter reach nth on every pass.
        ASSERT_LT(nth, 500);
    }
    EXPECT_EQ(class_names().size(), 4u);
}

}  // namespace
}  // namespace risktest
