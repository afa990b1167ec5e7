// The U·D·Uᵀ factorisation and the inverse: pivot choices and their
// encoding, exact inverses, tolerance and singular blocks, the determinant
// as mantissa and exponent, rounding, and random matrices against
// references computed here.
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "kor/zmatrix.h"
#include "korsim/testing.h"

// The frame's image record names the module-record list, which only a
// deliverable defines; these tests link the frame without one.
extern "C" __attribute__((weak)) const ModuleRecord* const mcn_pcns[2] = {nullptr, nullptr};

namespace {

class ZuduTest : public korsim::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        mcn_main(h().gcb(), nullptr);  // the missing value is read through the anchors
    }
};

u64 bits(double d) {
    u64 b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

using Dense = std::vector<std::vector<double>>;

Dense unpack(int n, const std::vector<double>& ap) {
    Dense a(n, std::vector<double>(n));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) a[i][j] = ap[zisub(i, j)];
    return a;
}

struct Factored {
    std::vector<double> ap;
    std::vector<i32> pivots;
    MatrixFactorStats stats;
    i32 singular;
};

Factored factor(int n, std::vector<double> ap, double tol) {
    Factored f{std::move(ap), std::vector<i32>(n, 99), {}, 0};
    f.singular = zududec(n, tol, &f.stats, f.ap.data(), f.pivots.data());
    return f;
}

std::vector<double> invert(int n, Factored f) {
    std::vector<double> work(n);
    zuduinv(n, f.ap.data(), f.pivots.data(), work.data());
    return f.ap;
}

// ---------------------------------------------------------------------------
// Exact cases: integer matrices of determinant ±1 whose factorisation and
// inverse are exact, so the inverse must come out as the integer inverse,
// bit for bit.  Each names the pivot choices the factorisation makes, from
// the last column down.

struct ExactCase {
    const char* name;
    int n;
    std::vector<double> a;        // packed upper triangle
    std::vector<i32> pivots;
    std::vector<double> inverse;  // packed upper triangle
    double mantissa, exponent;
    int positive, negative;
};

const ExactCase kExact[] = {
    {"n = 1", 1, {4}, {0}, {0.25}, 4, 0, 1, 0},
    {"n = 1, determinant 250", 1, {250}, {0}, {1.0 / 250}, 2.5, 2, 1, 0},
    // Column 3 is (1, -1, 1 | 2): |a(3,3)| >= alpha·colmax each time down.
    {"1x1 without interchange", 4, {1, 1, 1, 2, -1, -1, 1, -1, 1, 2}, {0, 1, 2, 3},
     {2, -3, 6, 3, -5, 4, -4, 7, -6, 9}, -1, 0, 3, 1},
    // Column 2 is (2, 2 | 1): the tie goes to row 0, whose diagonal 2 is
    // large against its row; row 1 would have given a 2x2 block.
    {"1x1 with interchange, colmax tie", 3, {2, 1, 0, 2, 2, 1}, {0, 0, 0}, {4, -3, 2, -2, 2, 1}, -1, 0,
     2, 1},
    // Column 3 is (1, -2, -2 | 1), the tie going to row 1: |a(3,3)| < alpha·2,
    // a(1,1) = 1 small against rowmax 3, but 1 >= alpha·2·(2/3): a(3,3)
    // stays the pivot.  Row 2 would have been interchanged with row 3.
    {"1x1 kept by colmax^2/rowmax", 4, {0, -2, 1, -1, 3, 3, 1, -2, -2, 1}, {0, 1, 2, 3},
     {2, -1, 0, 3, -1, 3, 2, -1, 1, -1}, 1, 0, 2, 2},
    {"2x2 without interchange", 4, {1, 1, -2, -1, -2, 0, -1, 1, 2, -1}, {0, 1, -3, -3},
     {-4, 0, -1, -3, 0, -2, -2, -1, -1, -2}, -1, 0, 1, 3},
    {"2x2 twice", 4, {0, 0, 0, 0, 1, 1, 1, 0, 2, 1}, {-1, -1, -3, -3}, {-1, -2, -1, 0, 1, 0, 1, 0, 0, 0},
     1, 0, 2, 2},
    {"2x2 with interchange", 4, {-1, -1, 1, 2, 1, 2, 1, 2, -1, 0}, {0, 1, -2, -2},
     {13, -8, 5, -3, 2, 1, 12, -7, -3, 11}, -1, 0, 3, 1},
    {"2x2 with interchange, then 2x2", 4, {-1, 1, -1, 1, -2, -1, -2, 3, 1, -1}, {-1, -1, -2, -2},
     {1, 1, 1, -3, -2, 1, -2, -1, 1, 1}, 1, 0, 2, 2},
    // Column 2 is (3, 3 | 1): the tie goes to row 0, which is interchanged
    // with row 1 for a 2x2 block; row 1 would have been a 1x1 pivot
    // interchanged with row 2.
    {"2x2 with interchange, colmax tie", 3, {1, 2, 3, 3, 3, 1}, {0, -1, -1}, {6, -7, 8, 3, -3, 1}, -1, 0,
     2, 1},
    // [[0,3],[3,0]]: one 2x2 block; its inverse's diagonal is 0·M with
    // M < 0, a negative zero.
    {"n = 2, [[0,3],[3,0]]", 2, {0, 3, 0}, {-1, -1}, {-0.0, 1.0 / 3, -0.0}, -9, 0, 1, 1},
};

TEST_F(ZuduTest, ExactCasesPivotAndInvertBitForBit) {
    for (const ExactCase& c : kExact) {
        SCOPED_TRACE(c.name);
        Factored f = factor(c.n, c.a, 1e-12);
        EXPECT_EQ(f.singular, 0);
        EXPECT_EQ(f.pivots, c.pivots);
        EXPECT_EQ(f.stats.mantissa, c.mantissa);
        EXPECT_EQ(f.stats.exponent, c.exponent);
        EXPECT_EQ(f.stats.positive, c.positive);
        EXPECT_EQ(f.stats.negative, c.negative);
        EXPECT_EQ(f.stats.zero, 0);
        std::vector<double> inv = invert(c.n, f);
        for (size_t i = 0; i < inv.size(); ++i)
            EXPECT_EQ(bits(inv[i]), bits(c.inverse[i])) << "element " << i << ": " << inv[i];
    }
}

// ---------------------------------------------------------------------------
// Tolerance, singular blocks and the pivot counts.

struct ToleranceCase {
    const char* name;
    int n;
    std::vector<double> a;
    double tol;
    i32 singular;
    std::vector<i32> pivots;
    int positive, negative, zero;
};

const double kAlpha = (std::sqrt(17.0) + 1) / 8;

const ToleranceCase kTolerance[] = {
    {"n = 1 at the tolerance", 1, {1e-12}, 1e-12, 1, {0}, 0, 0, 1},
    {"n = 1 at minus the tolerance", 1, {-1e-12}, 1e-12, 1, {0}, 0, 0, 1},
    {"n = 1 just above the tolerance", 1, {std::nextafter(1e-12, 1.0)}, 1e-12, 0, {0}, 1, 0, 0},
    {"zero row between two pivots", 3, {2, 0, 0, 0, 0, 3}, 1e-12, 1, {0, 1, 2}, 2, 0, 1},
    {"zero matrix", 2, {0, 0, 0}, 1e-12, 2, {0, 1}, 0, 0, 2},
    // The pivot choice on row 2 would be a 2x2 block on tiny elements: only
    // row 2 is left, and rows 0 and 1 still make their 2x2 block.
    {"tiny block leaves row k only", 3, {1, 5, 0, 0, 1e-13, 0}, 1e-12, 1, {-1, -1, 2}, 1, 1, 1},
    // The block's measure (colmax) is above the tolerance, its pivot is not:
    // factored, and counted as a zero pivot.
    {"pivot at the tolerance in a block above it", 2, {1, 1.2e-12, 1e-12}, 1e-12, 0, {0, 1}, 1, 0, 1},
    {"|a(k,k)| = alpha·colmax is a 1x1 pivot", 2, {5, 1, kAlpha}, 1e-12, 0, {0, 1}, 2, 0, 0},
    {"|a(k,k)| just below alpha·colmax interchanges", 2, {5, 1, std::nextafter(kAlpha, 0.0)}, 1e-12, 0,
     {0, 0}, 2, 0, 0},
};

TEST_F(ZuduTest, ToleranceDecidesSingularBlocksAndZeroPivots) {
    for (const ToleranceCase& c : kTolerance) {
        SCOPED_TRACE(c.name);
        Factored f = factor(c.n, c.a, c.tol);
        EXPECT_EQ(f.singular, c.singular);
        EXPECT_EQ(f.pivots, c.pivots);
        EXPECT_EQ(f.stats.positive, c.positive);
        EXPECT_EQ(f.stats.negative, c.negative);
        EXPECT_EQ(f.stats.zero, c.zero);
        if (c.singular != 0) {
            EXPECT_EQ(bits(f.stats.mantissa), bits(0.0));
            EXPECT_EQ(bits(f.stats.exponent), bits(0.0));
        } else {
            EXPECT_NE(f.stats.mantissa, 0);
        }
    }
}

TEST_F(ZuduTest, SingularBlockIsLeftUnfactored) {
    // Row 1 is left as it is; rows 0 and 2 are factored around it.
    Factored f = factor(3, {4, 0, 0, 2, 0, 8}, 1e-12);
    EXPECT_EQ(f.singular, 1);
    EXPECT_EQ(f.pivots, (std::vector<i32>{0, 1, 2}));
    EXPECT_EQ(f.ap, (std::vector<double>{3.5, 0, 0, -0.25, 0, 8}));
}

TEST_F(ZuduTest, NegativeToleranceEliminatesEveryBlockWithoutTrapping) {
    Factored f = factor(2, {0, 0, 0}, -1);
    EXPECT_EQ(f.singular, 0);
    EXPECT_EQ(f.pivots, (std::vector<i32>{0, 1}));
    EXPECT_TRUE(std::isnan(f.ap[0]));
    EXPECT_TRUE(std::isnan(f.stats.mantissa));
    EXPECT_EQ(f.stats.positive + f.stats.negative + f.stats.zero, 0);
}

TEST_F(ZuduTest, StatisticsAreOptional) {
    std::vector<double> ap = {0, 3, 0};
    std::vector<i32> piv(2);
    EXPECT_EQ(zududec(2, 1e-12, nullptr, ap.data(), piv.data()), 0);
    EXPECT_EQ(piv, (std::vector<i32>{-1, -1}));
}

// ---------------------------------------------------------------------------
// The determinant as mantissa and base-10 exponent, at the ends of the
// double range and beyond.

TEST_F(ZuduTest, DeterminantExponentReachesBeyondTheDoubleRange) {
    struct Case {
        const char* name;
        std::vector<double> diagonal;
        double mantissa, exponent;  // mantissa NaN: missing
    } cases[] = {
        {"2e308", {4e200, 5e107}, 2, 308},
        {"2e-308", {4e-200, 5e-109}, 2, -308},
        {"2e401", {4e200, 5e200}, 2, 401},
        {"2e-408, signs", {-4e-200, 5e-109, -1e-100}, 2, -408},
        {"1e616", {1e308, 1e308}, 1, 616},
        {"just above tiny", {std::nextafter(ZM_TINY, 1.0)}, 2.225073858507202, -308},
        {"at tiny", {ZM_TINY}, 0, 1},
        // 1.5e-308 falls to tiny or below and stays (0, 1) after 1e300.
        {"product falls to tiny", {1.5, 1e-308, 1e300}, 0, 1},
        // 5·1e308 is no longer finite: the determinant is missing.
        {"product overflows", {5, 1e308}, NAN, NAN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = (int)c.diagonal.size();
        std::vector<double> ap(zpacked_count(n), 0.0);
        for (int i = 0; i < n; ++i) ap[zisub(i, i)] = c.diagonal[i];
        Factored f = factor(n, ap, 0);
        EXPECT_EQ(f.singular, 0);
        EXPECT_EQ(f.stats.positive + f.stats.negative, n);
        if (std::isnan(c.mantissa)) {
            EXPECT_TRUE(std::isnan(f.stats.mantissa));
            EXPECT_TRUE(std::isnan(f.stats.exponent));
        } else {
            EXPECT_NEAR(f.stats.mantissa, c.mantissa, 1e-13 * std::fabs(c.mantissa));
            EXPECT_EQ(f.stats.exponent, c.exponent);
        }
    }
}

// ---------------------------------------------------------------------------
// Rounding: every product and quotient is rounded to double before the next
// operation.  For [[1, 1.1], [1.1, 3]] the factored a(0,0) = 1 + (-(1/3)·1.1)·1.1
// is 0x1.317e4b17e4b18p-1; a fused multiply-add or x87 extended precision
// gives 0x1.317e4b17e4b17p-1.

TEST_F(ZuduTest, EveryOperationIsRoundedToDouble) {
    Factored f = factor(2, {1, 1.1, 3}, 1e-12);
    ASSERT_EQ(f.pivots, (std::vector<i32>{0, 1}));
    EXPECT_EQ(bits(f.ap[0]), bits(0x1.317e4b17e4b18p-1));
    EXPECT_EQ(bits(f.ap[1]), bits(-0x1.7777777777778p-2));
    EXPECT_EQ(bits(f.stats.mantissa), bits(0x1.ca3d70a3d70a3p+0));
    std::vector<double> inv = invert(2, f);
    EXPECT_EQ(bits(inv[0]), bits(0x1.ad0cdf1b2c55dp+0));
    EXPECT_EQ(bits(inv[1]), bits(-0x1.3aa30a02dc3efp-1));
    EXPECT_EQ(bits(inv[2]), bits(0x1.1e0894bcc8393p-1));
}

// Every branch in one matrix, to the last bit: a 2x2 block with
// interchange, a 1x1 pivot, a 1x1 pivot with interchange and a 2x2 block.
// The values were computed separately in the same order of operations; an
// update of a(m,j) by a(m,k)·MULK and a(m,k-1)·MULKM1 one after the other, a
// multiplier formed by division, a(k,k) of the inverse raised by one dot
// product, or the 2x2 inverse block divided by t·(AK·AKP1 - 1) each changes
// some of them.
TEST_F(ZuduTest, OperationOrderIsFixedToTheLastBit) {
    const std::vector<double> a = {0.02, 2.8,  0.05, 2.3,  1.7,  1.1,  0.3, 1.7, 0.9, -2.1, 1.1,
                                   2.3,  -2.1, -1.3, 0.9,  1.7,  -2.9, -1.3, -2.1, 2.8, 0.05};
    const std::vector<double> factored = {
        -0x1.924d591a108c6p+0, -0x1.296a18dc97500p+2, -0x1.546affb76b284p+1,
        -0x1.4738507534b9fp-1, -0x1.8f4caf9bf4617p+0, 0x1.bde71b40702f2p+1,
        -0x1.4834e38410b06p-3, -0x1.2eadb364663a2p-2, -0x1.e078e56fa0926p-3,
        -0x1.213da4ddbaca2p+2, 0x1.34c0be0074ecap-1,  0x1.f57ebe7561836p-1,
        -0x1.c0d17d38b615ep-2, -0x1.6db14a113424fp-1, 0x1.999999999999ap-5,
        0x1.f3ab0c1a7d9a3p-1,  0x1.9eb7269817c02p-1,  0x1.2844d0935f88bp-1,
        0x1.25d5381a2fa72p-1,  -0x1.7333333333333p+1, 0x1.999999999999ap-5,
    };
    const std::vector<double> inverse = {
        0x1.2ef0d43575477p-5,  -0x1.8d6147d24db3cp-6, 0x1.1b8a8bd97eefcp-3,
        0x1.463d8dd2ea4c1p-2,  -0x1.0b22b80de8052p-3, 0x1.38bcedd1f578cp-3,
        -0x1.6e7ddce275980p-4, 0x1.109838419544dp-3,  -0x1.068b4877d5804p-7,
        -0x1.b6cd5030273e3p-3, 0x1.e810a77654bc0p-6,  0x1.9bbc7b181be89p-3,
        -0x1.113b2dfc9bf8ap-2, 0x1.fe6daeeb14376p-6,  0x1.71971c24ba881p-4,
        0x1.8bb8c78c88a14p-3,  -0x1.a3874368a1908p-3, 0x1.6daf486fcd3efp-3,
        -0x1.8478dc3117fbfp-3, -0x1.197de50a02d11p-5, 0x1.31abfb7a50594p-3,
    };
    Factored f = factor(6, a, 1e-12);
    ASSERT_EQ(f.pivots, (std::vector<i32>{-1, -1, 0, 3, -2, -2}));
    EXPECT_EQ(f.singular, 0);
    EXPECT_EQ(bits(f.stats.mantissa), bits(-0x1.27143de0c766bp+1));
    EXPECT_EQ(f.stats.exponent, 3);
    EXPECT_EQ(f.stats.positive, 3);
    EXPECT_EQ(f.stats.negative, 3);
    for (size_t i = 0; i < factored.size(); ++i)
        EXPECT_EQ(bits(f.ap[i]), bits(factored[i])) << "factor " << i;
    std::vector<double> inv = invert(6, f);
    for (size_t i = 0; i < inverse.size(); ++i) EXPECT_EQ(bits(inv[i]), bits(inverse[i])) << "inverse " << i;
}

// ---------------------------------------------------------------------------
// Random matrices against references computed here.

// Characteristic polynomial det(λI - A) = Σ c[i] λ^i of an integer matrix,
// exactly (Faddeev–LeVerrier; every division is exact).
std::vector<long long> char_poly(const std::vector<std::vector<long long>>& a) {
    const int n = (int)a.size();
    std::vector<long long> c(n + 1, 0);
    c[n] = 1;
    std::vector<std::vector<long long>> m(n, std::vector<long long>(n, 0)), am = m;
    for (int k = 1; k <= n; ++k) {
        // M_k = A·M_{k-1} + c[n-k+1]·I, c[n-k] = -tr(A·M_k)/k
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                long long s = 0;
                for (int l = 0; l < n; ++l) s += a[i][l] * m[l][j];
                am[i][j] = s + (i == j ? c[n - k + 1] : 0);
            }
        m = am;
        long long tr = 0;
        for (int i = 0; i < n; ++i)
            for (int l = 0; l < n; ++l) tr += a[i][l] * m[l][i];
        c[n - k] = -tr / k;
    }
    return c;
}

// Inertia of a symmetric matrix from its characteristic polynomial: all
// roots are real, so Descartes' rule of signs counts them exactly.
void inertia(const std::vector<long long>& c, int* pos, int* neg, int* zero) {
    const int n = (int)c.size() - 1;
    int z = 0;
    while (z <= n && c[z] == 0) ++z;
    auto changes = [&](bool mirrored) {
        int count = 0, last = 0;
        for (int i = n; i >= 0; --i) {
            if (c[i] == 0) continue;
            int s = (c[i] > 0 ? 1 : -1) * (mirrored && (i & 1) ? -1 : 1);
            if (last != 0 && s != last) ++count;
            last = s;
        }
        return count;
    };
    *zero = z;
    *pos = changes(false);
    *neg = changes(true);
}

// Determinant of a dense matrix by Gaussian elimination with partial
// pivoting in long double.
long double det_ld(Dense a, int n) {
    std::vector<std::vector<long double>> m(n, std::vector<long double>(n));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) m[i][j] = a[i][j];
    long double det = 1;
    for (int c = 0; c < n; ++c) {
        int p = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[p][c])) p = r;
        if (m[p][c] == 0) return 0;
        if (p != c) {
            std::swap(m[p], m[c]);
            det = -det;
        }
        det *= m[c][c];
        for (int r = c + 1; r < n; ++r) {
            long double f = m[r][c] / m[c][c];
            for (int j = c; j < n; ++j) m[r][j] -= f * m[c][j];
        }
    }
    return det;
}

// log10 |det| and sign from the factorisation's mantissa and exponent.
double log10_det(const MatrixFactorStats& s) { return std::log10(std::fabs(s.mantissa)) + s.exponent; }

// ‖A·X - I‖ against n·eps·‖A‖·‖X‖ (max norms), X the packed inverse.
double scaled_residual(int n, const std::vector<double>& a, const std::vector<double>& x) {
    Dense A = unpack(n, a), X = unpack(n, x);
    long double r = 0, na = 0, nx = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            long double s = i == j ? -1.0L : 0.0L;
            for (int l = 0; l < n; ++l) s += (long double)A[i][l] * X[l][j];
            r = std::max(r, std::fabs(s));
            na = std::max(na, (long double)std::fabs(A[i][j]));
            nx = std::max(nx, (long double)std::fabs(X[i][j]));
        }
    return (double)(r / (n * n * 2.220446049250313e-16L * na * nx));
}

struct PivotTally {
    int interchanges = 0, blocks2 = 0;
    void add(const std::vector<i32>& p) {
        for (size_t k = 0; k < p.size(); ++k) {
            if (p[k] < 0) {  // rows k and k+1
                ++blocks2;
                if (-p[k] - 1 != (i32)k) ++interchanges;
                ++k;
            } else if (p[k] != (i32)k) {
                ++interchanges;
            }
        }
    }
};

TEST_F(ZuduTest, RandomIntegerMatricesMatchExactDeterminantAndInertia) {
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> entry(-3, 3), coin(0, 1);
    PivotTally tally;
    int nonsingular = 0;
    for (int trial = 0; trial < 600; ++trial) {
        const int n = 1 + trial % 7;
        std::vector<std::vector<long long>> a(n, std::vector<long long>(n));
        for (int i = 0; i < n; ++i)
            for (int j = i; j < n; ++j) a[i][j] = a[j][i] = (i == j && coin(rng)) ? 0 : entry(rng);
        std::vector<long long> c = char_poly(a);
        const long long det = (n % 2 ? -1 : 1) * c[0];
        if (det == 0) continue;
        ++nonsingular;
        int pos, neg, zero;
        inertia(c, &pos, &neg, &zero);

        std::vector<double> ap(zpacked_count(n));
        for (int j = 0; j < n; ++j)
            for (int i = 0; i <= j; ++i) ap[zisub(i, j)] = (double)a[i][j];
        SCOPED_TRACE(::testing::Message() << "trial " << trial << " n " << n << " det " << det);
        Factored f = factor(n, ap, 1e-12);
        tally.add(f.pivots);
        ASSERT_EQ(f.singular, 0);
        EXPECT_EQ(f.stats.positive, pos);
        EXPECT_EQ(f.stats.negative, neg);
        EXPECT_EQ(f.stats.zero, 0);
        EXPECT_EQ(f.stats.mantissa > 0, det > 0);
        EXPECT_NEAR(log10_det(f.stats), std::log10(std::fabs((double)det)), 1e-10);
        EXPECT_LT(scaled_residual(n, ap, invert(n, f)), 64.0);
    }
    EXPECT_GT(nonsingular, 400);
    EXPECT_GT(tally.blocks2, 0);
    EXPECT_GT(tally.interchanges, 0);
}

TEST_F(ZuduTest, RandomIndefiniteAndCovarianceMatrices) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> uni(-1, 1);
    std::normal_distribution<double> gauss(0, 1);
    PivotTally tally;
    for (int n : {3, 8, 17, 40, 64}) {
        for (int kind = 0; kind < 2; ++kind) {
            for (int rep = 0; rep < 3; ++rep) {
                SCOPED_TRACE(::testing::Message() << (kind ? "covariance" : "indefinite") << " n " << n
                                                  << " rep " << rep);
                std::vector<double> ap(zpacked_count(n));
                if (kind == 0) {
                    // Small diagonal elements make the interchanges and 2x2 blocks.
                    for (int j = 0; j < n; ++j)
                        for (int i = 0; i <= j; ++i) ap[zisub(i, j)] = uni(rng) * (i == j && rep ? 1e-2 : 1);
                } else {
                    const int m = n + 3;
                    Dense x(m, std::vector<double>(n));
                    for (auto& row : x)
                        for (double& v : row) v = gauss(rng);
                    for (int j = 0; j < n; ++j)
                        for (int i = 0; i <= j; ++i) {
                            double s = 0;
                            for (int l = 0; l < m; ++l) s += x[l][i] * x[l][j];
                            ap[zisub(i, j)] = s / m;
                        }
                }
                Dense a = unpack(n, ap);
                const long double det = det_ld(a, n);
                // Inertia by Sylvester: the sign changes along the leading minors.
                int neg = 0;
                long double prev = 1;
                for (int k = 1; k <= n; ++k) {
                    long double d = det_ld(a, k);
                    if ((d < 0) != (prev < 0)) ++neg;
                    prev = d;
                }

                Factored f = factor(n, ap, 1e-12);
                tally.add(f.pivots);
                ASSERT_EQ(f.singular, 0);
                EXPECT_EQ(f.stats.negative, neg);
                EXPECT_EQ(f.stats.positive, n - neg);
                EXPECT_EQ(f.stats.zero, 0);
                if (kind == 1) {
                    EXPECT_EQ(neg, 0);
                }
                EXPECT_EQ(f.stats.mantissa > 0, det > 0);
                EXPECT_NEAR(log10_det(f.stats), (double)std::log10(std::fabs(det)), 1e-9);
                EXPECT_LT(scaled_residual(n, ap, invert(n, f)), 64.0);
            }
        }
    }
    EXPECT_GT(tally.blocks2, 0);
    EXPECT_GT(tally.interchanges, 0);
}

}  // namespace
