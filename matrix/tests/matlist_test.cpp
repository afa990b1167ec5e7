// matedi and mateddc through the deliverable, as the host calls them:
// reading a matrix from its list, the write-back, the statistics list, the
// return codes and messages, and every failure leaving the lists as they
// were.
#include <cmath>
#include <limits>

#include "mxtest.h"

namespace {

using namespace mxtest;
using korsim::CallArg;

// Among matrix elements it plays a missing value; as an expected determinant it means that the
// statistic must be missing.
const double kNaN = std::nan("");
const double kInf = std::numeric_limits<double>::infinity();

class MatListTest : public MxTest {};

TEST_F(MatListTest, MatediInvertsOneByOneAndReplacesTheStatistics) {
    i32 m = matrix({{4}});
    i32 s = korsim::list_new();
    korsim::list_add_number(s, "OLD", 1);
    // A sublist next to a plain item shows whether emptying goes down into sublists: its id must
    // no longer exist after the call.
    i32 sub = korsim::list_new();
    korsim::list_add_list(s, "SUB", sub);

    Outcome o = matedi(m, CallArg::missing_num(), CallArg::integer(s));
    EXPECT_EQ(o.answer, 0);
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.message, text(MX_MSG_INVERTED));
    EXPECT_EQ(rows_of(m), (Dense{{0.25}}));
    Stats st = stats_of(s);
    EXPECT_EQ(st.names, stat_names());  // the old items gone, the seven in order
    EXPECT_FALSE(korsim::list_exists(sub));  // emptied with its sublists
    EXPECT_EQ(st.posdef, "Y");
    // DETERMINANT and TRACE describe the inverse now in the list, 1/4, and not the 4 that was
    // passed in.
    EXPECT_EQ(st.det, 0.25);
    EXPECT_EQ(st.trace, 0.25);
    EXPECT_EQ(st.positive, 1);
    EXPECT_EQ(st.negative, 0);
    EXPECT_EQ(st.zero, 0);
    // The tolerance was passed as missing, so SINGULAR reports the default that took its place.
    EXPECT_EQ(st.singular, 1e-12);

    // Without the message argument only the code comes back.
    o = matedi(m, CallArg::missing_num(), CallArg::integer(s), false);
    EXPECT_EQ(o.code, 0);
    EXPECT_FALSE(o.message.has_value());
    // The first call left 0.25 in the list, so this second inversion brings back 4.
    EXPECT_EQ(rows_of(m), (Dense{{4}}));
}

// Rows may lack elements or hold them missing: row A lacks (A,B), row B
// gives it; row C's (C,A) = 99 comes after row A's 3 and is not used.
// The integer matrix [[1,2,3],[2,3,3],[3,3,1]] of determinant -1 has the
// integer inverse [[6,-7,3],[-7,8,-3],[3,-3,1]].
TEST_F(MatListTest, MatediReadsTheFirstValueGivenAndWritesBothTriangles) {
    const std::vector<std::string> names = {"A", "B", "C"};
    i32 m = matrix(names, {{1, kNaN, 3}, {2, 3, 3}, {99, 3, 1}});
    // An item of row A that is no matrix element; the write-back has to set the elements around it
    // and leave it in place.
    i32 rowA = korsim::list_find(m, "A")->list;
    korsim::list_add_text(rowA, "NOTE", "kept");
    i32 s = korsim::list_new();

    Outcome o = matedi(m, CallArg::num(1e-12), CallArg::integer(s));
    EXPECT_EQ(o.code, 0);
    const Dense inv = {{6, -7, 3}, {-7, 8, -3}, {3, -3, 1}};
    Dense got = rows_of(m);
    // The expected inverse is all integers, so no rounding is allowed for: both triangles must
    // agree bit for bit, which also shows that the unused 99 was overwritten.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(bits(got[i][j]), bits(inv[i][j])) << i << "," << j;
    EXPECT_EQ(korsim::list_find(rowA, "NOTE")->text, "kept");
    Stats st = stats_of(s);
    EXPECT_EQ(st.det, -1);  // the inverse's
    // The diagonal of the inverse sums to 6 + 8 + 1 = 15. One negative pivot among three agrees
    // with the determinant of -1 and rules out POSDEF.
    EXPECT_EQ(st.trace, 15);
    EXPECT_EQ(st.positive, 2);
    EXPECT_EQ(st.negative, 1);
    EXPECT_EQ(st.posdef, "N");
}

// Each bad matrix must be refused with its own message while both lists stay as they were. The
// order of work matters here: a statistics list emptied before the matrix had been read would fail
// the last check.
TEST_F(MatListTest, MatediRefusesBadInputAndChangesNothing) {
    struct Case {
        const char* what;
        // A function and not an id, so that each list is built only when its case runs.
        std::function<i32()> make;
        i32 message;
    };
    const std::vector<std::string> ab = {"A", "B"};
    // In the first case (A,B) is NaN in row A and not given in row B, so neither row supplies a
    // value. 1E155 is past the accepted size of an element, while the determinant test below gets
    // 1E154 through.
    const Case cases[] = {
        {"missing in both rows", [&] { return matrix(ab, {{1, kNaN}, {std::nullopt, 1}}); },
         MX_MSG_BADELEM},
        {"1E155 in one row", [&] { return matrix(ab, {{1, 1e155}, {std::nullopt, 1}}); },
         MX_MSG_BADELEM},
        {"an infinity", [&] { return matrix(ab, {{1, 0}, {0, kInf}}); }, MX_MSG_BADELEM},
        {"an item that is a number",
         [&] {
             i32 m = matrix({{1}});
             korsim::list_add_number(m, "B", 2);
             return m;
         },
         MX_MSG_BADELEM},
        {"an unnamed row",
         [&] {
             i32 m = korsim::list_new();
             korsim::list_add_list(m, "", korsim::list_new());
             return m;
         },
         MX_MSG_NOROW},
        {"an empty list", [&] { return korsim::list_new(); }, MX_MSG_EMPTY},
        {"no list", [&] { return 0; }, MX_MSG_EMPTY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        i32 m = c.make();
        // This list comes with one item, which makes an early emptying visible as a size of 0.
        i32 s = stats_list();
        const std::string before = korsim::list_dump(m);
        Outcome o = matedi(m, CallArg::missing_num(), CallArg::integer(s));
        EXPECT_EQ(o.answer, 0);
        EXPECT_EQ(o.code, MX_BADINPUT);
        EXPECT_EQ(o.message, text(c.message));
        EXPECT_EQ(korsim::list_dump(m), before);
        EXPECT_EQ(korsim::list_size(s), 1);  // not even emptied
    }
}

// Emptying a statistics list that is the matrix list (or mateddc's target)
// or one of its rows, or holds one of them at any depth, would take rows or
// the whole list away; and of two rows of one name the second is never
// read.  All three functions refuse these before anything
// changes.  The matrix is singular for matedi, so that a refusal cannot be
// mistaken for its own -997.
TEST_F(MatListTest, StatisticsSharingTheMatrixAndTwoRowsOfOneNameAreRefused) {
    // For matedi and matedt, matrix is the list to be worked on; for mateddc it is the target that
    // receives the rows.
    struct Lists {
        i32 matrix = 0, stats = 0;
        std::vector<std::string> names = {"A", "B"};  // mateddc's name list
    };
    auto plain = [] { return matrix({{1, 1}, {1, 1}}); };
    auto row = [](i32 m, const char* name) { return korsim::list_find(m, name)->list; };
    // The OLD item gives the list content of its own besides the inner list, so that any emptying
    // changes its dump.
    auto holding = [](i32 inner) {
        i32 s = korsim::list_new();
        korsim::list_add_number(s, "OLD", 1);
        korsim::list_add_list(s, "INNER", inner);
        return s;
    };
    auto is_matrix = [&] { Lists l; l.matrix = l.stats = plain(); return l; };
    auto is_row = [&] { Lists l; l.matrix = plain(); l.stats = row(l.matrix, "B"); return l; };
    // The statistics list hangs below row A and holds row B. Lying inside a row is allowed, as the
    // next test shows; what is refused is the hold on row B, which would be lost with the
    // emptying.
    auto inside_row_holding_a_row = [&] {
        Lists l;
        l.matrix = plain();
        l.stats = holding(row(l.matrix, "B"));
        korsim::list_add_list(row(l.matrix, "A"), "NOTES", l.stats);
        return l;
    };
    auto holds = [&] { Lists l; l.matrix = plain(); l.stats = holding(l.matrix); return l; };
    // The matrix lies behind two further lists, and the SELF item makes a cycle. The check has to
    // reach the matrix and also come to an end, so it cannot follow a list it has already seen
    // without limit.
    auto holds_deep = [&] {
        Lists l;
        l.matrix = plain();
        l.stats = holding(holding(holding(l.matrix)));
        korsim::list_add_list(l.stats, "SELF", l.stats);
        return l;
    };
    // The statistics list is unrelated to the matrix here, so the repeated name is the only ground
    // for a refusal.
    auto two_rows = [&] {
        Lists l;
        l.matrix = matrix({"A", "A"}, {{1, 1}, {1, 1}});
        l.stats = stats_list();
        return l;
    };
    // Builds a target that already holds a sublist OLD and lets the given function choose the
    // statistics list from it. The inner lambda copies that function, because it runs in the loop
    // below, long after this call has returned.
    auto target_is = [&](std::function<i32(i32)> stats_of_target) {
        return [=] {
            Lists l;
            l.matrix = korsim::list_new();
            korsim::list_add_list(l.matrix, "OLD", korsim::list_new());
            l.stats = stats_of_target(l.matrix);
            return l;
        };
    };
    struct Case {
        const char* what;
        Slot fn;
        std::function<Lists()> make;
        i32 message;
    } cases[] = {
        {"matedi: the matrix list", MATEDI, is_matrix, MX_MSG_STATS_SHARED},
        {"matedi: a row", MATEDI, is_row, MX_MSG_STATS_SHARED},
        {"matedi: a list inside a row that holds a row", MATEDI, inside_row_holding_a_row,
         MX_MSG_STATS_SHARED},
        {"matedi: a list holding the matrix", MATEDI, holds, MX_MSG_STATS_SHARED},
        {"matedi: holding it three lists down, and itself", MATEDI, holds_deep, MX_MSG_STATS_SHARED},
        {"matedi: two rows of one name", MATEDI, two_rows, MX_MSG_TWO_ROWS},
        {"matedt: the matrix list", MATEDT, is_matrix, MX_MSG_STATS_SHARED},
        {"matedt: a row", MATEDT, is_row, MX_MSG_STATS_SHARED},
        {"matedt: a list holding the matrix", MATEDT, holds, MX_MSG_STATS_SHARED},
        {"matedt: two rows of one name", MATEDT, two_rows, MX_MSG_TWO_ROWS},
        {"mateddc: the target", MATEDDC, target_is([](i32 t) { return t; }), MX_MSG_STATS_SHARED},
        {"mateddc: a list inside the target", MATEDDC,
         target_is([row](i32 t) { return row(t, "OLD"); }), MX_MSG_STATS_SHARED},
        {"mateddc: a list holding the target", MATEDDC, target_is(holding), MX_MSG_STATS_SHARED},
        {"mateddc: two names the same", MATEDDC,
         [] {
             Lists l;
             l.matrix = korsim::list_new();
             l.stats = stats_list();
             l.names = {"A", "A"};
             return l;
         },
         MX_MSG_TWO_ROWS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Lists l = c.make();
        const std::string matrix_before = korsim::list_dump(l.matrix);
        const std::string stats_before = korsim::list_dump(l.stats);
        // Together with the dumps, the number of open lists shows that a refusal neither deletes a
        // list nor leaves a new one behind.
        const size_t lists_before = korsim::open_lists();
        Outcome o;
        // matedt is asked for NONE, which changes no element, and is still refused. mateddc gets
        // 1, 0.5, 1, a valid packed matrix of order 2, so its input gives no other reason to fail.
        if (c.fn == MATEDI) o = matedi(l.matrix, CallArg::missing_num(), CallArg::integer(l.stats));
        if (c.fn == MATEDT)
            o = matedt(l.matrix, "NONE", 0, CallArg::missing_num(), CallArg::integer(l.stats));
        if (c.fn == MATEDDC)
            o = mateddc(number_list({1, 0.5, 1}), text_list(l.names), CallArg::num(0), l.matrix,
                        CallArg::integer(l.stats));
        EXPECT_EQ(o.answer, 0);
        EXPECT_EQ(o.code, MX_BADINPUT);
        EXPECT_EQ(o.message, text(c.message));
        EXPECT_EQ(korsim::list_dump(l.matrix), matrix_before);
        EXPECT_EQ(korsim::list_dump(l.stats), stats_before);
        // mateddc's value and name lists are made for the call.
        EXPECT_EQ(korsim::open_lists(), lists_before + (c.fn == MATEDDC ? 2 : 0));
    }
}

// A statistics list that holds none of the matrix's lists may hold
// anything, itself and lists it shares included, and may lie inside a row:
// it is emptied, its sublists with it, and the matrix stays whole.
TEST_F(MatListTest, AStatisticsListApartFromTheMatrixRowsMayHoldAnything) {
    // The statistics list holds one list twice, itself, and a way back to itself through that
    // list. Emptying it must come to an end, delete the shared list and keep the statistics list.
    i32 m = matrix({{4, 0}, {0, 2}});
    i32 shared = korsim::list_new();
    i32 s = korsim::list_new();
    korsim::list_add_list(s, "ONE", shared);
    korsim::list_add_list(s, "TWO", shared);
    korsim::list_add_list(s, "SELF", s);
    korsim::list_add_list(shared, "BACK", s);
    i32 rowA = korsim::list_find(m, "A")->list;
    korsim::list_add_list(rowA, "NOTES", s);
    Outcome o = matedi(m, CallArg::missing_num(), CallArg::integer(s));
    EXPECT_EQ(o.code, MX_OK);
    EXPECT_EQ(stats_of(s).names, stat_names());
    EXPECT_FALSE(korsim::list_exists(shared));
    EXPECT_EQ(rows_of(m), (Dense{{0.25, 0}, {0, 0.5}}));
    // Row A still refers to the same list id: the list was emptied and refilled in place, not
    // exchanged for a new one.
    EXPECT_EQ(korsim::list_find(rowA, "NOTES")->list, s);
}

// Elimination with the last diagonal element 1 as pivot leaves 1 - 1 · 1 = 0 for the first. That
// gives one positive pivot, one zero pivot and a determinant of 0. The statistics are delivered
// although the inversion fails.
TEST_F(MatListTest, MatediLeavesASingularMatrixAndDescribesIt) {
    i32 m = matrix({{1, 1}, {1, 1}});
    i32 s = korsim::list_new();
    const std::string before = korsim::list_dump(m);
    Outcome o = matedi(m, CallArg::missing_num(), CallArg::integer(s));
    EXPECT_EQ(o.code, MX_FAILED);
    EXPECT_EQ(o.message, text(MX_MSG_SINGULAR));
    EXPECT_EQ(korsim::list_dump(m), before);
    Stats st = stats_of(s);
    EXPECT_EQ(st.names, stat_names());
    EXPECT_EQ(st.det, 0);
    EXPECT_EQ(st.trace, 2);  // of the matrix the list still holds
    EXPECT_EQ(st.positive, 1);
    EXPECT_EQ(st.negative, 0);
    EXPECT_EQ(st.zero, 1);
    EXPECT_EQ(st.posdef, "N");
}

// [[1e-13]] is singular under the default tolerance, not under a smaller one.
TEST_F(MatListTest, MatediToleranceBoundaries) {
    struct Case {
        const char* what;
        CallArg tol;
        // The tolerance the call is expected to work with, which is the given one or the default.
        double used;
    };
    const Case cases[] = {
        {"exactly the smallest accepted", CallArg::num(MX_MIN_TOL), MX_MIN_TOL},
        {"just below it", CallArg::num(std::nextafter(MX_MIN_TOL, 0.0)), 1e-12},
        {"1E-160", CallArg::num(1e-160), 1e-12},
        {"zero", CallArg::num(0), 1e-12},
        {"negative", CallArg::num(-1), 1e-12},
        {"missing", CallArg::missing_num(), 1e-12},
        {"1E-14", CallArg::num(1e-14), 1e-14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        i32 m = matrix({{1e-13}});
        i32 s = korsim::list_new();
        Outcome o = matedi(m, c.tol, CallArg::integer(s));
        // A single element is singular when its size does not exceed the tolerance: 1E-13 fails
        // under 1E-12 and is inverted under 1E-14. SINGULAR reports the tolerance used in both
        // cases.
        EXPECT_EQ(o.code, c.used < 1e-13 ? MX_OK : MX_FAILED);
        EXPECT_EQ(stats_of(s).singular, c.used);
    }
}

// The unit upper-triangular U with -1 above the diagonal has an inverse
// whose entries double along each row (2^(j-i-1)).  A = U·D·Uᵀ with D = δ·I,
// δ = 2^-500, is held exactly and factors exactly into those pivots, all
// above the tolerance, but its inverse holds about 4^(n-2)/δ: past the
// largest double.
TEST_F(MatListTest, MatediDoesNotWriteAnInverseThatIsNotFinite) {
    // With this order the inverse reaches about 4^278 · 2^500 = 2^1056, while a double ends just
    // below 2^1024.
    const int n = 280;
    const double delta = std::ldexp(1.0, -500);
    Dense a(n, std::vector<double>(n));
    // Row i of U has 1 on the diagonal and -1 to its right. The product of rows i < j is therefore
    // -1 + (n - j - 1) = n - j - 2, and of a row with itself 1 + (n - j - 1) = n - j. These are
    // small integers times a power of two, so no element is rounded.
    for (int i = 0; i < n; ++i)
        for (int j = i; j < n; ++j) a[i][j] = a[j][i] = (i == j ? n - j : n - j - 2) * delta;
    i32 m = matrix(a);
    i32 s = korsim::list_new();
    const std::string before = korsim::list_dump(m);
    Outcome o = matedi(m, CallArg::num(MX_MIN_TOL), CallArg::integer(s));
    EXPECT_EQ(o.code, MX_FAILED);
    EXPECT_EQ(o.message, text(MX_MSG_SINGULAR));
    EXPECT_EQ(korsim::list_dump(m), before);
    Stats st = stats_of(s);
    EXPECT_EQ(st.det, 0);  // of the matrix as given: δ^n, below the smallest double
    // No pivot counts as zero although the determinant is reported as 0: the failure comes from
    // the size of the inverse and not from a singular matrix.
    EXPECT_EQ(st.zero, 0);
    EXPECT_EQ(st.positive, n);
}

// The allocation of the walk through a statistics list that holds lists,
// each of the work arrays, the statistics list, the write-back and the
// statistics themselves.
TEST_F(MatListTest, MatediMemoryAndListFailuresAnswerMinus999) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        bool written;  // the inverse reached the list before the failure
        bool stats_list_given = true;
        bool stats_holds_a_list = false;  // the check walks into it
    };
    // Allocations are counted from the start of the call. With a sublist in the statistics list
    // the first one belongs to the walk; without it the first is a work array, and the fifth is
    // the last of the arrays in Work.
    const Case cases[] = {
        {"the walk through the statistics list", [&] { h().fail_allocation(1, true); }, false, true,
         true},
        {"first work array", [&] { h().fail_allocation(1, true); }, false},
        {"last work array", [&] { h().fail_allocation(5, true); }, false},
        {"no statistics list can be made", [&] { h().fail_routine(232, 94, 0); }, false, false},
        {"emptying the statistics list fails", [&] { h().fail_routine(232, 59, 1); }, false},
        {"the write-back fails", [&] { h().fail_routine(232, 107, 5); }, false},
        {"a statistic cannot be appended", [&] { h().fail_routine(232, 77, 5); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        i32 m = matrix({{2, 0}, {0, 4}});
        i32 s = korsim::list_new();
        if (c.stats_holds_a_list) korsim::list_add_list(s, "SUB", korsim::list_new());
        // Armed only after the lists are built, so that the failure strikes inside matedi and not
        // in the setup.
        c.arrange();
        Outcome o = matedi(m, CallArg::missing_num(),
                           c.stats_list_given ? CallArg::integer(s) : CallArg::missing_int());
        // Disarmed before the results are read, since rows_of goes through the lists again.
        h().fail_allocation(0);
        h().clear_routine_failures();
        EXPECT_EQ(o.code, MX_NOLIST);
        EXPECT_EQ(o.message, text(MX_MSG_NOMEM_INV));
        // The code and message are the same for every failure, so only the list tells how far the
        // call came. When appending a statistic fails, the inverse 1/2, 1/4 is already in place.
        EXPECT_EQ(rows_of(m), c.written ? (Dense{{0.5, 0}, {0, 0.25}}) : (Dense{{2, 0}, {0, 4}}));
    }
}

// The host refuses the argument list: every function answers the host 0
// and hands back nothing, the lists untouched.
TEST_F(MatListTest, ARefusedArgumentListIsAnsweredZeroWithNoResult) {
    i32 m = matrix({{4}});
    i32 s = stats_list();
    struct Case {
        const char* what;
        Slot fn;
        std::vector<CallArg> args;
    } cases[] = {
        {"matedi, too few arguments", MATEDI,
         {CallArg::list_arg(m), CallArg::missing_num(), CallArg::num_result()}},
        {"matedi, a text for the matrix", MATEDI,
         {CallArg::str("M"), CallArg::missing_num(), CallArg::integer(s), CallArg::num_result()}},
        {"matedt, too few arguments", MATEDT,
         {CallArg::list_arg(m), CallArg::str("NONE"), CallArg::list_arg(0), CallArg::missing_num(),
          CallArg::num_result()}},
        {"matedt, a number for the name", MATEDT,
         {CallArg::list_arg(m), CallArg::num(1), CallArg::list_arg(0), CallArg::missing_num(),
          CallArg::integer(s), CallArg::num_result()}},
        {"mateddc, too few arguments", MATEDDC,
         {CallArg::list_arg(number_list({1})), CallArg::list_arg(text_list({"A"})), CallArg::num(0),
          CallArg::list_arg(m), CallArg::num_result()}},
    };
    const std::string before = korsim::list_dump(m);
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = call(c.fn, c.args);
        EXPECT_EQ(o.answer, 0);
        // No value at all, as opposed to a code of 0: a function that handed back a default
        // outcome after the refusal would be caught here.
        EXPECT_FALSE(o.code.has_value());
        EXPECT_FALSE(o.message.has_value());
        EXPECT_EQ(korsim::list_dump(m), before);
        EXPECT_EQ(korsim::list_size(s), 1);
    }
}

// DETERMINANT near the ends of the double range.  matedi reports the
// inverse's, the reciprocal; mateddc and matedt the matrix's.
TEST_F(MatListTest, DeterminantExponentsNearTheEdges) {
    struct Case {
        const char* what;
        std::vector<double> diagonal;
        double matedi_det;   // NaN: missing
        double matrix_det;
    };
    // A product of 5E308 has a usable exponent but exceeds the largest double, about 1.8E308. In
    // the last case the product is 4E-308, and zpower gives 0 for 10^-308, as -308 · ln 10 is
    // about -709.2 and lies under its cut-off near -708.4. The determinant is then 0, which has no
    // reciprocal, so matedi's is missing.
    const Case cases[] = {
        {"exponent 309", {1e154, 1e154, 10}, kNaN, kNaN},
        {"exponent 308, product past the largest double", {1e154, 1e154, 5}, kNaN, kNaN},
        {"exponent 308", {1e154, 1e154}, 1e-308, 1e308},
        {"exponent -308", {2e-154, 2e-154}, kNaN, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t n = c.diagonal.size();
        Dense a(n, std::vector<double>(n, 0.0));
        std::vector<double> packed;
        for (size_t j = 0; j < n; ++j) {
            a[j][j] = c.diagonal[j];
            // Column by column down to the diagonal, the packed order in which mateddc takes its
            // values.
            for (size_t i = 0; i <= j; ++i) packed.push_back(i == j ? c.diagonal[j] : 0.0);
        }
        // Missing and 0 must be met exactly. Other determinants are compared by ratio, because
        // scaling the mantissa by tens may round and an absolute margin would mean nothing at
        // 1E308 or 1E-308.
        auto check = [](double got, double want) {
            if (std::isnan(want))
                EXPECT_TRUE(std::isnan(got)) << got;
            else if (want == 0)
                EXPECT_EQ(got, 0);
            else
                EXPECT_NEAR(got / want, 1.0, 1e-13) << got;
        };
        i32 s = korsim::list_new();
        EXPECT_EQ(matedi(matrix(a), CallArg::num(MX_MIN_TOL), CallArg::integer(s)).code, MX_OK);
        check(stats_of(s).det, c.matedi_det);
        i32 target = korsim::list_new();
        EXPECT_EQ(mateddc(number_list(packed), text_list(names_of(n)), CallArg::num(0), target,
                          CallArg::integer(s))
                      .code,
                  MX_OK);
        check(stats_of(s).det, c.matrix_det);
        // NONE leaves the matrix as it is, so matedt has to report the same determinant as
        // mateddc. All three calls share one statistics list, which each call empties before
        // filling it.
        EXPECT_EQ(matedt(matrix(a), "NONE", 0, CallArg::num(MX_MIN_TOL), CallArg::integer(s)).code,
                  MX_OK);
        check(stats_of(s).det, c.matrix_det);
    }
}

TEST_F(MatListTest, MateddcBuildsRowsAfterTheTargetsItems) {
    // Unlike matedi, mateddc works with a zero or negative tolerance as given; only a missing one
    // is replaced by the default.
    for (double tol : {0.0, -1.0, kNaN}) {
        SCOPED_TRACE(tol);
        i32 target = korsim::list_new();
        korsim::list_add_number(target, "OLD", 7);
        i32 s = korsim::list_new();
        Outcome o = mateddc(number_list({1, 0.5, 1}), text_list({"A", "B"}), CallArg::num(tol),
                            target, CallArg::integer(s));
        EXPECT_EQ(o.code, 0);
        EXPECT_EQ(o.message, text(MX_MSG_DONE));
        auto items = korsim::list_items(target);
        ASSERT_EQ(items.size(), 3u);
        EXPECT_EQ(items[0].name, "OLD");
        EXPECT_EQ(items[1].name, "A");
        EXPECT_EQ(items[2].name, "B");
        auto row = [](i32 id) {
            std::vector<std::pair<std::string, double>> v;
            for (auto& it : korsim::list_items(id)) v.emplace_back(*it.name, it.number);
            return v;
        };
        using Row = std::vector<std::pair<std::string, double>>;
        // The packed values 1, 0.5, 1 are (A,A), (A,B) and (B,B). The off-diagonal 0.5 must turn
        // up in both rows, as each row is written in full.
        EXPECT_EQ(row(items[1].list), (Row{{"A", 1}, {"B", 0.5}}));
        EXPECT_EQ(row(items[2].list), (Row{{"A", 0.5}, {"B", 1}}));
        Stats st = stats_of(s);
        EXPECT_EQ(st.names, stat_names());
        // The pivots are 1 and 1 - 0.5 · 0.5 = 0.75, so the determinant is 0.75 and both are
        // positive.
        EXPECT_EQ(st.det, 0.75);
        EXPECT_EQ(st.trace, 2);
        EXPECT_EQ(st.positive, 2);
        EXPECT_EQ(st.posdef, "Y");
        if (std::isnan(tol))
            EXPECT_EQ(st.singular, 1e-12);
        else
            EXPECT_EQ(st.singular, tol);  // used as given
    }
}

TEST_F(MatListTest, MateddcFailures) {
    struct Case {
        const char* what;
        std::function<i32()> values;
        std::function<i32()> names;
        double code;
        i32 message;
        bool no_target = false;
    };
    // Three values make a matrix of order 2, while three names need six. In the last case the
    // names are all alike, yet the message is the one for the count, so the count has to be
    // checked before the names are compared.
    const Case cases[] = {
        {"three values, three names", [] { return number_list({1, 2, 3}); },
         [] { return text_list({"A", "B", "C"}); }, MX_BADINPUT, MX_MSG_EMPTY},
        {"no name list", [] { return number_list({1}); }, [] { return 0; }, MX_BADINPUT,
         MX_MSG_EMPTY},
        {"a name that is a number", [] { return number_list({1}); }, [] { return number_list({1}); },
         MX_BADINPUT, MX_MSG_NOROW},
        {"a value that is a text", [] { return text_list({"1"}); }, [] { return text_list({"A"}); },
         MX_BADINPUT, MX_MSG_NOROW},
        {"a value of 1E155", [] { return number_list({1e155}); }, [] { return text_list({"A"}); },
         MX_BADINPUT, MX_MSG_BADELEM},
        {"no target list", [] { return number_list({1}); }, [] { return text_list({"A"}); },
         MX_NOLIST, MX_MSG_LISTFAIL, true},
        // 92682 names need 4295022903 values, which is 55607 in 32 bits.
        {"a value count that matches only in 32 bits",
         [] { return number_list(std::vector<double>(55607, 1.0)); },
         [] { return text_list(std::vector<std::string>(92682, "V")); }, MX_BADINPUT, MX_MSG_EMPTY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        i32 target = c.no_target ? 0 : korsim::list_new();
        i32 s = stats_list();
        const i32 values = c.values(), names = c.names();
        // Taken after the input lists are made, so that any later difference comes from the call
        // itself.
        const size_t lists_before = korsim::open_lists();
        Outcome o = mateddc(values, names, CallArg::num(0), target, CallArg::integer(s));
        EXPECT_EQ(o.code, c.code);
        EXPECT_EQ(o.message, text(c.message));
        if (target) {
            EXPECT_EQ(korsim::list_size(target), 0);
        }
        EXPECT_EQ(korsim::list_size(s), 1);
        EXPECT_EQ(korsim::open_lists(), lists_before);  // no row left behind
    }
}

TEST_F(MatListTest, MateddcAndMatedtWorkArrayFailureIsMessage141) {
    // No statistics list is named in either call, so the walk takes no memory and the counted
    // failure falls on a work array. The message differs from matedi's, which has MX_MSG_NOMEM_INV
    // for this.
    h().fail_allocation(3, true);
    Outcome o = mateddc(number_list({1}), text_list({"A"}), CallArg::num(0), korsim::list_new(),
                        CallArg::missing_int());
    EXPECT_EQ(o.code, MX_NOLIST);
    EXPECT_EQ(o.message, text(MX_MSG_NOMEM));
    i32 m = matrix({{1}});
    h().fail_allocation(4, true);
    o = matedt(m, "NONE", 0, CallArg::missing_num(), CallArg::missing_int());
    EXPECT_EQ(o.code, MX_NOLIST);
    EXPECT_EQ(o.message, text(MX_MSG_NOMEM));
}

}  // namespace
