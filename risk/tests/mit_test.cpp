// Mitigation types and data sources through vector 382, over the stand-in
// engine's sample environment (types COLLATERAL, inherited from the base,
// and GUARANTEE under it; data source MITDATA; variables MITID and MITTYPE
// in the default set, VALUE mappable, HAIRCUT not mappable).
#include "riskapi_fixture.h"

namespace risktest {
namespace {

// The tests call the mitigation routines through their slots in vector 382 and check three things:
// the returned status, the journalled records and the change bytes in the RSKCON. Helpers build
// the input records and read types and data sources back as sorted strings, so table order does
// not matter. Change bytes stay set until cleared, so a test clears them before the operation it
// wants to observe. What a result delivers is read before that result is given back.
bool contains(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

// One typed pointer for each mitigation routine. The member names ds_count and ds_get match those
// in Api, which lets the fixture's templates ds_count_of and ds_variables_of take either table.
struct MitApi {
    decltype(&initMitigationType) init_type;
    decltype(&getMitigationTypeCount) type_count;
    decltype(&getMitigationTypeNames) type_names;
    decltype(&getMitigationTypeAttributes) type_get;
    decltype(&deleteMitigationType) type_delete;
    decltype(&setMitigationTypeAttributes) type_set;
    decltype(&saveMitigationTypes) type_save;
    decltype(&getMitigationDataCount) ds_count;
    decltype(&getMitigationDataNames) ds_names;
    decltype(&getMitigationDataAttributes) ds_get;
    decltype(&initMitigationData) init_ds;
    decltype(&deleteMitigationData) ds_delete;
    decltype(&setMitigationDataAttributes) ds_set;
};

class MitTest : public RiskApiTest {
protected:
    void SetUp() override {
        RiskApiTest::SetUp();
        // The initialiser is positional, so its order must follow the members of MitApi. The slot
        // numbers are not contiguous: saving types is 24 and the data sources start at 32. A wrong
        // number would call a routine through another routine's signature.
        mit_ = {slot<decltype(mit_.init_type)>(18), slot<decltype(mit_.type_count)>(19),
                slot<decltype(mit_.type_names)>(20), slot<decltype(mit_.type_get)>(21),
                slot<decltype(mit_.type_delete)>(22), slot<decltype(mit_.type_set)>(23),
                slot<decltype(mit_.type_save)>(24), slot<decltype(mit_.ds_count)>(32),
                slot<decltype(mit_.ds_names)>(33), slot<decltype(mit_.ds_get)>(34),
                slot<decltype(mit_.init_ds)>(35), slot<decltype(mit_.ds_delete)>(36),
                slot<decltype(mit_.ds_set)>(37)};
    }

    // Defines a type and returns the result still open, so the caller must give it back, directly
    // or through status_of. An empty super or mitigate leaves the field as init_type set it.
    RiskApiReturn* define(const std::string& name, const std::string& super,
                          const std::vector<std::string>& vars,
                          const std::string& mitigate = "") {
        MitigationTypeInfo rec;
        // The fill pattern makes a field that init_type forgets hold junk instead of a convenient
        // zero.
        std::memset(&rec, 0x5A, sizeof rec);
        mit_.init_type(&rec);
        rec.name = vs(name);
        if (!super.empty()) rec.super = vs(super);
        if (!mitigate.empty()) rec.mitigate = vs(mitigate);
        rec.variable_count = (i32)vars.size();
        rec.variables = vars.empty() ? nullptr : vs_array(vars);
        return mit_.type_set(handle_, &rec);
    }
    i32 mit_type_count() {
        // Starting at -1 shows up a call that succeeds without storing a count.
        i32 n = -1;
        EXPECT_EQ(status_of(mit_.type_count(handle_, &n)), 0u);
        return n;
    }
    std::vector<std::string> mit_type_variables(const std::string& name) {
        MitigationTypeInfo* info = nullptr;
        RiskApiReturn* r = mit_.type_get(handle_, vs(name), &info);
        std::vector<std::string> out;
        if (r->status != 0) {
            out.push_back("missing");
        } else {
            // The names are copied into strings here because the result is given back before the
            // function returns.
            for (i32 i = 0; i < info->variable_count; ++i) out.push_back(str(info->variables[i]));
            std::sort(out.begin(), out.end());
        }
        give_back(r);
        return out;
    }
    // Builds a data source record whose pointers lead into the fixture's deques, so it can be
    // returned by value and used until the test ends. mapped runs parallel to vars, and an empty
    // string in either becomes a null pointer in the array.
    DataSourceInfo ds_record(const std::string& name, const std::vector<std::string>& vars,
                             const std::vector<std::string>& mapped = {}) {
        DataSourceInfo rec;
        std::memset(&rec, 0x5A, sizeof rec);
        mit_.init_ds(&rec);
        rec.name = vs(name);
        rec.location = vs("COLLLIB.HOLDINGS OTHER.TABLE");
        rec.variable_count = (i32)vars.size();
        rec.variable_names = vars.empty() ? nullptr : vs_array(vars);
        if (!mapped.empty()) rec.mapped_names = vs_array(mapped);
        return rec;
    }
    std::vector<std::string> ds_variables(const std::string& name) { return ds_variables_of(mit_, name); }
    i32 mit_ds_count() { return ds_count_of(mit_); }
    void clear_change_bytes() {
        con()->mit_changed = 0;
        con()->cpty_changed = 0;
        con()->cpty_or_mit_changed = 0;
    }
    // The mitigation change bytes, and never the counterparty one.
    bool changed() {
        return con()->mit_changed == 1 && con()->cpty_or_mit_changed == 1 &&
               con()->cpty_changed == 0;
    }
    // Looks at the two bytes a mitigation change sets; unlike changed, it does not test the
    // counterparty byte.
    bool unchanged() { return con()->mit_changed == 0 && con()->cpty_or_mit_changed == 0; }

    MitApi mit_{};
};

TEST_F(MitTest, TypeCountAndNamesNeedAReadyContainer) {
    EXPECT_EQ(mit_type_count(), 2);
    // A container that is there, with its types table, but not ready: the
    // mitigation operations report nothing, the counterparty twins still do.
    con()->mit_state = 0;
    con()->cpty_state = 0;
    EXPECT_EQ(mit_type_count(), 0);
    // A pointer that is neither null nor valid proves that the call itself stores the null
    // expected below.
    varstring** names = reinterpret_cast<varstring**>(0x1);
    i32 n = -1;
    EXPECT_EQ(status_of(mit_.type_names(handle_, 0, -1, &names, &n)), 0u);
    EXPECT_EQ(names, nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(type_count(), 2);
    // Attributes and data sources do not look at the state.
    EXPECT_EQ(mit_type_variables("collateral"),
              (std::vector<std::string>{"MITID", "MITTYPE", "VALUE"}));
    EXPECT_EQ(mit_ds_count(), 1);
    // Both states are put back because the range query below needs a ready container.
    con()->mit_state = RSK_CONTAINER_READY;
    con()->cpty_state = RSK_CONTAINER_READY;

    // Positions count from 0 and the end may lie past the last type: with two types, 1 to 5 yields
    // just the one at position 1.
    RiskApiReturn* r = mit_.type_names(handle_, 1, 5, &names, &n);
    ASSERT_EQ(r->status, 0u);
    EXPECT_EQ(n, 1);
    give_back(r);
    r = mit_.type_count(handle_, nullptr);
    // The count pointer is the second argument, and the message carries that 2 together with the
    // routine name.
    EXPECT_TRUE(contains(message(r), "0x823fc001: 2, getMitigationTypeCount")) << message(r);
    give_back(r);
}

class EmptyMitTest : public MitTest {
protected:
    // The build word is set in the constructor because the fixture's SetUp already uses it to open
    // the handle.
    EmptyMitTest() { engine_build_ = RSKINIT_EMPTY; }
};

TEST_F(EmptyMitTest, NothingUntilTheFirstTypeDefinition) {
    EXPECT_EQ(mit_type_count(), 0);
    MitigationTypeInfo* info = reinterpret_cast<MitigationTypeInfo*>(0x1);
    RiskApiReturn* r = mit_.type_get(handle_, vs("COLLATERAL"), &info);
    EXPECT_EQ(r->status, 1u);
    give_back(r);
    EXPECT_EQ(journalled().back(), "823fc00d/4,COLLATERAL");
    // Saving succeeds with nothing defined yet, whereas defining a data source below is refused.
    EXPECT_EQ(status_of(mit_.type_save(handle_)), 0u);
    DataSourceInfo rec = ds_record("EARLY", {"MITID"});
    EXPECT_EQ(status_of(mit_.ds_set(handle_, &rec)), 1u);
    EXPECT_EQ(journalled().back(), "823fc001/4,2,setMitigationDataAttributes");

    // The first definition brings the mitigation container into being and makes it ready, without
    // creating a counterparty one. With no super and no variables given, the type gets the default
    // set.
    ASSERT_EQ(status_of(define("FIRST", "", {})), 0u);
    EXPECT_EQ(con()->mit_state, RSK_CONTAINER_READY);
    EXPECT_EQ(con()->cpty_con, nullptr);
    EXPECT_EQ(mit_type_count(), 1);
    EXPECT_EQ(mit_type_variables("FIRST"), (std::vector<std::string>{"MITID", "MITTYPE"}));
}

TEST_F(MitTest, DefiningTypes) {
    clear_change_bytes();
    // The test compares with this earlier count, since the engine may have made such calls before.
    long processed = h().calls(381, 61);
    // A known super is linked and brings no default variables; the mitigate
    // action reads back from its block.
    ASSERT_EQ(status_of(define("Pledge", "collateral", {"VALUE", "value"}, "PLEDGEMIT")), 0u);
    EXPECT_TRUE(changed());
    EXPECT_EQ(h().calls(381, 61), processed);  // no follow-up processing for mitigation
    MitigationTypeInfo* info = nullptr;
    RiskApiReturn* r = mit_.type_get(handle_, vs("PLEDGE"), &info);
    ASSERT_EQ(r->status, 0u);
    EXPECT_EQ(str(info->super), "COLLATERAL");
    EXPECT_EQ(str(info->mitigate), "PLEDGEMIT");
    // "VALUE" and "value" name the same variable, so it is filed once.
    EXPECT_EQ(info->variable_count, 1);
    EXPECT_EQ(str(info->env_name), "PRODUCTION");
    give_back(r);
    // A missing super brings the default set.
    ASSERT_EQ(status_of(define("LETTER", "NOSUCH", {"VALUE"})), 0u);
    EXPECT_EQ(mit_type_variables("LETTER"),
              (std::vector<std::string>{"MITID", "MITTYPE", "VALUE"}));

    // A counterparty variable is not known to the mitigation container.
    clear_change_bytes();
    r = define("BROKEN", "", {"CPTYID"});
    EXPECT_EQ(r->status, 1u);
    give_back(r);
    EXPECT_EQ(journalled().back(), "823fc011/4,CPTYID");
    // Two sample types plus PLEDGE and LETTER make 4. One unknown variable rejects the whole
    // definition, and BROKEN is not filed.
    EXPECT_EQ(mit_type_count(), 4);
    EXPECT_TRUE(unchanged());

    // Here the input is valid and the engine routine fails instead; the type count must still be
    // 4.
    h().fail_routine(381, 272, 1);
    r = define("UNFILED", "", {});
    h().clear_routine_failures();
    EXPECT_EQ(r->status, 1u);
    give_back(r);
    EXPECT_EQ(journalled().back(), "823fc010/4,UNFILED");
    EXPECT_EQ(mit_type_count(), 4);
}

// The counterparty twin tells the cases; here the mitigation statuses.
TEST_F(MitTest, SuperChainsNeverComeBackToTheType) {
    ASSERT_EQ(status_of(define("P", "", {})), 0u);
    ASSERT_EQ(status_of(define("C", "P", {})), 0u);
    // C already has P as its super, so putting P under C would close a loop. The redefinition is
    // refused and P keeps its earlier form, as the loop below confirms with an empty super.
    EXPECT_EQ(status_of(define("P", "C", {})), 1u);
    EXPECT_EQ(journalled().back(), "823fc010/4,P");
    ASSERT_EQ(status_of(define("X", "C", {})), 0u);
    MitigationTypeInfo* info = nullptr;
    for (auto [type, super] : {std::pair{"X", "C"}, {"C", "P"}, {"P", ""}}) {
        SCOPED_TRACE(type);
        RiskApiReturn* r = mit_.type_get(handle_, vs(type), &info);
        ASSERT_EQ(r->status, 0u);
        EXPECT_EQ(str(info->super), super);
        give_back(r);
    }
}

TEST_F(MitTest, DeletingASuperTypeLeavesNoLinkToIt) {
    ASSERT_EQ(status_of(define("P", "", {})), 0u);
    ASSERT_EQ(status_of(define("C", "P", {})), 0u);
    ASSERT_EQ(status_of(mit_.type_delete(handle_, vs("P"))), 0u);
    MitigationTypeInfo* info = nullptr;
    RiskApiReturn* r = mit_.type_get(handle_, vs("C"), &info);
    ASSERT_EQ(r->status, 0u);
    // C outlives its super and its link is cleared to null. Two sample types plus C leave 3.
    EXPECT_EQ(info->super, nullptr);
    give_back(r);
    EXPECT_EQ(mit_type_count(), 3);
}

TEST_F(MitTest, DeletingAndSavingTypes) {
    struct Case {
        const char* name;
        bool engine_refuses;
        const char* journal;
    } cases[] = {
        {"Collateral", false, "823fc00e/4,Collateral"},
        {"NOSUCH", false, "823fc00d/4,NOSUCH"},
        {"guarantee", true, "823fc00f/4,guarantee"},
    };
    clear_change_bytes();
    // The first row is inherited from the base, the second is unknown and the third is refused by
    // the engine. Each has its own status, and the journal repeats the name in the caller's
    // spelling.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.engine_refuses) h().fail_routine(381, 271, 1);
        EXPECT_EQ(status_of(mit_.type_delete(handle_, vs(c.name))), 1u);
        h().clear_routine_failures();
        EXPECT_EQ(journalled().back(), c.journal);
    }
    EXPECT_TRUE(unchanged());
    ASSERT_EQ(status_of(mit_.type_delete(handle_, vs("GUARANTEE"))), 0u);
    EXPECT_TRUE(changed());
    EXPECT_EQ(mit_type_count(), 1);

    long descs = h().calls(381, 288);
    EXPECT_EQ(status_of(mit_.type_save(handle_)), 0u);
    EXPECT_EQ(status_of(mit_.type_save(handle_)), 0u);
    // The catalogue description is made by the first save and reused by the second, hence one more
    // call but two saves.
    EXPECT_EQ(h().calls(381, 288), descs + 1);
    ASSERT_NE(con()->mit_con->catdesc, nullptr);
    EXPECT_EQ(con()->mit_con->catdesc->saves, 2);
    EXPECT_EQ(con()->cpty_con->catdesc, nullptr);
    // A failed save names counterparty, as the counterparty save does.
    h().fail_routine(383, 53, 1);
    EXPECT_EQ(status_of(mit_.type_save(handle_)), 1u);
    h().clear_routine_failures();
    EXPECT_EQ(journalled().back(), "823fc002/4,counterparty,Environment Save");
}

TEST_F(MitTest, DataSourceAttributesHaveOneTableReference) {
    DataSourceInfo* info = nullptr;
    RiskApiReturn* r = mit_.ds_get(handle_, vs("mitdata"), &info);
    ASSERT_EQ(r->status, 0u) << message(r);
    EXPECT_EQ(str(info->name), "MITDATA");
    EXPECT_EQ(info->kind, DATASOURCE_MITIGATION);
    EXPECT_EQ(str(info->class_name), "COLLATERAL");
    EXPECT_EQ(str(info->table_library), "MITLIB");
    EXPECT_EQ(str(info->table_member), "COLLATERAL");
    // The second table reference is null here, not an empty string.
    EXPECT_EQ(info->table2_library, nullptr);
    EXPECT_EQ(info->table2_member, nullptr);
    give_back(r);
    EXPECT_EQ(ds_variables("MITDATA"),
              (std::vector<std::string>{"MITID=COLLATERAL_ID", "MITTYPE=MITTYPE",
                                        "VALUE=MARKET_VALUE"}));
    // The counterparty operations do not see it.
    r = api_.ds_get(handle_, vs("MITDATA"), &info);
    EXPECT_EQ(r->status, 1u);
    give_back(r);

    info = reinterpret_cast<DataSourceInfo*>(0x1);
    r = mit_.ds_get(handle_, vs("NOSUCH"), &info);
    EXPECT_EQ(r->status, 1u);
    // A failed lookup overwrites the caller's pointer with null, so the old value cannot be
    // mistaken for a result.
    EXPECT_EQ(info, nullptr);
    give_back(r);
    EXPECT_EQ(journalled().back(), "823fc012/4,NOSUCH");
}

TEST_F(MitTest, DefiningDataSources) {
    clear_change_bytes();
    // No renaming: COUNTERPARTYID is looked up as it stands.  Unknown and
    // unmappable variables and an unknown class name are warnings.
    DataSourceInfo rec = ds_record("HOLDINGS", {"COUNTERPARTYID", "HAIRCUT", "value", "MITID"},
                                   {"", "", "", "HOLDING_ID"});
    rec.class_name = vs("BANK");  // a counterparty type, not a mitigation type
    RiskApiReturn* r = mit_.ds_set(handle_, &rec);
    EXPECT_EQ(r->status, 0u) << message(r);
    give_back(r);
    std::vector<std::string> j = journalled();
    ASSERT_GE(j.size(), 3u);
    // The three warnings come in a fixed order: first the class name, then the variables as the
    // record lists them. They have severity 3, where the refusals in these tests have 4, and the
    // data source is still made.
    EXPECT_EQ(std::vector<std::string>(j.end() - 3, j.end()),
              (std::vector<std::string>{"823fc012/3,BANK", "823fc011/3,COUNTERPARTYID",
                                        "823fc019/3,HAIRCUT"}));
    EXPECT_TRUE(changed());
    // MITID takes the given label. MITTYPE was not asked for but comes with the default set,
    // labelled with its own name. "value" has no label, so the caller's spelling serves as one,
    // while the variable name is in upper case.
    EXPECT_EQ(ds_variables("HOLDINGS"),
              (std::vector<std::string>{"MITID=HOLDING_ID", "MITTYPE=MITTYPE", "VALUE=value"}));
    DataSourceInfo* info = nullptr;
    r = mit_.ds_get(handle_, vs("HOLDINGS"), &info);
    // The location names two tables, and the mitigation data source takes only the first.
    EXPECT_EQ(str(info->table_member), "HOLDINGS");
    EXPECT_EQ(info->table2_library, nullptr);
    give_back(r);
    EXPECT_EQ(mit_ds_count(), 2);

    // A missing variable name, or a data source the engine cannot make:
    // nothing is filed.
    rec = ds_record("HOLE", {"MITID", ""});
    // The empty name arrives as a null pointer. Unlike an unknown variable, which is only a
    // warning, it fails the whole definition.
    EXPECT_EQ(status_of(mit_.ds_set(handle_, &rec)), 1u);
    EXPECT_EQ(journalled().back(), "823fc017/4,HOLE");
    h().fail_routine(381, 268, 1);
    rec = ds_record("UNMADE", {"MITID"});
    EXPECT_EQ(status_of(mit_.ds_set(handle_, &rec)), 1u);
    h().clear_routine_failures();
    EXPECT_EQ(journalled().back(), "823fc016/4,UNMADE");
    // Still MITDATA and HOLDINGS: neither failed definition left an entry.
    EXPECT_EQ(mit_ds_count(), 2);

    // Deleting: unknown, in use (the engine refuses), done.
    clear_change_bytes();
    EXPECT_EQ(status_of(mit_.ds_delete(handle_, vs("NOSUCH"))), 1u);
    EXPECT_EQ(journalled().back(), "823fc012/4,NOSUCH");
    h().fail_routine(381, 309, 1);
    EXPECT_EQ(status_of(mit_.ds_delete(handle_, vs("HOLDINGS"))), 1u);
    h().clear_routine_failures();
    EXPECT_EQ(journalled().back(), "823fc014/4,HOLDINGS");
    EXPECT_TRUE(unchanged());
    // The lower-case name finds HOLDINGS, so deletion ignores case as the lookups do.
    EXPECT_EQ(status_of(mit_.ds_delete(handle_, vs("holdings"))), 0u);
    EXPECT_TRUE(changed());
    EXPECT_EQ(mit_ds_count(), 1);
}

// Every allocation from the N-th on fails: each definition ends with
// success or a clean exhaustion and leaves no engine memory behind, also
// when the data source was made already (it is deleted again).
TEST_F(MitTest, AllocationFailureSweep) {
    auto run = [&](const char* what, auto call, auto undo) { sweep(what, call, undo); };
    // Deleting the type after a successful run restores the starting state, which the sweep needs
    // for its comparison of outstanding blocks.
    run("type definition", [&] { return define("SWEPT", "NOSUCH", {"VALUE"}, "SWEPTMIT"); },
        [&] { EXPECT_EQ(status_of(mit_.type_delete(handle_, vs("SWEPT"))), 0u); });
    run("data-source definition", [&] {
        // The record is rebuilt for each run. NOSUCH keeps the warning path for an unknown
        // variable within the sweep.
        DataSourceInfo rec = ds_record("SWEPTDS", {"MITID", "NOSUCH", "VALUE"},
                                       {"SWEPT_ID", "", "SWEPT_VALUE"});
        rec.class_name = vs("COLLATERAL");
        rec.description = vs("Swept source");
        // Mapped names without a terminator within their size are copied.
        for (int i : {0, 2}) rec.mapped_names[i]->size = rec.mapped_names[i]->length;
        return mit_.ds_set(handle_, &rec);
    }, [&] { EXPECT_EQ(status_of(mit_.ds_delete(handle_, vs("SWEPTDS"))), 0u); });
    EXPECT_EQ(mit_type_count(), 2);
    EXPECT_EQ(mit_ds_count(), 1);
}

}  // namespace
}  // namespace risktest
