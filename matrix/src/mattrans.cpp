// matedt: one named transformation of a matrix held in a list.
#include <math.h>

#include "kor/host.h"
#include "mxcommon.h"

namespace {

using namespace mx;

// The keywords in code order, eight bytes each.
const char kKeywords[] =
    "NONE    IDENTITYADDDIAG MULTDIAGMULTMAT COV2CORRCORR2COVELEM    ADD     MULT    SWEEP   ";
// transname finds a keyword at 8 * code, so a missing blank would shift the names after it. The
// extra byte is the terminator of the literal.
static_assert(sizeof(kKeywords) == 11 * 8 + 1, "eleven keywords of eight bytes");

// The sublist of the parameter list named after a variable, or null.
void* variable_sublist(VLIST* params, const char* name, i32 length, void* context) {
    if (!params) return nullptr;
    i32 id = 0;
    if (host::slgnl(params, name, length, 1, 1, &id, 0) != 0 || id == 0) return nullptr;
    return host::vlistp(id, context);
}

// Fills the parameter array for transformation code; 0, or the message
// number of the failure.  *k receives the selected variable.
i32 read_parameters(i32 code, VLIST* params, i32 n, const Work* w, void* context, i32* k) {
    double* p = w->extra;
    // Slots that get no value below stay missing, and transform refuses a missing value for
    // ADDDIAG, MULTDIAG, MULTMAT, ADD, MULT and CORR2COV.
    vzfdl(zmissing_value(), p, n);
    *k = 0;
    if (code == TR_CORR2COV) {
        if (!params || params->count < n) return MX_MSG_VARIANCE;
        for (i32 i = 0; i < n; ++i) {
            void* sub = variable_sublist(params, w->names[i], w->lengths[i], context);
            double v = 0;
            // A variance of 0 passes here and is turned down by transform, so it ends as
            // MX_MSG_TRANSFAIL; a missing or negative one ends as MX_MSG_VARIANCE.
            if (!sub || host::slgnd(sub, "VARIANCES", 9, 1, 1, &v, 0) != 0 || isnan(v) || v < 0)
                return MX_MSG_VARIANCE;
            p[i] = v;
        }
        return 0;
    }
    // From TR_ELEM on a code works on one variable: the first in matrix order that has a sublist.
    // With variables A, B, C and sublists given for C and then B, *k becomes 1 and C's sublist is
    // not looked at.
    if (code >= TR_ELEM) {
        for (i32 i = 0; i < n; ++i) {
            void* sub = variable_sublist(params, w->names[i], w->lengths[i], context);
            if (!sub) continue;
            *k = i;
            double v = 0;
            // Without a PARAMETER the slot stays missing. ELEM and SWEEP do not need it; ADD and
            // MULT are refused for it in transform.
            if (host::slgnd(sub, "PARAMETER", 9, 1, 1, &v, 0) == 0) p[i] = v;
            return 0;
        }
        return MX_MSG_NOVAR;
    }
    double v = 0;
    if (params && host::slgnd(params, "PARAMETER", 9, 1, 1, &v, 0) == 0) p[0] = v;
    return 0;
}

// matedt after its arguments.
void apply(VLIST* matrix, const char* name, i32 name_length, VLIST* params, double tol,
           i32 tol_missing, i32 stat_id, i32 stat_missing, void* context, Outcome* o, Work* w) {
    const i32 n = matrix ? matrix->count : 0;
    const i32 code = transname(name, name_length);
    if (n < 1) return say(o, MX_BADINPUT, MX_MSG_EMPTY);
    if (code < 0) return say_text(o, MX_BADINPUT, MX_MSG_UNKNOWN, name, name_length);
    if (!stats_apart(matrix, stat_id, stat_missing, context, MX_MSG_NOMEM, o)) return;
    tol = tolerance(tol, tol_missing);
    // Kept in 64 bits because n(n+1)/2 outgrows a signed 32-bit integer from n = 65536 on, where
    // it is 2147516416.
    const i64 elements = zpacked_count(n);
    if (!take(w, n, elements, true)) return say(o, MX_NOLIST, MX_MSG_NOMEM);
    // The matrix has to be read before the parameters, since read_parameters looks them up by the
    // names and lengths this call stores in w.
    if (i32 m = read_matrix(matrix, n, w, context)) return say(o, MX_BADINPUT, m);

    i32 k = 0;
    if (i32 m = read_parameters(code, params, n, w, context, &k)) return say(o, MX_BADINPUT, m);
    if (i32 r = transform(code, k, w->extra, n, w->packed, tol)) return say(o, r, MX_MSG_TRANSFAIL);
    // A result that is not finite (an infinite parameter or an overflow)
    // is no matrix to hand back.
    if (any_nonfinite(w->packed, elements)) return say(o, MX_BADINPUT, MX_MSG_TRANSFAIL);

    // w->packed still holds the transformed matrix here. zududec below replaces it with its
    // factors, so the write-back and the trace have to come first.
    double trace = 0.0;
    if (!write_matrix(matrix, n, w, context, &trace)) return say(o, MX_NOLIST, MX_MSG_LISTFAIL);
    VLIST* stats;
    if (!prepare_stats(stat_id, stat_missing, context, &stats))
        return say(o, MX_NOLIST, MX_MSG_LISTFAIL);
    MatrixFactorStats fs;
    // The count of singular pivots is not looked at: a singular result is a valid outcome of a
    // transformation and shows only in the statistics.
    zududec(n, tol, &fs, w->packed, w->pivots);
    say(o, MX_OK, MX_MSG_DONE);
    if (!append_stats(stats, fs, determinant(fs), trace, tol)) say(o, MX_NOLIST, MX_MSG_LISTFAIL);
}

}  // namespace

extern "C" {

// Blanks around the name are cut, at most eight characters are kept and upper-cased, and the
// padded key is compared with each keyword. Thus " add " becomes "ADD" and five blanks, and a
// longer name matches on its first eight characters. A null or blank name leaves a key of blanks,
// which gives TR_UNKNOWN.
i32 transname(const char* name, i32 length) {
    // The first eight significant characters, in a buffer of our own.
    char key[8];
    memset(key, ' ', sizeof key);
    if (name && length > 0) {
        i32 from = 0, to = length;
        while (from < to && name[from] == ' ') ++from;
        while (to > from && name[to - 1] == ' ') --to;
        const i32 len = to - from < 8 ? to - from : 8;
        if (len > 0) memcpy(key, name + from, (size_t)len);
    }
    wztxxlt(2, key, key, 8);
    for (i32 code = TR_NONE; code <= TR_SWEEP; ++code)
        if (memcmp(key, kKeywords + 8 * code, 8) == 0) return code;
    return TR_UNKNOWN;
}

// Works in place on the packed triangle, where (i,j) and (j,i) are one element. COV2CORR and
// CORR2COV overwrite parameters with scale factors, and CORR2COV can fail with part of the
// diagonal already scaled, so after an error the contents of a are not to be used.
i32 transform(i32 code, i32 k, double* parameters, i32 n, PackedSymmetricMatrix* a,
              double tolerance) {
    if (n < 1 || code < TR_NONE || code > TR_SWEEP) return MX_BADINPUT;
    if (code >= TR_ELEM && (k < 0 || k >= n)) return MX_BADINPUT;
    const double p = parameters[code >= TR_ELEM ? k : 0];
    switch (code) {
        case TR_NONE:
            break;
        case TR_IDENTITY:
            for (i32 j = 0; j < n; ++j)
                for (i32 i = 0; i <= j; ++i) a[zisub(i, j)] = i == j ? 1.0 : 0.0;
            break;
        case TR_ADDDIAG:
        case TR_MULTDIAG:
        case TR_MULTMAT:
            if (isnan(p)) return MX_BADINPUT;
            if (code == TR_MULTMAT) {
                const i64 count = zpacked_count(n);
                for (i64 e = 0; e < count; ++e) a[e] = a[e] * p;
            } else {
                for (i32 i = 0; i < n; ++i) {
                    double* d = &a[zisub(i, i)];
                    *d = code == TR_ADDDIAG ? *d + p : *d * p;
                }
            }
            break;
        case TR_COV2CORR:
            // s_i = 1/√a(i,i) where the variance is usable, else 0; the scale
            // factors go into the parameter array, which is the caller's work.
            for (i32 i = 0; i < n; ++i) {
                const double d = a[zisub(i, i)];
                parameters[i] = d > ZM_TINY ? 1.0 / sqrt(d) : 0.0;
            }
            for (i32 i = 0; i < n; ++i) {
                const double si = parameters[i];
                // With variances 4 and 9 the factors are 1/2 and 1/3, and a covariance of 3
                // becomes 0.5. A variable whose factor is 0 keeps its diagonal element, while its
                // off-diagonal elements turn to 0.
                if (si > 0) a[zisub(i, i)] = 1.0;
                for (i32 j = 0; j < i; ++j) {
                    const double f = si * parameters[j];
                    a[zisub(j, i)] = a[zisub(j, i)] * f;
                }
            }
            break;
        case TR_CORR2COV:
            for (i32 i = 0; i < n; ++i) {
                const double v = parameters[i];
                if (isnan(v) || v <= 0) return MX_BADINPUT;
                // The diagonal takes v itself, not the square of its rounded root. With variances
                // 4 and 9, a correlation of 0.5 becomes 0.5 · 2 · 3 = 3.
                a[zisub(i, i)] = a[zisub(i, i)] * v;
                parameters[i] = sqrt(v);
            }
            for (i32 i = 0; i < n; ++i)
                for (i32 j = 0; j < i; ++j) {
                    const double f = parameters[i] * parameters[j];
                    a[zisub(j, i)] = a[zisub(j, i)] * f;
                }
            break;
        case TR_ELEM:
            // j runs on both sides of k, so this one loop clears row k and column k together,
            // touching each shared element once.
            for (i32 j = 0; j < n; ++j) a[zisub(k, j)] = 0.0;
            a[zisub(k, k)] = 1.0;
            break;
        case TR_ADD:
        case TR_MULT:
            if (isnan(p)) return MX_BADINPUT;
            for (i32 j = 0; j < n; ++j) {
                double* e = &a[zisub(k, j)];
                *e = code == TR_ADD ? *e + p : *e * p;
            }
            break;
        case TR_SWEEP: {
            vm_handler* m = v_global_gcb_anchor->memory;
            char* status = (char*)vmalloc_handler(m, (u32)n, VM_F2004);
            if (!status) return MX_NOLIST;
            memset(status, '0', (size_t)n);
            // The tolerance is relative to the pivot a(k,k) as it stands before the sweep.
            // status[k] is '1' afterwards if row k was swept; it must be read before the array is
            // freed.
            host::zsweep(a, k, n, status, parameters, tolerance * a[zisub(k, k)]);
            const i32 r = status[k] == '1' ? MX_OK : MX_FAILED;
            vmfree_handler(m, status, 0, VM_FREE_UNSIZED);
            return r;
        }
    }
    return MX_OK;
}

i32 matedt(void* call, void* arguments) {
    VLIST* matrix = nullptr;
    VLIST* params = nullptr;
    const char* name = nullptr;
    i32 name_length = 0;
    double tol = zmissing_value();
    i32 tol_missing = 1, stat_id = 0, stat_missing = 1, count = 0;
    const i32 rc = host::posargs(call, arguments, 6, 7, &count,
                                 ARG_LIST, &matrix, nullptr,
                                 ARG_TEXT, &name, &name_length,
                                 ARG_LIST, &params, nullptr,
                                 ARG_NUMBER, &tol, &tol_missing,
                                 ARG_INTEGER, &stat_id, &stat_missing,
                                 ARG_NUMERIC_RESULT, nullptr, nullptr,
                                 ARG_TEXT, nullptr, nullptr);
    if (rc != 0) return 0;  // the results are left alone, as in matedi
    Outcome o;
    Work w;
    apply(matrix, name, name_length, params, tol, tol_missing, stat_id, stat_missing,
          host_call_context((HostCall*)call), &o, &w);
    // apply returns from many places, some with only part of the arrays taken; this one release
    // covers them all.
    release(&w);
    hand_back(call, 6, count == 7, o);
    return 0;
}

}  // extern "C"
