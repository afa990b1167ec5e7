// Counterparty types and data sources through vector 382, over the stand-in
// engine's sample environment (types BANK and CORP, data source CPTYDATA,
// variables CPTYID and CPTYTYPE in the default set, RATING mappable,
// INTERNAL not mappable).
#include <functional>

#include "riskapi_fixture.h"

namespace risktest {
namespace {

bool contains(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

class CptyTest : public RiskApiTest {
protected:
    // A type definition with the given super and variables.
    RiskApiReturn* define(const std::string& name, const std::string& super,
                          const std::vector<std::string>& vars) {
        CounterpartyTypeInfo rec;
        api_.init_type(&rec);
        rec.name = vs(name);
        if (!super.empty()) rec.super = vs(super);
        rec.variable_count = (i32)vars.size();
        rec.variables = vars.empty() ? nullptr : vs_array(vars);
        return api_.type_set(handle_, &rec);
    }
    void clear_change_bytes() {
        con()->cpty_changed = 0;
        con()->cpty_or_mit_changed = 0;
    }
    bool changed() { return con()->cpty_changed == 1 && con()->cpty_or_mit_changed == 1; }
    bool unchanged() { return con()->cpty_changed == 0 && con()->cpty_or_mit_changed == 0; }

    // A data-source definition; mapped may be empty (no array) and holds ""
    // for an entry of length 0 and "-" for an absent entry.
    DataSourceInfo ds_record(const std::string& name, const std::vector<std::string>& vars,
                             const std::vector<std::string>& mapped = {}) {
        DataSourceInfo rec;
        api_.init_ds(&rec);
        rec.name = vs(name);
        rec.location = vs("NEWLIB.MEMBERS");
        rec.variable_count = (i32)vars.size();
        rec.variable_names = vars.empty() ? nullptr : vs_array(vars);
        if (!mapped.empty()) {
            arrays_.emplace_back();
            for (auto& m : mapped) {
                if (m == "-") {
                    arrays_.back().push_back(nullptr);
                } else {
                    varstring* v = vs(m);
                    arrays_.back().push_back(v);
                }
            }
            rec.mapped_names = arrays_.back().data();
        }
        return rec;
    }
    std::vector<std::string> ds_variables(const std::string& name) { return ds_variables_of(api_, name); }
    i32 ds_count() { return ds_count_of(api_); }
    // The name of a type's super type ("" for none), or "missing".
    std::string super_of(const std::string& name) {
        CounterpartyTypeInfo* info = nullptr;
        RiskApiReturn* r = api_.type_get(handle_, vs(name), &info);
        std::string out = r->status != 0 ? "missing" : str(info->super);
        give_back(r);
        return out;
    }
};

TEST_F(CptyTest, TypeAttributesReportTheEngineRecordsCaseBlind) {
    CounterpartyTypeInfo* info = reinterpret_cast<CounterpartyTypeInfo*>(0x1);
    RiskApiReturn* r = api_.type_get(handle_, vs("bank"), &info);
    ASSERT_EQ(r->status, 0u) << message(r);
    auto* bank = static_cast<CptyType*>(shash_query_item(con()->cpty_con->types, "BANK"));
    EXPECT_EQ((void*)info->name, (void*)bank);
    EXPECT_EQ(str(info->name), "BANK");
    EXPECT_EQ(info->super, nullptr);
    EXPECT_EQ(str(info->description), "Banks and credit institutions");
    EXPECT_EQ(str(info->score), "BANKSCORE");
    EXPECT_EQ(str(info->model), "BANKPD");
    EXPECT_EQ(str(info->second_model), "BANKLGD");
    EXPECT_EQ(info->inheritance, RSK_INHERIT_BASE);
    EXPECT_EQ(info->variable_count, 3);
    // Defined in the base environment: reported as the default environment.
    EXPECT_EQ(str(info->env_name), "PRODUCTION");
    EXPECT_EQ(str(info->env_library), "RSKPROD");
    EXPECT_EQ(str(info->env_path), "/risk/environments/production");
    EXPECT_EQ(str(info->env_description), "Production risk environment");
    give_back(r);

    r = api_.type_get(handle_, vs("Corp"), &info);
    ASSERT_EQ(r->status, 0u);
    EXPECT_EQ((void*)info->super, (void*)bank);
    EXPECT_EQ(info->score, nullptr);
    give_back(r);

    // Refusals name the operation; an unknown type leaves out as it was.
    info = nullptr;
    r = api_.type_get(handle_, vs(""), &info);
    EXPECT_EQ(r->status, 1u);
    EXPECT_TRUE(contains(message(r), "0x823fc001: 2, getCounterpartyTypeAttributes"))
        << message(r);
    give_back(r);
    EXPECT_EQ(info, nullptr);
}

TEST_F(CptyTest, DefiningTypes) {
    clear_change_bytes();
    long processed = h().calls(381, 61);
    // An unknown super is passed over and brings the default variables.
    ASSERT_EQ(status_of(define("Sovereign", "NOSUCH", {"RATING"})), 0u);
    EXPECT_TRUE(changed());
    EXPECT_EQ(h().calls(381, 61), processed + 1);
    EXPECT_EQ(type_variables("SOVEREIGN"),
              (std::vector<std::string>{"CPTYID", "CPTYTYPE", "RATING"}));
    // A known super (any case) is linked and brings none; a repeated
    // variable is stored once.
    ASSERT_EQ(status_of(define("BRANCH", "bank", {"RATING", "rating", "RATING"})), 0u);
    EXPECT_EQ(type_variables("branch"), (std::vector<std::string>{"RATING"}));
    CounterpartyTypeInfo* info = nullptr;
    RiskApiReturn* r = api_.type_get(handle_, vs("BRANCH"), &info);
    EXPECT_EQ(str(info->super), "BANK");
    EXPECT_EQ(info->variable_count, 1);
    give_back(r);

    // An unknown variable fails the whole definition and changes nothing.
    clear_change_bytes();
    i32 before = type_count();
    r = define("BROKEN", "", {"RATING", "NOSUCH"});
    EXPECT_EQ(r->status, 1u);
    EXPECT_TRUE(contains(message(r), "0x823fc007: NOSUCH")) << message(r);
    give_back(r);
    EXPECT_EQ(journalled().back(), "823fc007/4,NOSUCH");
    EXPECT_EQ(type_count(), before);
    EXPECT_EQ(type_variables("BROKEN"), (std::vector<std::string>{"missing"}));
    EXPECT_TRUE(unchanged());
}

TEST_F(CptyTest, TypeDefinitionCarriesItsFields) {
    CounterpartyTypeInfo rec;
    api_.init_type(&rec);
    rec.name = vs("FUND");
    rec.description = vs("Investment funds");
    rec.score = vs("FUNDSCORE");
    rec.model = vs("FUNDPD");
    rec.modified = 1234.5;
    rec.env_name = vs("stress");
    rec.env_library = vs("rskstr");
    ASSERT_EQ(status_of(api_.type_set(handle_, &rec)), 0u);
    EXPECT_EQ(str(rec.name), "FUND");  // the caller's record is not changed

    CounterpartyTypeInfo* info = nullptr;
    RiskApiReturn* r = api_.type_get(handle_, vs("FUND"), &info);
    ASSERT_EQ(r->status, 0u);
    EXPECT_EQ(str(info->description), "Investment funds");
    EXPECT_EQ(str(info->score), "FUNDSCORE");
    EXPECT_EQ(str(info->model), "FUNDPD");
    EXPECT_EQ(info->modified, 1234.5);
    EXPECT_EQ(str(info->env_name), "STRESS");  // NUL-terminated name, counted
    EXPECT_EQ(str(info->env_description), "Stress scenarios");
    give_back(r);

    // An environment that is not found, and a modified time of 0, give the
    // default environment and now.
    api_.init_type(&rec);
    rec.name = vs("TRUST");
    rec.env_name = vs("NOWHERE");
    rec.env_library = vs("RSKSTR");
    ASSERT_EQ(status_of(api_.type_set(handle_, &rec)), 0u);
    r = api_.type_get(handle_, vs("TRUST"), &info);
    EXPECT_EQ(str(info->env_name), "PRODUCTION");
    EXPECT_GT(info->modified, 1.0e9);
    EXPECT_EQ(str(info->description), "");
    give_back(r);
}

TEST_F(CptyTest, TypeDefinitionRefusals) {
    long made = h().calls(381, 265);
    i32 before = type_count();
    CounterpartyTypeInfo rec;
    api_.init_type(&rec);
    rec.name = vs("NOVARS");
    rec.variable_count = 2;  // and no array
    const struct {
        const char* what;
        CounterpartyTypeInfo* record;
        varstring* name;
    } cases[] = {
        {"no record", nullptr, nullptr},
        {"no name", &rec, nullptr},
        {"empty name", &rec, vs("")},
        {"count without variables", &rec, vs("NOVARS")},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        rec.name = c.name;
        RiskApiReturn* r = api_.type_set(handle_, c.record);
        EXPECT_EQ(r->status, 1u);
        EXPECT_TRUE(contains(message(r), "0x823fc001: 2, setCounterpartyTypeAttributes"))
            << message(r);
        give_back(r);
    }
    EXPECT_EQ(h().calls(381, 265), made);
    EXPECT_EQ(type_count(), before);
}

// A definition whose super chain would come back to the type it defines
// (the one it replaces) is refused before the engine makes anything; every
// chain stays finite, so definitions under it end.
TEST_F(CptyTest, SuperChainsNeverComeBackToTheType) {
    ASSERT_EQ(status_of(define("P", "", {})), 0u);
    ASSERT_EQ(status_of(define("C", "p", {})), 0u);
    shash* types = con()->cpty_con->types;
    void* p = shash_query_item(types, "P");
    clear_change_bytes();
    long made = h().calls(381, 265);
    for (const char* super : {"C", "p"}) {  // through its subtype, and itself
        SCOPED_TRACE(super);
        EXPECT_EQ(status_of(define("P", super, {})), 1u);
        EXPECT_EQ(journalled().back(), "823fc006/4,P");
    }
    EXPECT_EQ(h().calls(381, 265), made);
    EXPECT_TRUE(unchanged());
    EXPECT_EQ(shash_query_item(types, "P"), p);
    EXPECT_EQ(super_of("P"), "");
    EXPECT_EQ(super_of("C"), "P");

    ASSERT_EQ(status_of(define("X", "C", {})), 0u);
    EXPECT_EQ(super_of("X"), "C");
    // Another super for P is taken, and the type under it follows.
    ASSERT_EQ(status_of(define("P", "BANK", {})), 0u);
    EXPECT_EQ(super_of("P"), "BANK");
    EXPECT_EQ(super_of("C"), "P");

    // A chain that already runs in a circle is not followed forever.
    auto* c = static_cast<CptyType*>(shash_query_item(types, "C"));
    CptyType* kept = c->super;
    c->super = static_cast<CptyType*>(shash_query_item(types, "X"));
    EXPECT_EQ(status_of(define("Y", "X", {})), 1u);
    EXPECT_EQ(journalled().back(), "823fc006/4,Y");
    c->super = kept;
    EXPECT_EQ(super_of("Y"), "missing");
}

TEST_F(CptyTest, DeletingTypes) {
    struct Case {
        const char* name;
        bool engine_refuses;
        u32 status;
        const char* journal;
    } cases[] = {
        {"BANK", false, 1, "823fc004/4,BANK"},      // inherited from the base
        {"nosuch", false, 1, "823fc003/4,nosuch"},  // the name as the caller wrote it
        {"corp", true, 1, "823fc005/4,corp"},
    };
    clear_change_bytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.engine_refuses) h().fail_routine(381, 262, 1);
        EXPECT_EQ(status_of(api_.type_delete(handle_, vs(c.name))), c.status);
        h().clear_routine_failures();
        EXPECT_EQ(journalled().back(), c.journal);
    }
    EXPECT_TRUE(unchanged());
    EXPECT_EQ(type_count(), 2);  // the refused delete kept CORP in the table

    ASSERT_EQ(status_of(api_.type_delete(handle_, vs("Corp"))), 0u);
    EXPECT_TRUE(changed());
    EXPECT_EQ(type_count(), 1);
    EXPECT_EQ(type_names(), (std::vector<std::string>{"BANK"}));
}

// A type that is the super of others: they lose their super when it is
// deleted, and keep it when the engine refuses the delete.
TEST_F(CptyTest, DeletingASuperTypeLeavesNoLinkToIt) {
    ASSERT_EQ(status_of(define("P", "", {})), 0u);
    for (const char* sub : {"C1", "C2"}) ASSERT_EQ(status_of(define(sub, "P", {})), 0u);
    ASSERT_EQ(status_of(define("G", "C1", {})), 0u);
    h().fail_routine(381, 262, 1);
    EXPECT_EQ(status_of(api_.type_delete(handle_, vs("P"))), 1u);
    h().clear_routine_failures();
    EXPECT_EQ(super_of("C1"), "P");
    EXPECT_EQ(super_of("C2"), "P");
    EXPECT_EQ(type_count(), 6);

    ASSERT_EQ(status_of(api_.type_delete(handle_, vs("p"))), 0u);
    EXPECT_EQ(type_count(), 5);
    EXPECT_EQ(super_of("P"), "missing");
    for (const char* sub : {"C1", "C2"}) EXPECT_EQ(super_of(sub), "") << sub;
    EXPECT_EQ(super_of("G"), "C1");
    // The types that lost their super are whole: a definition under them
    // links to them, and deleting them works.
    ASSERT_EQ(status_of(define("H", "C2", {})), 0u);
    EXPECT_EQ(super_of("H"), "C2");
    EXPECT_EQ(status_of(api_.type_delete(handle_, vs("C2"))), 0u);
    EXPECT_EQ(super_of("H"), "");
}

TEST_F(CptyTest, SavingTypes) {
    long descs = h().calls(381, 283);
    EXPECT_EQ(status_of(api_.type_save(handle_)), 0u);
    EXPECT_EQ(status_of(api_.type_save(handle_)), 0u);
    EXPECT_EQ(h().calls(381, 283), descs + 1);  // one descriptor, kept
    EXPECT_NE(con()->cpty_con->catdesc, nullptr);

    h().fail_routine(383, 53, 1);
    RiskApiReturn* r = api_.type_save(handle_);
    h().clear_routine_failures();
    EXPECT_EQ(r->status, 1u);
    EXPECT_TRUE(contains(message(r), "0x823fc002: counterparty, Environment Save")) << message(r);
    give_back(r);
}

class EmptyEngineTest : public CptyTest {
protected:
    EmptyEngineTest() { engine_build_ = RSKINIT_EMPTY; }
};

TEST_F(EmptyEngineTest, NothingDefinedYet) {
    long stores = h().calls(383, 53);
    EXPECT_EQ(status_of(api_.type_save(handle_)), 0u);  // nothing to save
    EXPECT_EQ(h().calls(383, 53), stores);
    EXPECT_EQ(type_count(), 0);
    varstring** names = reinterpret_cast<varstring**>(0x1);
    i32 n = -1;
    EXPECT_EQ(status_of(api_.type_names(handle_, 0, -1, &names, &n)), 0u);
    EXPECT_EQ(names, nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(ds_count(), 0);
    EXPECT_EQ(type_variables("BANK"), (std::vector<std::string>{"missing"}));
    // Data sources need a ready container.
    DataSourceInfo rec = ds_record("EARLY", {"CPTYID"});
    RiskApiReturn* r = api_.ds_set(handle_, &rec);
    EXPECT_TRUE(contains(message(r), "0x823fc001: 2, setCptyDataAttributes")) << message(r);
    give_back(r);

    // The first type definition makes the container.
    ASSERT_EQ(status_of(define("FIRST", "", {})), 0u);
    EXPECT_EQ(con()->cpty_state, RSK_CONTAINER_READY);
    EXPECT_EQ(type_variables("FIRST"), (std::vector<std::string>{"CPTYID", "CPTYTYPE"}));
    EXPECT_EQ(status_of(api_.type_save(handle_)), 0u);
    EXPECT_EQ(h().calls(383, 53), stores + 1);
}

TEST_F(CptyTest, DataSourceAttributes) {
    DataSourceInfo* info = nullptr;
    RiskApiReturn* r = api_.ds_get(handle_, vs("cptydata"), &info);
    ASSERT_EQ(r->status, 0u) << message(r);
    EXPECT_EQ(str(info->name), "CPTYDATA");
    EXPECT_EQ(info->kind, DATASOURCE_COUNTERPARTY);
    EXPECT_EQ(str(info->description), "Counterparty master data");
    EXPECT_EQ(str(info->class_name), "BANK");
    EXPECT_EQ(str(info->location), "CPTYLIB.COUNTERPARTIES CPTYLIB.RATINGS");
    EXPECT_EQ(str(info->table_library), "CPTYLIB");
    EXPECT_EQ(str(info->table_member), "COUNTERPARTIES");
    EXPECT_EQ(str(info->table2_library), "CPTYLIB");
    EXPECT_EQ(str(info->table2_member), "RATINGS");
    EXPECT_EQ(str(info->env_name), "PRODUCTION");
    give_back(r);
    EXPECT_EQ(ds_variables("CPTYDATA"),
              (std::vector<std::string>{"CPTYID=CUSTOMER_ID", "CPTYTYPE=CPTYTYPE",
                                        "RATING=RATING_CODE"}));

    info = reinterpret_cast<DataSourceInfo*>(0x1);
    r = api_.ds_get(handle_, vs("NOSUCH"), &info);
    EXPECT_EQ(r->status, 1u);
    EXPECT_EQ(info, nullptr);
    give_back(r);
    EXPECT_EQ(journalled().back(), "823fc008/4,NOSUCH");
}

TEST_F(CptyTest, DataSourceVariablesAreRenamedAndLabelled) {
    clear_change_bytes();
    DataSourceInfo rec = ds_record("MIXED", {"counterpartyId", "CounterPartyType", "RATING"});
    ASSERT_EQ(status_of(api_.ds_set(handle_, &rec)), 0u);
    EXPECT_TRUE(changed());
    EXPECT_EQ(ds_variables("MIXED"),
              (std::vector<std::string>{"CPTYID=counterpartyId", "CPTYTYPE=CounterPartyType",
                                        "RATING=RATING"}));
    // Labels from the mapped names where an entry is there and not empty.
    rec = ds_record("LABELLED", {"CPTYID", "CPTYTYPE", "RATING"}, {"CID", "-", ""});
    ASSERT_EQ(status_of(api_.ds_set(handle_, &rec)), 0u);
    EXPECT_EQ(ds_variables("LABELLED"),
              (std::vector<std::string>{"CPTYID=CID", "CPTYTYPE=CPTYTYPE", "RATING=RATING"}));
    EXPECT_EQ(ds_count(), 4);
}

TEST_F(CptyTest, UnknownAndUnmappableVariablesAreWarnings) {
    DataSourceInfo rec = ds_record("WARNED", {"NOSUCH", "INTERNAL"});
    rec.class_name = vs("NOCLASS");
    RiskApiReturn* r = api_.ds_set(handle_, &rec);
    EXPECT_EQ(r->status, 0u);
    std::string m = message(r);
    EXPECT_TRUE(contains(m, "0x823fc008: NOCLASS")) << m;
    EXPECT_TRUE(contains(m, "0x823fc007: NOSUCH")) << m;
    EXPECT_TRUE(contains(m, "0x823fc019: INTERNAL")) << m;
    give_back(r);
    std::vector<std::string> j = journalled();
    ASSERT_GE(j.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(j.end() - 3, j.end()),
              (std::vector<std::string>{"823fc008/3,NOCLASS", "823fc007/3,NOSUCH",
                                        "823fc019/3,INTERNAL"}));
    // Neither is stored; the default variables are.
    EXPECT_EQ(ds_variables("WARNED"),
              (std::vector<std::string>{"CPTYID=CPTYID", "CPTYTYPE=CPTYTYPE"}));
    DataSourceInfo* info = nullptr;
    r = api_.ds_get(handle_, vs("WARNED"), &info);
    EXPECT_EQ(str(info->class_name), "NOCLASS");
    EXPECT_EQ(str(info->table_library), "NEWLIB");
    EXPECT_EQ(info->table2_library, nullptr);
    give_back(r);
}

TEST_F(CptyTest, DataSourceWithoutVariablesTakesTheDefaultSet) {
    DataSourceInfo rec = ds_record("BARE", {});
    rec.variable_names = vs_array({"CPTYID"});
    rec.mapped_names = vs_array({"X"});
    ASSERT_EQ(status_of(api_.ds_set(handle_, &rec)), 0u);
    EXPECT_EQ(rec.variable_names, nullptr);
    EXPECT_EQ(rec.mapped_names, nullptr);
    auto* ds = static_cast<CptyDataSource*>(
        shash_query_item(con()->cpty_con->data_sources, "BARE"));
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(ds->variables_given, 0);
    EXPECT_EQ(ds->var_count, 2);
    // The container's own records, not copies.
    EXPECT_EQ(shash_query_item(ds->variables, "CPTYID"),
              shash_query_item(con()->cpty_con->variables, "CPTYID"));
}

TEST_F(CptyTest, DataSourceDefinitionRefusals) {
    long made = h().calls(381, 264);
    struct Case {
        const char* what;
        std::function<void(DataSourceInfo&)> spoil;
    };
    const Case cases[] = {
        {"no record", nullptr},
        {"no location", [](DataSourceInfo& r) { r.location = nullptr; }},
        {"negative count", [](DataSourceInfo& r) { r.variable_count = -1; }},
        {"count without names", [](DataSourceInfo& r) { r.variable_names = nullptr; }},
        {"negative class name length",
         [this](DataSourceInfo& r) {
             r.class_name = vs("BANK");
             r.class_name->length = -2;
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        DataSourceInfo rec = ds_record("REFUSED", {"CPTYID"});
        if (c.spoil) c.spoil(rec);
        EXPECT_EQ(status_of(api_.ds_set(handle_, c.spoil ? &rec : nullptr)), 1u);
        EXPECT_EQ(journalled().back(), "823fc001/4,2,setCptyDataAttributes");
    }
    EXPECT_EQ(h().calls(381, 264), made);

    // A missing variable name is found once the data source is made: it is
    // deleted again and nothing is filed.
    DataSourceInfo rec = ds_record("HOLE", {"CPTYID", "", "RATING"});
    EXPECT_EQ(status_of(api_.ds_set(handle_, &rec)), 1u);
    EXPECT_EQ(journalled().back(), "823fc017/4,HOLE");
    EXPECT_EQ(ds_count(), 2);
    // So is a data source the engine cannot make; its name copy goes back.
    h().fail_routine(381, 264, 1);
    rec = ds_record("UNMADE", {"CPTYID"});
    EXPECT_EQ(status_of(api_.ds_set(handle_, &rec)), 1u);
    h().clear_routine_failures();
    EXPECT_EQ(journalled().back(), "823fc00c/4,UNMADE");
    EXPECT_EQ(ds_count(), 2);
}

TEST_F(CptyTest, ReplacingAndDeletingDataSources) {
    DataSourceInfo rec = ds_record("cptyData", {"RATING"});
    ASSERT_EQ(status_of(api_.ds_set(handle_, &rec)), 0u);
    EXPECT_EQ(ds_count(), 2);
    EXPECT_EQ(ds_variables("CPTYDATA"),
              (std::vector<std::string>{"CPTYID=CPTYID", "CPTYTYPE=CPTYTYPE", "RATING=RATING"}));
    varstring** names = nullptr;
    i32 n = 0;
    RiskApiReturn* r = api_.ds_names(handle_, 0, -1, &names, &n);
    ASSERT_EQ(n, 2);
    // Filed under the new record's own name.
    EXPECT_EQ((std::vector<std::string>{str(names[0]), str(names[1])}),
              (std::vector<std::string>{"RATINGDATA", "cptyData"}));
    give_back(r);

    clear_change_bytes();
    EXPECT_EQ(status_of(api_.ds_delete(handle_, vs("NOSUCH"))), 1u);
    EXPECT_EQ(journalled().back(), "823fc008/4,NOSUCH");
    h().fail_routine(381, 295, 2);
    EXPECT_EQ(status_of(api_.ds_delete(handle_, vs("CPTYDATA"))), 1u);
    h().clear_routine_failures();
    EXPECT_EQ(journalled().back(), "823fc00a/4,CPTYDATA");
    EXPECT_TRUE(unchanged());
    EXPECT_EQ(status_of(api_.ds_delete(handle_, vs("CPTYDATA"))), 0u);
    EXPECT_TRUE(changed());
    EXPECT_EQ(ds_count(), 1);
    // A source set holds RATINGDATA: it is in use and stays.
    clear_change_bytes();
    EXPECT_EQ(status_of(api_.ds_delete(handle_, vs("ratingdata"))), 1u);
    EXPECT_EQ(journalled().back(), "823fc00a/4,ratingdata");
    EXPECT_TRUE(unchanged());
    EXPECT_EQ(ds_count(), 1);
}

TEST_F(CptyTest, ArraysAndTextsStayWithinWhatTheEngineHolds) {
    // Counts that claim more than the tables hold, and environment texts
    // that claim more than their fields.
    auto* bank = static_cast<CptyType*>(shash_query_item(con()->cpty_con->types, "BANK"));
    auto* ds = static_cast<CptyDataSource*>(
        shash_query_item(con()->cpty_con->data_sources, "CPTYDATA"));
    bank->var_count = 10;
    ds->var_count = 10;
    RskEnvironment* env = con()->default_env;
    std::memset(env->name, 'P', sizeof env->name);
    env->name_length = -1;
    env->description_length = 500;

    CounterpartyTypeInfo* info = nullptr;
    RiskApiReturn* r = api_.type_get(handle_, vs("BANK"), &info);
    ASSERT_EQ(r->status, 0u);
    EXPECT_EQ(info->variable_count, 3);
    EXPECT_EQ(info->env_name->length, RSK_ENV_NAME_MAX);
    EXPECT_EQ(info->env_description->length, RSK_ENV_DESC_MAX);
    give_back(r);
    EXPECT_EQ(ds_variables("CPTYDATA").size(), 3u);
}

// Every allocation from the N-th on fails: each call ends with success or a
// clean exhaustion, leaves no engine memory behind, and the handle works on.
TEST_F(CptyTest, AllocationFailureSweep) {
    auto run = [&](const char* what, auto call, auto undo) { sweep(what, call, undo); };
    run("type definition", [&] {
        CounterpartyTypeInfo rec;
        api_.init_type(&rec);
        rec.name = vs("SWEPT");
        rec.super = vs("NOSUCH");
        rec.description = vs("Swept type");
        rec.score = vs("SWEPTSCORE");
        rec.model = vs("SWEPTPD");
        rec.variable_count = 1;
        rec.variables = vs_array({"RATING"});
        return api_.type_set(handle_, &rec);
    }, [&] { EXPECT_EQ(status_of(api_.type_delete(handle_, vs("SWEPT"))), 0u); });
    run("data-source definition", [&] {
        DataSourceInfo rec = ds_record("SWEPTDS", {"COUNTERPARTYID", "NOSUCH", "RATING"},
                                       {"-", "-", "RATE"});
        rec.class_name = vs("BANK");
        rec.description = vs("Swept source");
        return api_.ds_set(handle_, &rec);
    }, [&] { EXPECT_EQ(status_of(api_.ds_delete(handle_, vs("SWEPTDS"))), 0u); });
    // One replacement first, so that the engine memory of CPTYDATA is the
    // same before and after every further one.
    DataSourceInfo first = ds_record("CPTYDATA", {"RATING"});
    ASSERT_EQ(status_of(api_.ds_set(handle_, &first)), 0u);
    run("data-source replacement", [&] {
        DataSourceInfo rec = ds_record("CPTYDATA", {"RATING"});
        return api_.ds_set(handle_, &rec);
    }, [&] {});
    run("names", [&] {
        varstring** names = nullptr;
        i32 n = 0;
        return api_.type_names(handle_, 0, -1, &names, &n);
    }, [&] {});
    run("type attributes", [&] {
        CounterpartyTypeInfo* info = nullptr;
        return api_.type_get(handle_, vs("BANK"), &info);
    }, [&] {});
    EXPECT_EQ(type_names().size(), 2u);
    EXPECT_EQ(ds_count(), 2);
}

}  // namespace
}  // namespace risktest
