// Packed indexing, fills, scans for missing and oversized values, the
// maximum and the guarded power function.
#include "kor/zmatrix.h"

#include <math.h>

extern "C" {


void vzfdl(double value, double* p, i32 n) {
    for (i32 i = 0; i < n; ++i) p[i] = value;
}

i32 zmissr(double x, double limit, i32* count) {
    if (fpclassify(x) == FP_NAN) return 1;
    if (fabs(x) > limit) {
        if (count) ++*count;
        return -1;
    }
    return 0;
}

i32 zmissrn(const double* p, i32 n, double limit, i32* count) {
    // Most matrices hold neither: find the first element that is a NaN or
    // above the limit with one compare each (a NaN fails every compare),
    // then tell which from there on.
    i32 first = 0;
    while (first < n && fabs(p[first]) <= limit) ++first;
    for (i32 i = first; i < n; ++i) {
        u64 bits;
        memcpy(&bits, &p[i], sizeof bits);
        // A NaN: exponent all ones and a fraction that is not zero.
        if ((bits & 0x7FF0000000000000ull) == 0x7FF0000000000000ull && (bits & 0x000FFFFFFFFFFFFFull))
            return 1;
        if (fabs(p[i]) > limit) {
            if (count) ++*count;
            return -1;
        }
    }
    return 0;
}

double zpower(double x, double y, i32* code) {
    if (x == 0) {
        if (y > 0) {
            *code = 0;
            return 0.0;
        }
        *code = 3;
        return zmissing_value();
    }
    if (y > 0 && y == 1) {
        *code = 0;
        return x;
    }
    if (y == 0) {
        *code = 0;
        return 1.0;
    }

    const double ax = fabs(x), ay = fabs(y);
    // Integral exponents are those a 32-bit integer holds (below 2^31 - 1).
    bool integral = false, odd = false;
    u32 iy = 0;
    if (ay < 2147483647.0) {
        iy = (u32)(i32)ay;
        integral = ay == (double)iy;
        odd = integral && (iy & 1u);
    }
    if (x < 0 && !integral) {
        *code = 2;
        return zmissing_value();
    }
    if (ax == 1) {
        *code = 0;
        return x < 0 && odd ? -1.0 : 1.0;
    }
    if (ay >= ZM_LIMIT) {
        if ((ax > 1) == (y > 0)) {
            *code = 1;
            return zmissing_value();
        }
        *code = 0;
        return 0.0;
    }

    *code = 0;
    // Natural logarithm of the result, raised by three units in the last
    // place so that the overflow test errs on the safe side.
    const double t = y * log(ax) * (1.0 + 6.0 * 1.110223024625157E-16);
    if (t >= 709.782712893384) {
        *code = 1;
        return zmissing_value();
    }
    if (t <= -708.3964185) return 0.0;

    double r;
    if (integral && fabs(t) < 52.0 * 1.3862943611198906) {
        // Square and multiply, lowest bit first: exact wherever the powers
        // are representable, as for the powers of ten of a determinant.
        r = 1.0;
        double s = ax;
        for (u32 u = iy;;) {
            if (u & 1u) r = r * s;
            u >>= 1;
            if (u == 0) break;
            s = s * s;
        }
        if (!(y > 0)) r = 1.0 / r;
    } else {
        r = pow(ax, y);
    }
    return x < 0 && odd ? -r : r;
}

}  // extern "C"

namespace kor {
double fmax(double a, double b) { return b < a ? a : b; }
}  // namespace kor
