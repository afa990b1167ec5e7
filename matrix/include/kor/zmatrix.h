// Symmetric matrix numerics of the matrix list functions.
//
// A symmetric n×n matrix is held as its upper triangle, column by column
// (a PackedSymmetricMatrix of n(n+1)/2 doubles): a(0,0), a(0,1), a(1,1),
// a(0,2), a(1,2), a(2,2), ...  Column j is the j+1 contiguous elements
// a(0,j) ... a(j,j) from index j(j+1)/2; element (i,j), in either order, lies
// at zisub(i,j).
//
// zududec factors such a matrix in place as U·D·Uᵀ with diagonal pivoting
// (1×1 and 2×2 blocks of D, symmetric interchanges) and reports the
// determinant and the signs of the pivots; zuduinv turns the factors into
// the upper triangle of the inverse.  The order of the floating-point
// operations in both is fixed: results are reproducible to the last bit.
//
// Nothing here allocates or keeps state; the callers own every array.
#pragma once

#include <string.h>

#include "kor/abi.h"
#include "kor/frame.h"

// Element type of the packed upper triangle; a PackedSymmetricMatrix* points
// at its first element.
typedef double PackedSymmetricMatrix;

// What zududec reports about the matrix it factored.
struct MatrixFactorStats {
    double mantissa;  // determinant = mantissa · 10^exponent
    double exponent;  // base-10 exponent (integral)
    double positive;  // number of positive pivots
    double negative;  // number of negative pivots
    double zero;      // number of pivots of magnitude at or below the tolerance
};
KOR_OFF(MatrixFactorStats, exponent, 8);
KOR_OFF(MatrixFactorStats, positive, 16);
KOR_OFF(MatrixFactorStats, negative, 24);
KOR_OFF(MatrixFactorStats, zero, 32);
KOR_SIZE(MatrixFactorStats, 40);

// Underflow guard: one unit in the last place above the smallest normal double.
constexpr double ZM_TINY = 2.225073858507202E-308;
// Magnitude limit of a matrix element (about the square root of the largest double).
constexpr double ZM_LIMIT = 1.3407807929943E154;
// wztxxlt: no such translation table.
constexpr u32 ZM_BAD_TABLE = 0x8000200Au;

// Work arrays are single host blocks: no array of more than this many bytes.
constexpr u32 ZM_MAX_BYTES = 0x7FFFFFF8u;

// Number of elements of a packed n×n matrix, n(n+1)/2, in 64-bit arithmetic
// (0 for n < 1).
inline i64 zpacked_count(i32 n) { return n > 0 ? (i64)n * ((i64)n + 1) / 2 : 0; }

// Bytes of an array of count elements of elem_size bytes; 0 when count < 1
// or when the array would be larger than ZM_MAX_BYTES.
inline u32 zarray_bytes(i64 count, u32 elem_size) {
    if (count < 1 || elem_size == 0) return 0;
    if (count > (i64)(ZM_MAX_BYTES / elem_size)) return 0;
    return (u32)count * elem_size;
}

// The host's missing value (a NaN), from the host constants.
inline double zmissing_value() {
    double d;
    memcpy(&d, v_global_gcb_anchor->constants + GCB_MISSING_OFFSET, sizeof d);
    return d;
}

// Scan record of the host's multi-byte classifier wzsxoff (20 bytes).  The
// caller fills it once; wzsxoff keeps its own state in it between calls.
struct MbScanRecord {
    i16 length;      // +0  length of the text
    i16 limit;       // +2  bytes past this offset are not classified (0: none is)
    const char* text;// +4
    i16 last;        // +8  offset of the last classified byte
    i16 last_class;  // +10 its class
    i16 w12;         // +12 the host's
    u8 b14[2];       // +14 not set
    i32 w16;         // +16 the host's
};
KOR_OFF(MbScanRecord, limit, 2);
KOR_OFF(MbScanRecord, text, 4);
KOR_OFF(MbScanRecord, last, 8);
KOR_OFF(MbScanRecord, last_class, 10);
KOR_OFF(MbScanRecord, w12, 12);
KOR_OFF(MbScanRecord, w16, 16);
KOR_SIZE(MbScanRecord, 20);

// Classes wzsxoff gives a byte.
enum : i32 { MB_INVALID = 0, MB_SINGLE = 1 };

extern "C" {

// Index of element (i,j) of a packed matrix, i and j in either order.
// Inline: the list functions ask it once per element.
inline i32 zisub(i32 i, i32 j) {
    i64 hi = i > j ? i : j;
    i64 lo = i > j ? j : i;
    return (i32)(lo + ((hi * hi + hi) >> 1));
}

// p[0] ... p[n-1] = value; nothing when n <= 0.
KOR_LOCAL void vzfdl(double value, double* p, i32 n);

// 1 when x is a NaN; -1 when |x| > limit (infinities included), raising
// *count when count is given; else 0.
KOR_LOCAL i32 zmissr(double x, double limit, i32* count);

// The first of p[0] ... p[n-1] that is a NaN (1) or exceeds limit in
// magnitude (-1, raising *count when given) decides; 0 when none does.
KOR_LOCAL i32 zmissrn(const double* p, i32 n, double limit, i32* count);

// x to the power y.  *code: 0 done, 1 overflow, 2 negative base with a
// non-integral exponent, 3 zero base with an exponent that is not positive;
// on codes 1 to 3 the result is the host's missing value.
KOR_LOCAL double zpower(double x, double y, i32* code);

// Factors the packed matrix ap of order n in place as U·D·Uᵀ and fills the
// n pivots: v >= 0 a 1×1 block whose row was interchanged with row v;
// rows k-1 and k both -(p+1) for a 2×2 block whose row k-1 was interchanged
// with row p.  A block whose measure is at or below tol is left unfactored
// (pivot = its own row).  When stats is given it receives the determinant
// (0, 0 when a block was left unfactored) and the pivot counts.  Answers the
// number of blocks left unfactored.
KOR_LOCAL i32 zududec(i32 n, double tol, MatrixFactorStats* stats, PackedSymmetricMatrix* ap,
                      i32* pivots);

// Replaces a matrix factored by zududec (which answered 0) by the upper
// triangle of its inverse; work holds n doubles.
KOR_LOCAL void zuduinv(i32 n, PackedSymmetricMatrix* ap, const i32* pivots, double* work);

// Translates len bytes of src into dst (which may be src) through the
// host's translation table index (0 to 4; 2 upper-cases), leaving the bytes
// of multi-byte characters as they are.  Answers 0, or ZM_BAD_TABLE for an
// index outside 0 to 4.
KOR_LOCAL u32 wztxxlt(i32 index, const char* src, char* dst, i32 len);

}  // extern "C"

namespace kor {
// a when b < a, else b: so b when either is a NaN.  Not the C library's
// fmax, which prefers the number to the NaN: this one lives in its own
// namespace under its own symbol name, so a file may include <math.h> too
// and ::fmax / std::fmax still name the library's.
KOR_LOCAL double fmax(double a, double b) __asm__("kor_fmax");
}  // namespace kor
