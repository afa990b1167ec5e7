// The data-set read through the loaded module (rsoyrdd): automatic and
// caller's pairs, the filter, the point names, colours and marks, a second
// read, and every refusal leaving the object as it was with the data set
// closed.
#include <cmath>
#include <limits>

#include "yctest.h"

namespace {

using namespace yctest;
using korsim::CallArg;

// Adds nothing to the shared fixture; it gives the data-set tests a suite name of their own.
class DataSetTest : public YcTest {};

// With no caller's list the read takes the numeric variables two at a time in data-set order,
// maturity first, and names each curve after its yield variable: MAT2 and YLD2 become curve YLD2.
TEST_F(DataSetTest, SampleCurvesPairTheNumericVariablesInOrder) {
    const i32 obj = object();
    // Taken before the read, so that log_from and logged look at this read's lines alone.
    const size_t from = log_size();
    Outcome o = read_dataset(obj, "KORSAMP.CURVES", "Treasury");
    EXPECT_EQ(o.answer, 0);
    EXPECT_EQ(o.code, 0);
    EXPECT_FALSE(o.message);
    const i32 a = attributes(obj);
    // The character variable first is passed over; SPREAD, the odd last
    // numeric, is not used.
    EXPECT_EQ(names(a), (std::vector<std::string>{"BONDS", "VARLIST", "LIBNAME", "MEMNAME", "LABEL", "DSLABEL"}));
    EXPECT_EQ(names_at(a, "BONDS"), (std::vector<std::string>{"YLD1", "YLD2", "YLD3"}));
    EXPECT_EQ(names_at(a, "VARLIST"), (std::vector<std::string>{"YLD1", "YLD2", "YLD3"}));
    // The data-set read stores YIELDNAME and YIELDLABEL, where the bond-list read stores YLDNAME
    // and YLDLABEL. Code that looks into VARLIST has to know which read filled it.
    EXPECT_EQ(names_at(a, "VARLIST/YLD2"),
              (std::vector<std::string>{"MATNAME", "MATLABEL", "YIELDNAME", "YIELDLABEL"}));
    EXPECT_EQ(text_at(a, "VARLIST/YLD2/MATNAME"), "MAT2");
    EXPECT_EQ(text_at(a, "VARLIST/YLD2/MATLABEL"), "Agency maturity");
    EXPECT_EQ(text_at(a, "VARLIST/YLD2/YIELDLABEL"), "Agency yield");
    EXPECT_EQ(text_at(a, "LIBNAME"), "KORSAMP");
    EXPECT_EQ(text_at(a, "MEMNAME"), "CURVES");
    EXPECT_EQ(text_at(a, "LABEL"), "Treasury");
    EXPECT_EQ(text_at(a, "DSLABEL"), "Treasury, agency and corporate curves");
    // Twelve observations: names of width 2; the missing agency yield at
    // 7Y and the corporate maturity 300 at 30Y leave gaps.
    const std::vector<std::string> all = {" 1", " 2", " 3", " 4", " 5", " 6", " 7", " 8", " 9", "10", "11", "12"};
    EXPECT_EQ(point_names(a, "YLD1"), all);
    std::vector<std::string> no7 = all, no12 = all;
    // Index 6 is the name " 7". A point is named after its observation number, so a dropped pair
    // leaves a hole and the later points keep their names: " 6" is followed by " 8".
    no7.erase(no7.begin() + 6);
    no12.pop_back();
    EXPECT_EQ(point_names(a, "YLD2"), no7);
    EXPECT_EQ(point_names(a, "YLD3"), no12);
    // The blank in the path is part of the point's name: numbers are right-aligned to the width of
    // the observation count, so the first of twelve is " 1" and not "1".
    EXPECT_EQ(names_at(a, "BONDS/YLD1/COORDS/ 1"), (std::vector<std::string>{"LOGMATUR", "YIELD", "MATURITY"}));
    // LOGMATUR is the natural logarithm of the maturity. The comparison is exact, so a different
    // logarithm or a rounded value would fail here.
    EXPECT_EQ(at(a, "BONDS/YLD1/COORDS/ 1/LOGMATUR")->number, std::log(0.25));
    EXPECT_EQ(at(a, "BONDS/YLD3/COORDS/11/YIELD")->number, 6.02);
    EXPECT_EQ(names_at(a, "BONDS/YLD1"), (std::vector<std::string>{"COORDS", "ATTR", "XFORM"}));
    EXPECT_EQ(names_at(a, "BONDS/YLD1/ATTR"), (std::vector<std::string>{"LABEL", "XLABEL", "YLABEL", "COLOR",
                                                                         "VISIBILE", "PICKED", "EDITED", "CURVEID"}));
    // Colours follow the curve's position. PICKED goes to the second entry made, here YLD2, and
    // none is visible because three curves are too few to reach the visible one.
    struct Attr {
        const char* curve;
        const char* label;
        const char* color;
        const char* picked;
    } const attrs[] = {{"YLD1", "Treasury yield", "BLUE", "N"},
                       {"YLD2", "Agency yield", "CYAN", "Y"},
                       {"YLD3", "Corporate yield", "GREEN", "N"}};
    for (const Attr& e : attrs) {
        const std::string p = std::string("BONDS/") + e.curve + "/ATTR/";
        EXPECT_EQ(text_at(a, p + "LABEL"), e.label) << e.curve;
        EXPECT_EQ(text_at(a, p + "XLABEL"), "Maturity");
        EXPECT_EQ(text_at(a, p + "YLABEL"), "Yield");
        EXPECT_EQ(text_at(a, p + "COLOR"), e.color) << e.curve;
        EXPECT_EQ(text_at(a, p + "VISIBILE"), "N") << e.curve;
        EXPECT_EQ(text_at(a, p + "PICKED"), e.picked) << e.curve;
        EXPECT_EQ(text_at(a, p + "EDITED"), "N");
        EXPECT_EQ(at(a, p + "CURVEID")->type, 'I');
        EXPECT_EQ(text_at(a, std::string("BONDS/") + e.curve + "/XFORM/TYPE"), "NONE");
    }
    // The log: the banner, the data set, one line an observation (the
    // seven bound values), the counts, the dumps.
    const std::vector<std::string> log = log_from(from);
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[0], "---------------- KORCURVE:RSKGYRD -------------------------");
    EXPECT_EQ(log[1], "Opening KORSAMP.CURVES.");
    // The log numbers observations from 0 while point names start at 1, so observation k is at
    // log[k + 1]: the first at log[2], the twelfth at log[13].
    EXPECT_EQ(log[2], " 0  0.25   4.1  0.25  4.22  0.25  4.71");
    // The corporate maturity 300 is logged as read although the filter keeps it out of the curve,
    // so the log shows values that BONDS does not.
    EXPECT_EQ(log[13], "11    30   4.9    30   5.2   300  6.08");
    EXPECT_EQ(log[14], "rskgyr rc=0");
    EXPECT_EQ(log[15].rfind("VARLIST", 0), 0u);
    EXPECT_TRUE(logged("rskgyr rc=3", from));
    // A read that succeeds closes with no flags; the refusals below expect DS_CLOSE_FAILED
    // instead.
    EXPECT_EQ(korsim::dataset_closes().back().flags, 0u);
    EXPECT_EQ(korsim::open_datasets(), 0u);
}

// The caller's pairs: item k reads row slots 2k and 2k + 1, labels are
// filled from the data set where the item has none, a skipped item's
// curve has no points but keeps its colour, and the items may name more
// variables than the data set holds.
TEST_F(DataSetTest, CallersPairsBindByItem) {
    const i32 obj = object();
    // Five items take ten row slots. T gives its names in lower case and with trailing blanks,
    // which must still find MAT1 and YLD1; SKIP has an empty MATNAME; NOTALIST is a text and not a
    // list; T2 binds the same two variables as T, so one variable may serve several slots.
    const i32 vars = xml_list(
        "<L><L n=\"T\"><S n=\"MATNAME\">mat1</S><S n=\"YIELDNAME\">YLD1  </S><S n=\"YIELDLABEL\">Mine</S></L>"
        "<L n=\"SKIP\"><S n=\"MATNAME\"></S><S n=\"YIELDNAME\">YLD2</S></L>"
        "<L n=\"C\"><S n=\"MATNAME\">MAT3</S><S n=\"YIELDNAME\">YLD3</S></L>"
        "<S n=\"NOTALIST\">x</S>"
        "<L n=\"T2\"><S n=\"MATNAME\">MAT1</S><S n=\"YIELDNAME\">YLD1</S></L></L>");
    const std::string given = xml(vars);
    Outcome o = read_dataset(obj, "KORSAMP.CURVES", "", vars);
    EXPECT_EQ(o.code, 0) << o.message.value_or("");
    const i32 a = attributes(obj);
    EXPECT_EQ(xml(vars), given);  // the caller's list is read through a copy
    // The count covers the skipped items too: five curves are held, but BONDS gets entries for the
    // three that have points.
    EXPECT_EQ(curve_object(obj)->curves, 5);
    EXPECT_EQ(names_at(a, "BONDS"), (std::vector<std::string>{"T", "C", "T2"}));
    // VARLIST keeps the skipped items, unlike BONDS, so positions in the two lists do not match;
    // curves have to be looked up by name.
    EXPECT_EQ(names_at(a, "VARLIST"), (std::vector<std::string>{"T", "SKIP", "C", "NOTALIST", "T2"}));
    EXPECT_EQ(text_at(a, "VARLIST/T/MATLABEL"), "Treasury maturity");
    EXPECT_EQ(text_at(a, "VARLIST/T/YIELDLABEL"), "Mine");
    EXPECT_EQ(text_at(a, "VARLIST/C/YIELDLABEL"), "Corporate yield");
    EXPECT_EQ(text_at(a, "BONDS/T/ATTR/LABEL"), "Mine");
    EXPECT_EQ(text_at(a, "BONDS/C/ATTR/COLOR"), "GREEN");
    // T2 is the fifth item and takes the fifth colour although it is the third entry made. C is
    // picked for the opposite reason: marks count entries made, and SKIP made none.
    EXPECT_EQ(text_at(a, "BONDS/T2/ATTR/COLOR"), "RED");
    EXPECT_EQ(text_at(a, "BONDS/C/ATTR/PICKED"), "Y");
    // Curve C is MAT3/YLD3 (not the skipped item's), T2 the treasury curve.
    EXPECT_EQ(at(a, "BONDS/C/COORDS/ 1/YIELD")->number, 4.71);
    EXPECT_EQ(at(a, "BONDS/T2/COORDS/12/YIELD")->number, 4.9);
    EXPECT_EQ(text_at(a, "LABEL"), "");  // an empty label stays empty
    // The arrays hold one curve after another, twelve observations each. Index 1 * 12 + 0 = 12 is
    // SKIP's first observation and 3 * 12 + 5 = 41 is NOTALIST's sixth, so a skipped item still
    // occupies its block.
    const YieldCurveObject* c = curve_object(obj);
    EXPECT_TRUE(std::isnan(c->maturities[1 * 12 + 0]));  // the skipped item's curve
    EXPECT_TRUE(std::isnan(c->yields[3 * 12 + 5]));
}

// Both limits belong to the range: maturity 0, yield 0 and the pair 100/100 are kept. Maturities
// 120 and -0.5, yields -1 and 100.5, and a missing value on either side drop the pair.
// Observations 1, 5, 9 and 10 remain.
TEST_F(DataSetTest, FilterKeepsPairsInRangeAndMaturityZeroGivesMinusInfinity) {
    dataset("EDGES", csv({"M", "Y"}, {{"0", "1"}, {"120", "2"}, {"5", "-1"}, {".", "3"}, {"100", "100"},
                                      {"4", ""}, {"-0.5", "2"}, {"7", "100.5"}, {"50", "0"}, {"3", "4"}}));
    const i32 obj = object();
    EXPECT_EQ(read_dataset(obj, "TEST.EDGES").code, 0);
    const i32 a = attributes(obj);
    EXPECT_EQ(point_names(a, "Y"), (std::vector<std::string>{" 1", " 5", " 9", "10"}));
    // The logarithm of 0 is minus infinity. The point is kept with that value, so a user of
    // LOGMATUR must be ready for a number that is not finite.
    EXPECT_EQ(at(a, "BONDS/Y/COORDS/ 1/LOGMATUR")->number, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(at(a, "BONDS/Y/COORDS/ 5/MATURITY")->number, 100);
    const YieldCurveObject* c = curve_object(obj);
    // These are zero-based observations, one less than the point names. One bad half blanks both:
    // observation 1 has the valid yield 2, but its maturity 120 turns the yield into NaN as well.
    for (int o : {1, 2, 3, 5, 6, 7}) {
        EXPECT_TRUE(std::isnan(c->maturities[o])) << o;
        EXPECT_TRUE(std::isnan(c->yields[o])) << o;
    }
}

// CSV text of n observations that all pass the filter: maturities run 2 to 30, then 1, and start
// over, with yield 4. Each observation thus gives a point, and the number of points equals n.
std::string rows_text(int n) {
    std::string t = "M,Y\n";
    for (int i = 1; i <= n; ++i) t += std::to_string(i % 30 + 1) + ",4\n";
    return t;
}

// The width is the number of digits in the observation count, so the cases sit on both sides of a
// step: 9 gives "1", 10 gives " 1"; 999 gives "  1", 1000 gives "   1".
TEST_F(DataSetTest, PointNamesAreAsWideAsTheObservationCount) {
    struct Case {
        int observations;
        const char* first;
        const char* last;
    } const cases[] = {{1, "1", "1"}, {9, "1", "9"}, {10, " 1", "10"}, {999, "  1", "999"}, {1000, "   1", "1000"}};
    for (const Case& c : cases) {
        dataset("N" + std::to_string(c.observations), rows_text(c.observations));
        const i32 obj = object();
        EXPECT_EQ(read_dataset(obj, "TEST.N" + std::to_string(c.observations)).code, 0);
        const std::vector<std::string> n = point_names(attributes(obj), "Y");
        // Stops the test on a wrong count, since front and back must not be called on an empty
        // vector.
        ASSERT_EQ(n.size(), (size_t)c.observations);
        EXPECT_EQ(n.front(), c.first) << c.observations;
        EXPECT_EQ(n.back(), c.last) << c.observations;
        term(obj);
    }
}

// Eight curves, the second without a point: seven entries, the second
// made (curve 3) picked, the sixth (curve 7) visible, each its own
// position's colour.
TEST_F(DataSetTest, MarksCountEntriesMadeAndColoursCountPositions) {
    // Ten pairs are built, M1/Y1 to M10/Y10, one more than there are colours, so that the last
    // position shows the colours starting over.
    std::vector<std::string> vars;
    for (int k = 1; k <= 10; ++k) {
        vars.push_back("M" + std::to_string(k));
        vars.push_back("Y" + std::to_string(k));
    }
    std::vector<std::string> row;
    // M2 is missing in both observations, so curve 2 has no point and makes no entry, though its
    // position still uses up CYAN.
    for (int k = 1; k <= 10; ++k) {
        row.push_back(k == 2 ? "." : "1");
        row.push_back("5");
    }
    dataset("EIGHT", csv(vars, {row, row}));
    const i32 obj = object();
    EXPECT_EQ(read_dataset(obj, "TEST.EIGHT").code, 0);
    const i32 a = attributes(obj);
    EXPECT_EQ(names_at(a, "BONDS"), (std::vector<std::string>{"Y1", "Y3", "Y4", "Y5", "Y6", "Y7", "Y8", "Y9", "Y10"}));
    // Y3 is the second entry made and is picked; Y7 is the sixth and is visible. The bond-list
    // read marks one entry earlier, picking the first and showing the fifth. Y10 is in position 10
    // and gets BLUE again after nine colours.
    struct Mark {
        const char* curve;
        const char* color;
        const char* visible;
        const char* picked;
    } const marks[] = {{"Y1", "BLUE", "N", "N"},    {"Y3", "GREEN", "N", "Y"}, {"Y4", "MAGENTA", "N", "N"},
                       {"Y7", "ORANGE", "Y", "N"},  {"Y8", "PINK", "N", "N"},  {"Y9", "YELLOW", "N", "N"},
                       {"Y10", "BLUE", "N", "N"}};
    for (const Mark& m : marks) {
        const std::string p = std::string("BONDS/") + m.curve + "/ATTR/";
        EXPECT_EQ(text_at(a, p + "COLOR"), m.color) << m.curve;
        EXPECT_EQ(text_at(a, p + "VISIBILE"), m.visible) << m.curve;
        EXPECT_EQ(text_at(a, p + "PICKED"), m.picked) << m.curve;
    }
}

TEST_F(DataSetTest, SecondReadReplacesCurvesAndSetsTheNamesAgain) {
    dataset("ONE", csv({"M", "Y"}, {{"1", "2"}}, "# label: One curve\n"));
    const i32 obj = object();
    ASSERT_EQ(read_dataset(obj, "KORSAMP.CURVES", "First").code, 0);
    // The size of the whole attribute list, not of BONDS: six items after a data-set read.
    const i32 bonds_made = korsim::list_size(attributes(obj));
    ASSERT_EQ(read_dataset(obj, "TEST.ONE", "Second").code, 0);
    const i32 a = attributes(obj);
    // The bond-list read behaves differently: it adds a further LABEL each time instead of
    // replacing the old one.
    EXPECT_EQ(korsim::list_size(a), bonds_made);  // replaced by name, none added
    EXPECT_EQ(names_at(a, "BONDS"), (std::vector<std::string>{"Y"}));
    EXPECT_EQ(names_at(a, "VARLIST"), (std::vector<std::string>{"Y"}));
    EXPECT_EQ(names_at(a, "BONDS/Y/COORDS"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(text_at(a, "LIBNAME"), "TEST");
    EXPECT_EQ(text_at(a, "MEMNAME"), "ONE");
    EXPECT_EQ(text_at(a, "LABEL"), "Second");
    EXPECT_EQ(text_at(a, "DSLABEL"), "One curve");
    EXPECT_EQ(curve_object(obj)->curves, 1);
    EXPECT_EQ(curve_object(obj)->observations, 1);
}

// A label beyond its 256 characters is cut there; a variable name beyond
// its 32-character field skips its item (its curve is all missing).
TEST_F(DataSetTest, LongLabelsAreCutAndLongNamesSkipTheirItem) {
    const i32 obj = object();
    // One character more than the 32 the field holds, the shortest name that must be turned down.
    // The item is skipped rather than bound to a shortened name, and the read still succeeds.
    const std::string long_name(33, 'M');
    const i32 vars = xml_list("<L><L n=\"LONG\"><S n=\"MATNAME\">" + long_name +
                              "</S><S n=\"YIELDNAME\">YLD1</S></L><L n=\"OK\"><S n=\"MATNAME\">MAT2</S>"
                              "<S n=\"YIELDNAME\">YLD2</S></L></L>");
    const std::string label(300, 'x');
    EXPECT_EQ(read_dataset(obj, "KORSAMP.CURVES", label, vars).code, 0);
    const i32 a = attributes(obj);
    EXPECT_EQ(text_at(a, "LABEL"), std::string(256, 'x'));
    EXPECT_EQ(names_at(a, "BONDS"), (std::vector<std::string>{"OK"}));
    // CYAN is the second colour: the skipped LONG keeps the first position and is counted among
    // the curves.
    EXPECT_EQ(text_at(a, "BONDS/OK/ATTR/COLOR"), "CYAN");
    EXPECT_EQ(curve_object(obj)->curves, 2);
    // The bond-list read cuts its label the same way.
    const i32 bonds = xml_list("<L><L n=\"B\"><L n=\"COORDS\"><L n=\"1\"><N n=\"YIELD\">1</N></L></L></L></L>");
    EXPECT_EQ(read_bonds(obj, bonds, label).code, 0);
    // The data-set read left six items and the bond-list read appends its own label as the
    // seventh. Two items are now named LABEL, so this one is fetched by position, counted from 1.
    EXPECT_EQ(korsim::list_item(a, 7)->text, std::string(256, 'x'));
}

// Observations counted by what the data set holds when it declares none.
TEST_F(DataSetTest, HeldCountServesWhenNoneIsDeclared) {
    dataset("HELD", csv({"M", "Y"}, {{"1", "2"}, {"2", "3"}, {"3", "4"}}));
    const i32 obj = object();
    EXPECT_EQ(read_dataset(obj, "TEST.HELD").code, 0);
    EXPECT_EQ(curve_object(obj)->observations, 3);
    EXPECT_EQ(names_at(attributes(obj), "BONDS/Y/COORDS"), (std::vector<std::string>{"1", "2", "3"}));
}

// Every refusal: status 1 with its message, the object as the first read
// left it, the data set closed (with 0x10000 once it was open), nothing
// left over (the fixture checks the ledger and the getters).
TEST_F(DataSetTest, RefusalsLeaveTheObjectAsItWas) {
    // These data sets open without trouble and are refused afterwards, so their cases also test
    // the close. ONENUM has a single numeric variable, which cannot form a pair.
    dataset("NOOBS", "# observations: 0\nM,Y\n");
    dataset("ONENUM", csv({"C$", "M"}, {{"a", "1"}}));
    // The first observation is good and the second is not, so the read fails after it has already
    // taken in values.
    dataset("DAMAGED", csv({"M", "Y"}, {{"1", "2"}, {"1", "x"}, {"2", "3"}}));
    dataset("SHORT", csv({"M", "Y"}, {{"1", "2"}, {"1"}}));
    // 4294967299 is 2^32 + 3. Cut to 32 bits it would look like a harmless 3, so the count has to
    // be checked at its full width.
    dataset("HUGE", csv({"M", "Y"}, {{"1", "2"}}, "# observations: 4294967299\n"));
    // MAT1 exists and NOPE does not, so the lookup fails on the second name of the pair;
    // kCharacter fails on the first.
    const char* kNotFound = "<L><L n=\"A\"><S n=\"MATNAME\">MAT1</S><S n=\"YIELDNAME\">NOPE</S></L></L>";
    const char* kCharacter = "<L><L n=\"A\"><S n=\"MATNAME\">TENOR</S><S n=\"YIELDNAME\">YLD1</S></L></L>";
    // opened tells whether the read got as far as opening the data set, and so whether exactly one
    // close is expected. A fail_vector of 0 means that no host routine is made to fail.
    struct Case {
        const char* what;
        const char* name;
        const char* variables;  // null: none
        const char* message;
        bool opened;
        const char* logged;  // a line the failure logs, or null
        int fail_vector = 0, fail_slot = 0;
    } const cases[] = {
        {"no dot", "KORSAMP", nullptr, "KORSAMP is not a valid data set name.", false, nullptr},
        {"extra part", "KORSAMP.CURVES.X", nullptr, "KORSAMP.CURVES.X is not a valid data set name.", false, nullptr},
        {"empty part", ".CURVES", nullptr, ".CURVES is not a valid data set name.", false, nullptr},
        {"not a name", "1KOR.CURVES", nullptr, "1KOR.CURVES is not a valid data set name.", false, nullptr},
        {"library too long", "KORSAMPLE.CURVES", nullptr, "KORSAMPLE.CURVES is not a valid data set name.", false,
         nullptr},
        {"empty", "", nullptr, " is not a valid data set name.", false, nullptr},
        {"no such data set", "TEST.NONE", nullptr, "The curves cannot be read from the data set.", false, nullptr},
        {"no observations", "TEST.NOOBS", nullptr, "The curves cannot be read from the data set.", true, nullptr},
        {"one numeric", "TEST.ONENUM", nullptr, "The curves cannot be read from the data set.", true, nullptr},
        {"variable not found", "KORSAMP.CURVES", kNotFound, "The curves cannot be read from the data set.", true,
         "MSG 667/1011: NOPE, CURVES"},
        {"variable not numeric", "KORSAMP.CURVES", kCharacter, "The curves cannot be read from the data set.",
         true, "MSG 667/1012: TENOR, CURVES"},
        {"damaged observation", "TEST.DAMAGED", nullptr, "The curves cannot be read from the data set.", true,
         "observation 2 of TEST.DAMAGED cannot be read (read step 0, damaged)"},
        {"short observation", "TEST.SHORT", nullptr, "The curves cannot be read from the data set.", true,
         "observation 2 of TEST.SHORT cannot be read (read step 0, damaged)"},
        {"2^32+3 observations", "TEST.HUGE", nullptr, "The curves cannot be read from the data set.", true,
         nullptr},
        {"no variables", "KORSAMP.CURVES", nullptr, "The curves cannot be read from the data set.", true, nullptr,
         203, 50},
        {"getter refused", "KORSAMP.CURVES", nullptr, "The curves cannot be read from the data set.", true,
         nullptr, 203, 63},
        {"selection refused", "KORSAMP.CURVES", nullptr, "The curves cannot be read from the data set.", true,
         nullptr, 203, 72},
    };
    // One object serves all the cases, so whatever a refusal changed would also show in the cases
    // after it.
    const i32 obj = object();
    ASSERT_EQ(read_dataset(obj, "KORSAMP.CURVES", "Good").code, 0);
    const std::string before = state(obj);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t closes = korsim::dataset_closes().size();
        const size_t from = log_size();
        if (c.fail_vector) h().fail_routine(c.fail_vector, c.fail_slot, 1);
        Outcome o = read_dataset(obj, c.name, "Bad", c.variables ? xml_list(c.variables) : 0);
        // Cleared before the checks, so that no forced failure is left for them or for the next
        // case.
        h().clear_routine_failures();
        EXPECT_EQ(o.answer, 0);
        EXPECT_EQ(o.code, 1);
        EXPECT_EQ(o.message, c.message);
        EXPECT_EQ(state(obj), before);
        const auto after = korsim::dataset_closes();
        if (c.opened) {
            ASSERT_EQ(after.size(), closes + 1);
            EXPECT_EQ(after.back().flags, (u32)DS_CLOSE_FAILED);
        } else {
            EXPECT_EQ(after.size(), closes);
        }
        EXPECT_EQ(korsim::open_datasets(), 0u);
        if (c.logged) {
            EXPECT_TRUE(logged(c.logged, from)) << c.logged;
        }
    }
}

// Every allocation of a read failing in turn, on an object that holds an
// earlier read: the full result, or status 1 with the object as it was;
// the ledger is checked when the object has ended.
TEST_F(DataSetTest, AllocationFailureSweepLeavesTheObjectWholeOrAsItWas) {
    dataset("OLD", csv({"M", "Y"}, {{"1", "2"}}));
    const i32 caller = xml_list("<L><L n=\"T\"><S n=\"MATNAME\">MAT1</S><S n=\"YIELDNAME\">YLD1</S></L>"
                                "<L n=\"C\"><S n=\"MATNAME\">MAT3</S><S n=\"YIELDNAME\">YLD3</S></L></L>");
    // open_lists counts nested lists while caller_ holds the outer ones; the difference here is T
    // and C. It must be taken before an object exists, because an object has lists of its own.
    const size_t sublists = korsim::open_lists() - caller_.size();  // the caller's
    // 0 sweeps the automatic pairs, caller the caller's pairs; each has its own allocations and
    // its own full result.
    for (i32 vars : {0, caller}) {
        std::string full;
        {
            // The reference result comes from the same two reads as in the sweep, without a
            // failure, so the states can be compared as a whole.
            const i32 obj = object();
            ASSERT_EQ(read_dataset(obj, "TEST.OLD").code, 0);
            ASSERT_EQ(read_dataset(obj, "KORSAMP.CURVES", "Curves", vars).code, 0);
            full = state(obj);
            term(obj);
        }
        int failed = 0;
        // Allocation n of the read fails, with n growing by one each round. Once n lies beyond the
        // last allocation nothing fails, the read succeeds and the sweep ends.
        for (long n = 1;; ++n) {
            SCOPED_TRACE(n);
            const i32 obj = object();
            ASSERT_EQ(read_dataset(obj, "TEST.OLD").code, 0);
            const std::string before = state(obj);
            // Armed just around the read under test, so that making the object, the earlier read
            // and the state dumps cannot use up the count.
            h().fail_allocation(n);
            Outcome o = read_dataset(obj, "KORSAMP.CURVES", "Curves", vars);
            h().fail_allocation(0);
            EXPECT_EQ(o.answer, 0);
            EXPECT_EQ(korsim::open_datasets(), 0u);
            const bool done = o.code == 0;
            if (done) {
                EXPECT_EQ(state(obj), full);
            } else {
                EXPECT_EQ(o.code, 1);
                EXPECT_EQ(o.message, "The curves cannot be read from the data set.");
                EXPECT_EQ(state(obj), before);
                ++failed;
            }
            term(obj);
            // Checked after term and in every round, so a leak is reported with the n that caused
            // it.
            EXPECT_EQ(h().ledger().outstanding(), 0u);
            EXPECT_EQ(korsim::open_lists(), caller_.size() + sublists);
            if (done) break;
            // Ends the test if no read ever succeeds; otherwise the loop would not stop.
            ASSERT_LT(n, 5000);
        }
        // Shows that failures were really forced: had fail_allocation no effect, the first round
        // would succeed and failed would stay 0.
        EXPECT_GT(failed, 10);
    }
}

}  // namespace
