// matedt through the deliverable: transformation names, the eleven
// transformations with their parameters, and the failures that leave the
// matrix list as it was.
#include <cmath>
#include <limits>

#include "kor/mxops.h"
#include "korsim/host.h"
#include "korsim/sweep.h"
#include "mxtest.h"

namespace {

using namespace mxtest;
using korsim::CallArg;

// Stored as an item's value it stands for a missing value. CORR2COV answers it with
// MX_MSG_VARIANCE, while an infinite variance gets as far as MX_MSG_TRANSFAIL.
const double kNaN = std::nan("");
const double kInf = std::numeric_limits<double>::infinity();

// The base fixture loads the deliverable for matedt and also starts the routines linked into the
// test, which is why transname can be called directly here. Its TearDown frees the lists these
// tests leave open.
class MatTransTest : public MxTest {};

TEST_F(MatTransTest, TransnameMatchesTheFirstEightSignificantCharacters) {
    struct Case {
        const char* name;
        i32 code;
    };
    // Leading blanks and case don't count, and comparison stops after eight characters from the
    // first nonblank. So "identityXY" matches, and in "sweep   x" the x is the ninth character and
    // is ignored. In "elem x" the x is the sixth and spoils the match, as does the eighth
    // character of "adddiagonal", an O where ADDDIAG has ended.
    const Case cases[] = {
        {"  corr2cov  ", TR_CORR2COV}, {"identityXY", TR_IDENTITY}, {"none", TR_NONE},
        {"Sweep", TR_SWEEP},           {"add", TR_ADD},             {"ADDDIAG", TR_ADDDIAG},
        {"MultMat", TR_MULTMAT},       {"sweep   x", TR_SWEEP},     {"adddiagonal", TR_UNKNOWN},
        {"mult diag", TR_UNKNOWN},     {"elem x", TR_UNKNOWN},      {"", TR_UNKNOWN},
        {"        ", TR_UNKNOWN},
    };
    for (const Case& c : cases) {
        // The name in a buffer of its own length, which must come back unchanged.
        std::string buf = c.name;
        EXPECT_EQ(transname(buf.data(), (i32)buf.size()), c.code) << '"' << c.name << '"';
        EXPECT_EQ(buf, c.name);
    }
    // A negative length or a null pointer must give the unknown code, even when the text itself is
    // a valid name.
    EXPECT_EQ(transname("NONE", -1), TR_UNKNOWN);
    EXPECT_EQ(transname(nullptr, 4), TR_UNKNOWN);
}

using Sub = std::vector<std::pair<std::string, double>>;

// A parameter list: an optional top-level PARAMETER, then a sublist for
// each variable named (items by name; NaN: a missing value).
i32 params(std::optional<double> top, const std::vector<std::pair<std::string, Sub>>& subs) {
    // With no arguments filled in this is still a real, empty list, unlike the 0 that the none
    // lambdas return for no list at all.
    i32 id = korsim::list_new();
    if (top) korsim::list_add_number(id, "PARAMETER", *top);
    for (auto& [name, items] : subs) {
        i32 s = korsim::list_new();
        for (auto& [k, v] : items) korsim::list_add_number(s, k, v);
        // Sublists keep the order given, which the MULT case with B before A relies on. An empty
        // sublist is added too, since its presence alone selects the variable for ELEM and SWEEP.
        korsim::list_add_list(id, name, s);
    }
    return id;
}

// The parameter list is held as a function, so each list is created only when its case runs.
struct Transformation {
    const char* what;
    const char* name;
    Dense a;
    std::function<i32()> params;
    Dense want;
};

TEST_F(MatTransTest, EachTransformationOnItsExamples) {
    auto none = [] { return 0; };
    const Dense a2 = {{1, 2}, {2, 3}};
    // Sweeping on B replaces the pivot by -1/d, divides the rest of its row and column by d, and
    // takes a[i][B]*a[B][j]/d from the other elements: the first becomes 4 - 2*2/5 = 3.2.
    const Dense s3 = {{4, 2, 1}, {2, 5, 3}, {1, 3, 6}};
    // s3 swept on B: d = 5.
    const Dense swept = {{4 - 4.0 / 5, 2.0 / 5, 1 - 6.0 / 5},
                         {2.0 / 5, -1.0 / 5, 3.0 / 5},
                         {1 - 6.0 / 5, 3.0 / 5, 6 - 9.0 / 5}};
    // MULT and ADD touch the variable's row and column, the diagonal element once: with 2 on A, a2
    // turns 1 into 2 and both 2s into 4. CORR2COV multiplies by both standard deviations, 0.5*2*3
    // = 3, and COV2CORR divides by them, 2/(2*3) = 1/3. A zero variance gives zeros, not a
    // division by zero.
    const Transformation cases[] = {
        {"MULT, the first variable with a sublist", "MULT", a2,
         [] { return params(std::nullopt, {{"A", {{"PARAMETER", 2}}}}); }, {{2, 4}, {4, 3}}},
        {"ADD", "ADD", a2, [] { return params(std::nullopt, {{"A", {{"PARAMETER", 1}}}}); },
         {{2, 3}, {3, 3}}},
        {"MULT selects by matrix order, not list order", "MULT", a2,
         [] { return params(std::nullopt, {{"B", {{"PARAMETER", 2}}}, {"A", {{"PARAMETER", 3}}}}); },
         {{3, 6}, {6, 3}}},
        {"ELEM on the only variable with a sublist", "ELEM", {{1, 2, 3}, {2, 4, 5}, {3, 5, 6}},
         [] { return params(std::nullopt, {{"B", {}}}); }, {{1, 0, 3}, {0, 1, 0}, {3, 0, 6}}},
        {"COV2CORR", "COV2CORR", {{4, 2}, {2, 9}}, none, {{1, 1.0 / 3}, {1.0 / 3, 1}}},
        {"COV2CORR with a zero variance", "COV2CORR", {{0, 0}, {0, 4}}, none, {{0, 0}, {0, 1}}},
        {"CORR2COV, a sublist more than variables", "corr2cov", {{1, 0.5}, {0.5, 1}},
         [] {
             return params(std::nullopt,
                           {{"A", {{"VARIANCES", 4}}}, {"B", {{"VARIANCES", 9}}}, {"C", {}}});
         },
         {{4, 3}, {3, 9}}},
        {"CORR2COV named in lower case between blanks", "  corr2cov ", {{1, 0.5}, {0.5, 1}},
         [] { return params(std::nullopt, {{"A", {{"VARIANCES", 4}}}, {"B", {{"VARIANCES", 9}}}}); },
         {{4, 3}, {3, 9}}},
        {"IDENTITY", "IDENTITY", {{5, 1}, {1, 7}}, none, {{1, 0}, {0, 1}}},
        {"NONE", "NONE", a2, none, a2},
        {"ADDDIAG", "ADDDIAG", a2, [] { return params(10, {}); }, {{11, 2}, {2, 13}}},
        {"MULTDIAG", "MULTDIAG", a2, [] { return params(2, {}); }, {{2, 2}, {2, 6}}},
        {"MULTMAT", "MULTMAT", a2, [] { return params(-1, {}); }, {{-1, -2}, {-2, -3}}},
        {"SWEEP", "SWEEP", s3, [] { return params(std::nullopt, {{"B", {}}}); }, swept},
    };
    for (const Transformation& c : cases) {
        SCOPED_TRACE(c.what);
        // matedt changes the list in place, so each case needs its own matrix, and the result is
        // read back from the same id.
        i32 m = matrix(c.a);
        i32 s = korsim::list_new();
        Outcome o = matedt(m, c.name, c.params(), CallArg::missing_num(), CallArg::integer(s));
        // The code is an optional, so a call that never sets it fails here as well.
        EXPECT_EQ(o.code, 0);
        EXPECT_EQ(o.message, text(MX_MSG_DONE));
        Dense got = rows_of(m);
        // An assertion rather than an expectation, because the loops below index the wanted matrix
        // by the size read back.
        ASSERT_EQ(got.size(), c.want.size());
        double trace = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            // The trace is summed from the wanted matrix, which proves that the statistics
            // describe the result: ADDDIAG must report 11 + 13 = 24, not the 4 of a2.
            trace += c.want[i][i];
            for (size_t j = 0; j < got.size(); ++j)
                EXPECT_DOUBLE_EQ(got[i][j], c.want[i][j]) << i << "," << j;
        }
        Stats st = stats_of(s);
        EXPECT_EQ(st.names, stat_names());
        EXPECT_DOUBLE_EQ(st.trace, trace);
        // The determinant tells the result from the input here: {{5, 1}, {1, 7}} has 34, the
        // identity 1.
        if (std::string(c.name) == "IDENTITY") {
            EXPECT_EQ(st.det, 1);
            EXPECT_EQ(st.positive, 2);
            EXPECT_EQ(st.posdef, "Y");
        }
    }
}

TEST_F(MatTransTest, FailuresLeaveTheListAndTheStatisticsAlone) {
    struct Case {
        const char* what;
        const char* name;
        Dense a;
        std::function<i32()> params;
        double code;
        i32 message;
        // Run just before the call, to make the host fail in the way the case needs.
        std::function<void()> arrange;
    };
    auto none = [] { return 0; };
    auto nothing = [] {};
    const Dense a2 = {{1, 0.5}, {0.5, 1}};
    auto variances = [](double a, double b) {
        // The values are captured by copy because the inner function outlives this call's
        // arguments.
        return [=] { return params(std::nullopt, {{"A", {{"VARIANCES", a}}}, {"B", {{"VARIANCES", b}}}}); };
    };
    // A PARAMETER at the top level doesn't replace the one ADD wants in the sublist. MULTMAT
    // overflows in one element only, 1e10*1e300, yet no other element may change. The last case
    // has two faults, and its message shows that the empty matrix is reported before the unknown
    // name.
    const Case cases[] = {
        {"ADDDIAG without PARAMETER", "ADDDIAG", a2, none, MX_BADINPUT, MX_MSG_TRANSFAIL, nothing},
        {"ADD without the variable's PARAMETER", "ADD", a2,
         [] { return params(5, {{"A", {}}}); }, MX_BADINPUT, MX_MSG_TRANSFAIL, nothing},
        {"MULTMAT overflowing", "MULTMAT", {{1e10, 1}, {1, 1}}, [] { return params(1e300, {}); },
         MX_BADINPUT, MX_MSG_TRANSFAIL, nothing},
        {"CORR2COV, a variance of 0", "CORR2COV", a2, variances(4, 0), MX_BADINPUT,
         MX_MSG_TRANSFAIL, nothing},
        {"CORR2COV, an infinite variance", "CORR2COV", a2, variances(kInf, 1), MX_BADINPUT,
         MX_MSG_TRANSFAIL, nothing},
        {"CORR2COV, a negative variance", "CORR2COV", a2, variances(4, -1), MX_BADINPUT,
         MX_MSG_VARIANCE, nothing},
        {"CORR2COV, a missing variance", "CORR2COV", a2, variances(kNaN, 1), MX_BADINPUT,
         MX_MSG_VARIANCE, nothing},
        {"CORR2COV, a variable without a sublist", "CORR2COV", a2,
         [] { return params(1, {{"A", {{"VARIANCES", 4}}}}); }, MX_BADINPUT, MX_MSG_VARIANCE,
         nothing},
        {"CORR2COV without a parameter list", "CORR2COV", a2, none, MX_BADINPUT, MX_MSG_VARIANCE,
         nothing},
        {"ELEM, no variable has a sublist", "ELEM", a2, [] { return params(1, {{"X", {}}}); },
         MX_BADINPUT, MX_MSG_NOVAR, nothing},
        {"SWEEP refused by the host", "SWEEP", a2, [] { return params(std::nullopt, {{"A", {}}}); },
         MX_FAILED, MX_MSG_TRANSFAIL, [] { korsim::set_sweep_mode(korsim::SweepMode::Refuse); }},
        {"SWEEP on a zero pivot", "SWEEP", {{0, 1}, {1, 1}},
         [] { return params(std::nullopt, {{"A", {}}}); }, MX_FAILED, MX_MSG_TRANSFAIL, nothing},
        {"SWEEP without memory for its status", "SWEEP", a2,
         [] { return params(std::nullopt, {{"A", {}}}); }, MX_NOLIST, MX_MSG_TRANSFAIL,
         [this] { h().fail_allocation(6, true); }},
        {"an empty matrix list before an unknown name", "ROTATE", {}, none, MX_BADINPUT,
         MX_MSG_EMPTY, nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        i32 m = c.a.empty() ? korsim::list_new() : matrix(c.a);
        i32 s = stats_list();
        i32 p = c.params();
        const std::string before = korsim::list_dump(m);
        // This must follow the building of the lists and the dump, or the arranged failure could
        // strike the setup instead of matedt.
        c.arrange();
        Outcome o = matedt(m, c.name, p, CallArg::missing_num(), CallArg::integer(s));
        // Both switches are put back before the checks, so that these and the next case run on a
        // working host.
        h().fail_allocation(0);
        korsim::set_sweep_mode(korsim::SweepMode::Sweep);
        EXPECT_EQ(o.code, c.code);
        EXPECT_EQ(o.message, text(c.message));
        EXPECT_EQ(korsim::list_dump(m), before);
        // One item is what stats_list started with; an emptied list would have none.
        EXPECT_EQ(korsim::list_size(s), 1);
    }
}

TEST_F(MatTransTest, UnknownName) {
    // The matrix has a row, so the check for an empty list can't answer first.
    i32 m = matrix({{1}});
    Outcome o = matedt(m, "ROTATE", 0, CallArg::missing_num(), CallArg::missing_int());
    EXPECT_EQ(o.code, MX_BADINPUT);
    std::string tmpl;
    korsim::message_template(MX_GROUP, MX_MSG_UNKNOWN, &tmpl);
    // This message has an insert, so the expected text is built from the template; 6 is the length
    // of the name.
    EXPECT_EQ(o.message, korsim::format(tmpl.c_str(), 6, "ROTATE"));
}

}  // namespace
