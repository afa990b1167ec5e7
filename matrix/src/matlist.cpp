// matedi and mateddc, and the steps all three matrix list functions share.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "kor/host.h"
#include "kor/rskmsg.h"
#include "mxcommon.h"

namespace mx {

namespace {
inline i32 clamp_length(i32 n, i32 size) { return n < 0 ? 0 : n > size ? size : n; }

// Items that hold a list, which emptying a list with its sublists frees.
inline bool holds_list(u8 type) { return type == 'L' || type == 'O'; }

inline i32 list_id_of(const vlist_item* item) {
    i32 id;
    memcpy(&id, item->value, sizeof id);
    return id;
}

// Whether id names the matrix list or one of its rows (a list one of its
// items holds): the lists a function reads the matrix from and writes it to.
bool of_matrix(const VLIST* matrix, i32 id) {
    if (id == matrix->id) return true;
    for (const vlist_item* it = matrix->first; it; it = it->next)
        if (holds_list(it->type) && list_id_of(it) == id) return true;
    return false;
}

// Grows the array of list ids a walk has met: a new block of twice the
// room from the gcb memory handler, the ids copied over.  False when no
// block can be had (the old one stays).
bool grow(i32** met, u32* room, u32 count) {
    vm_handler* m = v_global_gcb_anchor->memory;
    const u32 wanted = *room ? 2 * *room : 64;
    if (wanted > ZM_MAX_BYTES / sizeof(i32)) return false;
    auto* bigger = (i32*)vmalloc_handler(m, wanted * (u32)sizeof(i32), VM_F2006);
    if (!bigger) return false;
    if (count) memcpy(bigger, *met, count * sizeof(i32));
    if (*met) vmfree_handler(m, *met, 0, VM_FREE_UNSIZED);
    *met = bigger;
    *room = wanted;
    return true;
}

// 1 when the statistics list is the matrix list or one of its rows, or
// holds one of them at any depth (emptying it would free that list); 0
// when not; -1 when the walk ran out of memory.  Lists may be shared and
// may hold themselves: each list met is looked into once, in the order met.
i32 shares_matrix(const VLIST* matrix, VLIST* stats, void* context) {
    if (of_matrix(matrix, stats->id)) return 1;
    i32* met = nullptr;
    u32 count = 0, room = 0, next = 0;
    i32 found = 0;
    for (VLIST* list = stats; list;) {
        for (const vlist_item* it = list->first; it; it = it->next) {
            if (!holds_list(it->type)) continue;
            const i32 id = list_id_of(it);
            if (of_matrix(matrix, id)) {
                found = 1;
                break;
            }
            if (id == stats->id || std::find(met, met + count, id) != met + count) continue;
            if (count == room && !grow(&met, &room, count)) {
                found = -1;
                break;
            }
            met[count++] = id;
        }
        list = nullptr;
        while (found == 0 && !list && next < count) list = (VLIST*)host::vlistp(met[next++], context);
    }
    if (met) vmfree_handler(v_global_gcb_anchor->memory, met, 0, VM_FREE_UNSIZED);
    return found;
}
}  // namespace

void say(Outcome* o, i32 code, i32 number) {
    o->code = code;
    o->length = clamp_length(rskmstr(nullptr, o->text, (i32)sizeof o->text, MX_GROUP, number),
                             (i32)sizeof o->text);
}

void say_text(Outcome* o, i32 code, i32 number, const char* text, i32 length) {
    o->code = code;
    if (!text || length < 0) {
        text = "";
        length = 0;
    }
    o->length = clamp_length(
        rskmstr(nullptr, o->text, (i32)sizeof o->text, MX_GROUP, number, length, text),
        (i32)sizeof o->text);
}

void hand_back(void* call, i32 position, bool with_message, const Outcome& o) {
    host::posretd(call, position + 1, (double)o.code, 0);
    if (with_message) host::posretc(call, position + 2, o.text, o.length);
}

bool take(Work* w, i32 n, i64 elements, bool extra) {
    vm_handler* m = v_global_gcb_anchor->memory;
    const u32 names = zarray_bytes(n, sizeof(const char*));
    const u32 lengths = zarray_bytes(n, sizeof(i32));
    const u32 packed = zarray_bytes(elements, sizeof(double));
    const u32 doubles = zarray_bytes(n, sizeof(double));
    const u32 pivots = zarray_bytes(n, sizeof(i32));
    // Failures before this run are not this call's.
    host::xmemdef();
    if (names) w->names = (const char**)vmalloc_handler(m, names, VM_F2006);
    if (lengths) w->lengths = (i32*)vmalloc_handler(m, lengths, VM_F2006);
    if (packed) w->packed = (double*)vmalloc_handler(m, packed, VM_F2006);
    if (extra && doubles) w->extra = (double*)vmalloc_handler(m, doubles, VM_F2006);
    if (pivots) w->pivots = (i32*)vmalloc_handler(m, pivots, VM_F2006);
    const bool failed = host::xmemdef() != 0;
    return !failed && w->names && w->lengths && w->packed && (!extra || w->extra) && w->pivots;
}

void release(Work* w) {
    vm_handler* m = v_global_gcb_anchor->memory;
    void* blocks[] = {(void*)w->names, w->lengths, w->packed, w->extra, w->pivots};
    for (void* b : blocks)
        if (b) vmfree_handler(m, b, 0, VM_FREE_UNSIZED);
    *w = Work();
}

bool same_name(const Work* w, i32 i, i32 j) {
    const i32 n = w->lengths[i];
    return n == w->lengths[j] && (n <= 0 || memcmp(w->names[i], w->names[j], (size_t)n) == 0);
}

double tolerance(double given, i32 missing) {
    if (missing || isnan(given) || given < MX_MIN_TOL) return MX_DEFAULT_TOL;
    return given;
}

i32 read_matrix(VLIST* list, i32 n, Work* w, void* context) {
    for (i32 i = 0; i < n; ++i) {
        const char* name = nullptr;
        i32 length = 0;
        if (host::slni(list, i + 1, &name, &length) != 0 || host::sltype(list, i + 1) != 'L')
            return MX_MSG_BADELEM;
        w->names[i] = name;
        w->lengths[i] = length;
    }
    const double missing = zmissing_value();
    const i32 count = (i32)zpacked_count(n);
    vzfdl(missing, w->packed, count);
    for (i32 i = 0; i < n; ++i) {
        i32 id = 0;
        if (host::slgnl(list, w->names[i], w->lengths[i], 1, 1, &id, 0) != 0 || id == 0)
            return MX_MSG_NOROW;
        void* row = host::vlistp(id, context);
        if (!row) return MX_MSG_NOROW;
        // A second row of an earlier row's name is never read: the lookup
        // finds the first one.
        for (i32 k = 0; k < i; ++k)
            if (same_name(w, i, k)) return MX_MSG_TWO_ROWS;
        // Row i fills the elements no earlier row has given.  Element
        // (i,j) lies at zisub(i,j): in column i for j <= i, then one
        // column further on for each later j.
        double* const p = w->packed;
        i64 at = zpacked_count(i);  // (0,i)
        for (i32 j = 0; j < n; ++j) {
            double* e = &p[at];
            at += j < i ? 1 : j + 1;
            if (!isnan(*e)) continue;
            double v = missing;
            if (host::slgnd(row, w->names[j], w->lengths[j], 1, 1, &v, 0) == 0 && !isnan(v)) *e = v;
        }
    }
    if (zmissrn(w->packed, count, ZM_LIMIT, nullptr) != 0) return MX_MSG_BADELEM;
    return 0;
}

bool write_matrix(VLIST* list, i32 n, const Work* w, void* context, double* trace) {
    double t = 0.0;
    bool ok = true;
    for (i32 i = 0; i < n && ok; ++i) {
        i32 id = 0;
        void* row = nullptr;
        if (host::slgnl(list, w->names[i], w->lengths[i], 1, 1, &id, 0) == 0 && id != 0)
            row = host::vlistp(id, context);
        if (!row) {
            ok = false;
            break;
        }
        i64 at = zpacked_count(i);  // (0,i), then as in read_matrix
        for (i32 j = 0; j < n; ++j) {
            if (host::slsnd(row, w->packed[at], w->names[j], w->lengths[j], 1, 1) != 0) {
                ok = false;
                break;
            }
            at += j < i ? 1 : j + 1;
        }
        t = t + w->packed[zisub(i, i)];
    }
    *trace = t;
    return ok;
}

double trace_of(const double* packed, i32 n) {
    double t = 0.0;
    for (i32 i = 0; i < n; ++i) t = t + packed[zisub(i, i)];
    return t;
}

bool any_nonfinite(const double* p, i64 count) {
    for (i64 i = 0; i < count; ++i)
        if (!isfinite(p[i])) return true;
    return false;
}

VLIST* named_list(i32 id, i32 missing, void* context) {
    return missing ? nullptr : (VLIST*)host::vlistp(id, context);
}

bool stats_apart(VLIST* matrix, i32 stat_id, i32 stat_missing, void* context, i32 nomem,
                 Outcome* o) {
    VLIST* stats = named_list(stat_id, stat_missing, context);
    if (!stats || !matrix) return true;
    const i32 r = shares_matrix(matrix, stats, context);
    if (r == 0) return true;
    if (r < 0)
        say(o, MX_NOLIST, nomem);
    else
        say(o, MX_BADINPUT, MX_MSG_STATS_SHARED);
    return false;
}

bool prepare_stats(i32 id, i32 missing, void* context, VLIST** out) {
    *out = nullptr;
    if (VLIST* l = named_list(id, missing, context)) {
        if (host::slclear(l, VLIST_CLEAR_SUBLISTS, context) != 0) return false;
        *out = l;
        return true;
    }
    void* h = nullptr;
    if (host::slnewl(&h, context, VLIST_CODE_LIST) == 0 || !h) return false;
    *out = (VLIST*)h;
    return true;
}

double determinant(const MatrixFactorStats& s) {
    i32 code = 0;
    const double p = zpower(10.0, s.exponent, &code);
    if (code != 0 || isnan(p)) return zmissing_value();
    const double d = s.mantissa * p;
    return isfinite(d) ? d : zmissing_value();
}

bool append_stats(VLIST* list, const MatrixFactorStats& s, double det, double trace, double tol) {
    const char posdef = s.positive > 0 && s.negative == 0 && s.zero == 0 ? 'Y' : 'N';
    i32 failed = 0;
    failed += host::slinsc(list, &posdef, 1, VLIST_APPEND, "POSDEF", 6) != 0;
    failed += host::slinsd(list, det, VLIST_APPEND, "DETERMINANT", 11) != 0;
    failed += host::slinsd(list, trace, VLIST_APPEND, "TRACE", 5) != 0;
    failed += host::slinsd(list, s.positive, VLIST_APPEND, "POSITIVE", 8) != 0;
    failed += host::slinsd(list, s.negative, VLIST_APPEND, "NEGATIVE", 8) != 0;
    failed += host::slinsd(list, s.zero, VLIST_APPEND, "ZERO", 4) != 0;
    failed += host::slinsd(list, tol, VLIST_APPEND, "SINGULAR", 8) != 0;
    return failed == 0;
}

}  // namespace mx

namespace {

using namespace mx;

// matedi after its arguments: the outcome in o.
void invert(VLIST* matrix, double tol, i32 tol_missing, i32 stat_id, i32 stat_missing,
            void* context, Outcome* o, Work* w) {
    const i32 n = matrix ? matrix->count : 0;
    const i64 elements = zpacked_count(n);
    if (elements < 1) return say(o, MX_BADINPUT, MX_MSG_EMPTY);
    if (!stats_apart(matrix, stat_id, stat_missing, context, MX_MSG_NOMEM_INV, o)) return;
    tol = tolerance(tol, tol_missing);
    if (!take(w, n, elements, true)) return say(o, MX_NOLIST, MX_MSG_NOMEM_INV);
    if (i32 m = read_matrix(matrix, n, w, context)) return say(o, MX_BADINPUT, m);
    const double input_trace = trace_of(w->packed, n);

    VLIST* stats;
    if (!prepare_stats(stat_id, stat_missing, context, &stats))
        return say(o, MX_NOLIST, MX_MSG_NOMEM_INV);

    MatrixFactorStats fs;
    const i32 singular = zududec(n, tol, &fs, w->packed, w->pivots);
    const double det = determinant(fs);
    // DETERMINANT and TRACE describe the matrix the list holds afterwards:
    // the inverse when it was written, else the matrix as given.
    double reported = det;
    double trace = input_trace;
    if (singular == 0) {
        zuduinv(n, w->packed, w->pivots, w->extra);
        if (any_nonfinite(w->packed, elements)) {
            say(o, MX_FAILED, MX_MSG_SINGULAR);
        } else {
            if (!write_matrix(matrix, n, w, context, &trace))
                return say(o, MX_NOLIST, MX_MSG_NOMEM_INV);
            reported = isnan(det) || fabs(det) < ZM_TINY ? zmissing_value() : 1.0 / det;
            say(o, MX_OK, MX_MSG_INVERTED);
        }
    } else {
        say(o, MX_FAILED, MX_MSG_SINGULAR);
    }
    if (!append_stats(stats, fs, reported, trace, tol)) say(o, MX_NOLIST, MX_MSG_NOMEM_INV);
}

// mateddc after its arguments.
void build(VLIST* values, VLIST* names, double tol, VLIST* target, i32 stat_id,
           i32 stat_missing, void* context, Outcome* o, Work* w) {
    const i32 n = names ? names->count : 0;
    const i32 m = values ? values->count : 0;
    const i64 elements = zpacked_count(n);
    if (n < 1 || (i64)m != elements) return say(o, MX_BADINPUT, MX_MSG_EMPTY);
    // Emptying a statistics list that is the target or one of its lists, or
    // holds one of them, would take the target or its rows away.
    if (!stats_apart(target, stat_id, stat_missing, context, MX_MSG_NOMEM, o)) return;
    if (isnan(tol)) tol = MX_DEFAULT_TOL;
    if (!take(w, n, elements, false)) return say(o, MX_NOLIST, MX_MSG_NOMEM);

    for (i32 i = 0; i < n; ++i) {
        VlistText t = {nullptr, 0, 0};
        if (host::slitmc(names, i + 1, &t) != 0) return say(o, MX_BADINPUT, MX_MSG_NOROW);
        w->names[i] = t.text;
        w->lengths[i] = t.length;
        // Two rows of one name: the second could never be found by it.
        for (i32 k = 0; k < i; ++k)
            if (same_name(w, i, k)) return say(o, MX_BADINPUT, MX_MSG_TWO_ROWS);
    }
    vzfdl(zmissing_value(), w->packed, m);
    for (i32 i = 0; i < m; ++i)
        if (host::slitmd(values, i + 1, &w->packed[i]) != 0)
            return say(o, MX_BADINPUT, MX_MSG_NOROW);
    if (zmissrn(w->packed, m, ZM_LIMIT, nullptr) != 0) return say(o, MX_BADINPUT, MX_MSG_BADELEM);

    double trace = 0.0;
    for (i32 i = 0; i < n; ++i) {
        void* row = nullptr;
        const i32 id = host::slnewl(&row, context, VLIST_CODE_LIST);
        if (id == 0 || !row) return say(o, MX_NOLIST, MX_MSG_LISTFAIL);
        if (host::slinsl(target, id, VLIST_APPEND, w->names[i], w->lengths[i]) != 0) {
            host::slfree(id, 1, context);  // no one else holds it
            return say(o, MX_NOLIST, MX_MSG_LISTFAIL);
        }
        for (i32 j = 0; j < n; ++j)
            if (host::slinsd(row, w->packed[zisub(i, j)], VLIST_APPEND, w->names[j], w->lengths[j]) != 0)
                return say(o, MX_NOLIST, MX_MSG_LISTFAIL);
        trace = trace + w->packed[zisub(i, i)];
    }

    VLIST* stats;
    if (!prepare_stats(stat_id, stat_missing, context, &stats))
        return say(o, MX_NOLIST, MX_MSG_LISTFAIL);
    MatrixFactorStats fs;
    zududec(n, tol, &fs, w->packed, w->pivots);
    say(o, MX_OK, MX_MSG_DONE);
    if (!append_stats(stats, fs, determinant(fs), trace, tol)) say(o, MX_NOLIST, MX_MSG_LISTFAIL);
}

}  // namespace

extern "C" i32 matedi(void* call, void* arguments) {
    VLIST* matrix = nullptr;
    double tol = zmissing_value();
    i32 tol_missing = 1, stat_id = 0, stat_missing = 1, count = 0;
    const i32 rc = host::posargs(call, arguments, 4, 5, &count,
                                 ARG_LIST, &matrix, nullptr,
                                 ARG_NUMBER, &tol, &tol_missing,
                                 ARG_INTEGER, &stat_id, &stat_missing,
                                 ARG_NUMERIC_RESULT, nullptr, nullptr,
                                 ARG_TEXT, nullptr, nullptr);
    // A refused argument list leaves the results alone: their slots are not
    // known to be there.
    if (rc != 0) return 0;
    Outcome o;
    Work w;
    invert(matrix, tol, tol_missing, stat_id, stat_missing, host_call_context((HostCall*)call), &o,
           &w);
    release(&w);
    hand_back(call, 4, count == 5, o);
    return 0;
}

extern "C" i32 mateddc(void* call, void* arguments) {
    VLIST* values = nullptr;
    VLIST* names = nullptr;
    VLIST* target = nullptr;
    double tol = zmissing_value();
    i32 tol_missing = 1, stat_id = 0, stat_missing = 1, count = 0;
    const i32 rc = host::posargs(call, arguments, 6, 7, &count,
                                 ARG_LIST, &values, nullptr,
                                 ARG_LIST, &names, nullptr,
                                 ARG_NUMBER, &tol, &tol_missing,
                                 ARG_LIST, &target, nullptr,
                                 ARG_INTEGER, &stat_id, &stat_missing,
                                 ARG_NUMERIC_RESULT, nullptr, nullptr,
                                 ARG_TEXT, nullptr, nullptr);
    if (rc != 0) return 0;  // as matedi
    Outcome o;
    Work w;
    build(values, names, tol, target, stat_id, stat_missing, host_call_context((HostCall*)call), &o,
          &w);
    release(&w);
    hand_back(call, 6, count == 7, o);
    return 0;
}
