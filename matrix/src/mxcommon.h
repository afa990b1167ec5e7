// The steps the three matrix list functions share: arguments and results,
// work arrays, reading a matrix from its list and writing it back, and the
// statistics list.
#pragma once

#include "kor/gcb.h"
#include "kor/mxops.h"
#include "kor/vlist.h"

namespace mx {

// Descriptor codes of posargs.
enum : i32 {
    ARG_TEXT = 1,
    ARG_NUMBER = 2,
    ARG_INTEGER = 3,
    ARG_NUMERIC_RESULT = 4,
    ARG_LIST = 9,
};


// What a call hands back: the return code and the message text.
struct Outcome {
    i32 code = MX_OK;
    i32 length = 0;
    char text[80];
};

// Sets the code and formats message `number` of group 421 (no inserts).
KOR_LOCAL void say(Outcome* o, i32 code, i32 number);
// The same with one insert, a text given by its length and its bytes.
KOR_LOCAL void say_text(Outcome* o, i32 code, i32 number, const char* text, i32 length);

// Hands back the return code as result `position` + 1 and, when the call
// passed the message argument (position + 1), the message after it.
KOR_LOCAL void hand_back(void* call, i32 position, bool with_message, const Outcome& o);

// The per-call work arrays, taken from the gcb memory handler in one run.
struct Work {
    const char** names = nullptr;  // the variable names (not terminated)
    i32* lengths = nullptr;
    double* packed = nullptr;      // the PackedSymmetricMatrix
    double* extra = nullptr;       // n doubles: matedi's work array, matedt's parameters
    i32* pivots = nullptr;
};
// Takes the arrays for order n with `elements` packed elements (and the
// extra array when asked); false when any could not be had or would be
// too large.  Whatever was taken is given back by release in any case.
KOR_LOCAL bool take(Work* w, i32 n, i64 elements, bool extra);
KOR_LOCAL void release(Work* w);

// The tolerance of matedi and matedt: MX_DEFAULT_TOL in place of one that
// is omitted, missing or below MX_MIN_TOL.
KOR_LOCAL double tolerance(double given, i32 missing);

// Whether variables i and j of w have one name (the same bytes).
KOR_LOCAL bool same_name(const Work* w, i32 i, i32 j);

// Reads the matrix of the n items of list into w (names, lengths, packed);
// 0, or the message number of the failure (MX_MSG_BADELEM, MX_MSG_NOROW,
// MX_MSG_TWO_ROWS).
KOR_LOCAL i32 read_matrix(VLIST* list, i32 n, Work* w, void* context);
// Writes the packed matrix back, every row with all n elements, and sums
// the trace; false when a row or element cannot be set.
KOR_LOCAL bool write_matrix(VLIST* list, i32 n, const Work* w, void* context, double* trace);

// Sum of the diagonal of a packed matrix, in row order.
KOR_LOCAL double trace_of(const double* packed, i32 n);
// True when one of the count elements is an infinity or a NaN.
KOR_LOCAL bool any_nonfinite(const double* p, i64 count);

// The list the statistics identifier names: null when it is missing or
// names no list.
KOR_LOCAL VLIST* named_list(i32 id, i32 missing, void* context);
// Whether the statistics list the identifier names (when it names one) is
// apart from the matrix list: neither that list nor one of its rows, and
// holding none of them at any depth, so that emptying it (sublists and all)
// leaves the matrix whole.  False, with the outcome said, when it is not
// (MX_BADINPUT, MX_MSG_STATS_SHARED) or when the walk through the lists
// found no memory (MX_NOLIST, message nomem).
KOR_LOCAL bool stats_apart(VLIST* matrix, i32 stat_id, i32 stat_missing, void* context, i32 nomem,
                           Outcome* o);
// Prepares the statistics list: the named list emptied, or a new one;
// false when neither can be had.
KOR_LOCAL bool prepare_stats(i32 id, i32 missing, void* context, VLIST** out);

// The determinant of a factorisation: mantissa · 10^exponent, or the
// host's missing value when that is not a finite number.
KOR_LOCAL double determinant(const MatrixFactorStats& s);
// Appends POSDEF, DETERMINANT, TRACE, POSITIVE, NEGATIVE, ZERO, SINGULAR;
// false when any append failed.
KOR_LOCAL bool append_stats(VLIST* list, const MatrixFactorStats& s, double det, double trace,
                            double tol);

}  // namespace mx
