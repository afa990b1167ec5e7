// The matrix list functions of the component language.
//
// A symmetric n×n matrix travels in a host list (a MatrixList): item i is a
// sublist named after variable i, the row of that variable, whose numeric
// items are named after the variables too.  Element (i,j) and element (j,i)
// are one matrix element: the first one read wins, a row may lack either.
//
//   matedi   inverts the matrix in place and reports its statistics;
//   matedt   applies one of eleven named transformations in place and
//            reports the statistics of the result;
//   mateddc  builds a matrix list from a packed vector of values and a list
//            of variable names.
//
// The statistics go into a MatrixStatList, emptied first: POSDEF ("Y" when
// every pivot is positive), DETERMINANT, TRACE, POSITIVE, NEGATIVE, ZERO
// and SINGULAR (the tolerance used); a statistics list that is the matrix
// list or one of its rows, or holds one of them, is refused, since emptying
// it would take rows or the matrix list itself away.  Each function answers
// 0 to the host on every path and hands back a return code (0, or one of
// the MX_ codes) and, when the caller asks for it, a message of group 421;
// when the host refuses the argument list no result is handed back.  The
// matrix list is never changed by a call that fails before the write-back.
#pragma once

#include "kor/abi.h"
#include "kor/zmatrix.h"

// Return codes handed back to the caller.
enum : i32 {
    MX_OK = 0,
    MX_FAILED = -997,   // matedi: singular (or an inverse that is not finite); matedt: sweep refused
    MX_BADINPUT = -998,
    MX_NOLIST = -999,   // no memory, or a list that cannot be made or filled
};

// Messages of group 421.
enum : i32 {
    MX_GROUP = 421,
    MX_MSG_UNKNOWN = 112,   // unknown transformation (insert: the name, length then text)
    MX_MSG_NOMEM = 141,     // matedt, mateddc: no work array
    MX_MSG_EMPTY = 2000,
    MX_MSG_NOMEM_INV = 2001,  // matedi: no work array, no statistics list or statistic
    MX_MSG_BADELEM = 2002,
    MX_MSG_NOROW = 2003,
    MX_MSG_INVERTED = 2004,
    MX_MSG_SINGULAR = 2005,
    MX_MSG_LISTFAIL = 2008,   // matedt, mateddc: a list cannot be made or filled
    MX_MSG_VARIANCE = 2009,
    MX_MSG_NOVAR = 2010,
    MX_MSG_DONE = 2011,
    MX_MSG_TRANSFAIL = 2012,
    MX_MSG_STATS_SHARED = 2013,  // the statistics list is the matrix list or a row, or holds one
    MX_MSG_TWO_ROWS = 2014,      // two variables of the matrix have one name
};

// Transformation codes (transname).
enum : i32 {
    TR_UNKNOWN = -1,
    TR_NONE = 0,
    TR_IDENTITY,
    TR_ADDDIAG,
    TR_MULTDIAG,
    TR_MULTMAT,
    TR_COV2CORR,
    TR_CORR2COV,
    TR_ELEM,
    TR_ADD,
    TR_MULT,
    TR_SWEEP,
};

// The tolerance used when none is given, and the smallest one matedi and
// matedt accept (about the square root of the smallest normal double).
constexpr double MX_DEFAULT_TOL = 1E-12;
constexpr double MX_MIN_TOL = 1.491668147E-154;

extern "C" {

// The three functions of MatrixFunctionTable (slots 1, 2, 3).
KOR_LOCAL i32 matedi(void* call, void* arguments);
KOR_LOCAL i32 matedt(void* call, void* arguments);
KOR_LOCAL i32 mateddc(void* call, void* arguments);

// The code of a transformation name: its first eight significant
// characters, compared without regard to case and to leading and trailing
// blanks; TR_UNKNOWN for any other name.  The text is not changed.
KOR_LOCAL i32 transname(const char* name, i32 length);

// Applies transformation code to the packed matrix of order n in place.
// k: the selected variable (0-based, codes 7 to 10); parameters: n
// doubles (entry 0 the top-level parameter for codes 2 to 4, entry k the
// selected variable's, entry i the variance of variable i for code 6).
// Codes 5 and 6 use the array as their work (code 6 leaves the square
// roots of the variances in it).  Answers 0, MX_FAILED (the sweep did not
// take), MX_BADINPUT (bad code, n < 1, k outside the matrix, a missing or
// invalid parameter) or MX_NOLIST (no memory for the sweep).
KOR_LOCAL i32 transform(i32 code, i32 k, double* parameters, i32 n,
                        PackedSymmetricMatrix* matrix, double tolerance);

}  // extern "C"
