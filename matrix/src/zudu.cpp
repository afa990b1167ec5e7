// U·D·Uᵀ factorisation of a packed symmetric matrix with diagonal pivoting,
// and the inverse built from it.
//
// The factorisation runs from the last column down.  At column k it takes a
// 1×1 pivot a(k,k) or a 2×2 pivot on rows k-1 and k, interchanging one row
// of the leading block with k or k-1 when that keeps the multipliers
// bounded, and eliminates the pivot's column(s) from the leading block.
// Every elimination step updates whole contiguous columns of the packed
// storage (column j with column k, and k-1 for a 2×2 pivot), and every
// element gets its operations in one fixed order, so the result does not
// depend on how the loops are arranged.
#include <math.h>

#include "kor/zmatrix.h"

namespace {

// Start of column j in the packed storage.
inline double* column(double* ap, i32 j) { return ap + (size_t)j * ((size_t)j + 1) / 2; }

// Interchanges rows and columns p < q symmetrically within the leading block
// 0 ... q: a(m,p) <-> a(m,q) for m = 0 ... p, then a(j,q) <-> a(p,j) for
// j = q down to p.  Columns beyond q are left alone.
void interchange(double* ap, i32 p, i32 q) {
    double* cp = column(ap, p);
    double* cq = column(ap, q);
    for (i32 m = 0; m <= p; ++m) {
        double t = cp[m];
        cp[m] = cq[m];
        cq[m] = t;
    }
    double* cj = cq;  // column j, j running from q down to p
    for (i32 j = q; j >= p; --j) {
        double t = cq[j];
        cq[j] = cj[p];
        cj[p] = t;
        cj -= j;
    }
}

// The pivot threshold (1 + sqrt 17)/8, formed at run time from 17, 1 and 8.
double pivot_alpha() {
    volatile double seventeen = 17.0;
    return (sqrt(seventeen) + 1.0) / 8.0;
}

// Column c of the inverse above its diagonal, rows 0 ... cnt-1, from the
// inverse's leading block already in place: with w the old column,
// a(j,c) = sum over m <= j of a(m,j)·w[m], and each a(m,c), m < j, gains
// w[j]·a(m,j).  Both walk column j once, in one pass: the sum reads only w.
void inverse_column(double* ap, double* __restrict c, i32 cnt, double* __restrict work) {
    for (i32 m = 0; m < cnt; ++m) work[m] = c[m];
    const double* __restrict cj = ap;
    for (i32 j = 0; j < cnt; ++j) {
        const double wj = work[j];
        double s = 0.0;
        for (i32 m = 0; m < j; ++m) {
            s = s + cj[m] * work[m];
            c[m] = c[m] + wj * cj[m];
        }
        s = s + cj[j] * wj;
        c[j] = s;
        cj += j + 1;
    }
}

// a(k,k) of the inverse gains w[m]·a(m,k) for m = 0 ... k-1, one term at a time.
void inverse_diagonal(double* c, i32 k, const double* work) {
    double d = c[k];
    for (i32 m = 0; m < k; ++m) d = d + work[m] * c[m];
    c[k] = d;
}

// Determinant and pivot counts of a factored matrix.  The determinant is
// carried as a mantissa scaled into [1, 10) and a base-10 exponent; once
// the running product falls to ZM_TINY or below it stays (0, 1), and once
// it is no longer finite the determinant is missing.
void factor_stats(i32 n, double tol, i32 singular, const double* ap, const i32* pivots,
                  MatrixFactorStats* stats) {
    double mantissa = 1.0, exponent = 0.0;
    double positive = 0, negative = 0, zero = 0;
    bool missing = false;
    bool second = false;  // at the second row of a 2×2 block
    double t = 0.0;
    const double* cj = ap;
    for (i32 j = 0; j < n; cj += j + 1, ++j) {
        double d = cj[j];
        if (pivots[j] < 0) {
            // The two rows of a 2×2 block give det/t and t, t = |a(j,j+1)|.
            if (second) {
                d = t;
                second = false;
            } else if (j + 1 < n) {
                const double* cj1 = cj + j + 1;
                t = fabs(cj1[j]);
                d = t > ZM_TINY ? (d / t) * cj1[j + 1] - t : 0.0;
                second = true;
            }
        }
        if (singular == 0 && !missing) {
            mantissa = d * mantissa;
            if (!__builtin_isfinite(mantissa)) {
                missing = true;
                mantissa = exponent = zmissing_value();
            } else if (fabs(mantissa) <= ZM_TINY) {
                mantissa = 0.0;
                exponent = 1.0;
            } else {
                while (fabs(mantissa) < 1) {
                    mantissa *= 10;
                    exponent -= 1;
                }
                while (fabs(mantissa) >= 10) {
                    mantissa /= 10;
                    exponent += 1;
                }
            }
        }
        if (fabs(d) <= tol)
            zero += 1;
        else if (d > 0)
            positive += 1;
        else if (d < 0)
            negative += 1;
    }
    if (singular != 0) mantissa = exponent = 0.0;
    stats->mantissa = mantissa;
    stats->exponent = exponent;
    stats->positive = positive;
    stats->negative = negative;
    stats->zero = zero;
}

}  // namespace

extern "C" {

i32 zududec(i32 n, double tol, MatrixFactorStats* stats, PackedSymmetricMatrix* ap, i32* pivots) {
    const double alpha = pivot_alpha();
    i32 singular = 0;
    i32 k = n - 1;
    while (k >= 1) {
        double* ck = column(ap, k);
        const double absakk = fabs(ck[k]);
        // Largest off-diagonal element of column k; the lowest row wins a tie.
        i32 imax = 0;
        double colmax = fabs(ck[0]);
        for (i32 j = 1; j < k; ++j) {
            const double v = fabs(ck[j]);
            if (v > colmax) {
                colmax = v;
                imax = j;
            }
        }

        // Nothing worth a pivot: row k stays as it is, a 1×1 block counted
        // as singular, whatever block the pivot choice would have made.
        if (kor::fmax(absakk, colmax) <= tol) {
            pivots[k] = k;
            ++singular;
            --k;
            continue;
        }

        bool two = false;
        i32 p = k;  // the row interchanged with k (1×1) or with k-1 (2×2)
        if (!(absakk >= alpha * colmax)) {
            // Largest off-diagonal element of row imax within the leading block.
            const double* ci = column(ap, imax);
            double rowmax = 0.0;
            for (i32 j = 0; j < imax; ++j) {
                const double v = fabs(ci[j]);
                if (v > rowmax) rowmax = v;
            }
            const double* cj = ci + imax + 1;
            for (i32 j = imax + 1; j <= k; cj += j + 1, ++j) {
                const double v = fabs(cj[imax]);
                if (v > rowmax) rowmax = v;
            }
            if (fabs(ci[imax]) >= alpha * rowmax) {
                p = imax;
            } else if (absakk >= alpha * colmax * (colmax / rowmax)) {
                p = k;
            } else {
                two = true;
                p = imax;
            }
        }

        if (!two) {
            if (p != k) interchange(ap, p, k);
            const double r = 1.0 / ck[k];
            double* cj = ck;
            for (i32 j = k - 1; j >= 0; --j) {
                cj -= j + 1;
                const double mult = -r * ck[j];
                double* __restrict c = cj;
                for (i32 m = 0; m <= j; ++m) c[m] = c[m] + mult * ck[m];
                ck[j] = mult;
            }
            pivots[k] = p;
            k -= 1;
        } else {
            double* ckm1 = ck - k;
            if (p != k - 1) {
                interchange(ap, p, k - 1);
                double t = ck[k - 1];
                ck[k - 1] = ck[p];
                ck[p] = t;
            }
            if (k >= 2) {
                const double e = 1.0 / ck[k - 1];
                const double ak = ck[k] * e;
                const double akm1 = ckm1[k - 1] * e;
                const double rd = 1.0 / (1.0 - ak * akm1);
                double* cj = ckm1;
                for (i32 j = k - 2; j >= 0; --j) {
                    cj -= j + 1;
                    const double bk = ck[j] * e;
                    const double bkm1 = ckm1[j] * e;
                    const double mulk = (akm1 * bk - bkm1) * rd;
                    const double mulkm1 = (ak * bkm1 - bk) * rd;
                    double* __restrict c = cj;
                    for (i32 m = 0; m <= j; ++m) c[m] = c[m] + (ck[m] * mulk + ckm1[m] * mulkm1);
                    ck[j] = mulk;
                    ckm1[j] = mulkm1;
                }
            }
            pivots[k] = pivots[k - 1] = -(p + 1);
            k -= 2;
        }
    }
    if (k == 0) {
        pivots[0] = 0;
        if (fabs(ap[0]) <= tol) ++singular;
    }

    if (stats) factor_stats(n, tol, singular, ap, pivots, stats);
    return singular;
}

void zuduinv(i32 n, PackedSymmetricMatrix* ap, const i32* pivots, double* work) {
    i32 k = 0;
    while (k <= n - 1) {
        double* ck = column(ap, k);
        i32 step;
        if (pivots[k] >= 0) {
            ck[k] = 1.0 / ck[k];
            if (k > 0) {
                inverse_column(ap, ck, k, work);
                inverse_diagonal(ck, k, work);
            }
            step = 1;
        } else {
            double* ck1 = ck + k + 1;
            const double t = fabs(ck1[k]);
            const double f = 1.0 / t;
            const double ak = ck[k] * f;
            const double akp1 = ck1[k + 1] * f;
            const double akkp1 = ck1[k] * f;
            const double m = f / (ak * akp1 - 1.0);
            ck[k] = akp1 * m;
            ck1[k + 1] = ak * m;
            ck1[k] = -akkp1 * m;
            if (k > 0) {
                inverse_column(ap, ck1, k, work);
                double s1 = 0.0, s2 = 0.0;
                for (i32 i = 0; i < k; ++i) {
                    s1 = s1 + work[i] * ck1[i];
                    s2 = s2 + ck1[i] * ck[i];
                }
                ck1[k + 1] = ck1[k + 1] + s1;
                ck1[k] = ck1[k] + s2;
                inverse_column(ap, ck, k, work);
                inverse_diagonal(ck, k, work);
            }
            step = 2;
        }

        // Undo the factorisation's interchange of this block.
        const i32 s = pivots[k] >= 0 ? pivots[k] : -pivots[k] - 1;
        if (s != k) {
            interchange(ap, s, k);
            if (step == 2) {
                double* ck1 = ck + k + 1;
                double t = ck1[s];
                ck1[s] = ck1[k];
                ck1[k] = t;
            }
        }
        k += step;
    }
}

}  // extern "C"
