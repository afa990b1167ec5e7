// The data-set read of the yield-curve object (rskgyrd, automatic pairs)
// on 20 curves x 50,000 observations, against the same work done straight
// through the host routines: the same open, getter and read steps, the
// same log lines (one an observation, the two dumps), the same VARLIST,
// BONDS (COORDS, ATTR, XFORM) and attribute items.  The two take turns;
// the best round of each counts.  Ratio = read / straight (target: at most
// 1.5).
//
//   curve_bench [--quick]   --quick: 5,000 observations, 2 rounds
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bench.h"
#include "kor/host.h"
#include "kor/text.h"
#include "kor/yieldcurve.h"
#include "korsim/datasets.h"
#include "korsim/langcall.h"
#include "korsim/lists.h"

using korbench::seconds;

namespace {

constexpr int kCurves = 20;

// Builds the data set as text: a data-set label line, one "# var" line for each M and Y variable,
// a comma-separated line of names, then one line an observation. M1,Y1,M2,Y2 and so on stand in
// pairs, the order that straight relies on. The first data line starts "150,3,0.25,3.1".
std::string dataset_text(int observations) {
    std::string t = "# label: Bench curves\n";
    for (int k = 1; k <= kCurves; ++k)
        t += "# var M" + std::to_string(k) + ": Maturity " + std::to_string(k) + "\n# var Y" + std::to_string(k) +
             ": Yield " + std::to_string(k) + "\n";
    for (int k = 1; k <= kCurves; ++k) t += (k > 1 ? ",M" : "M") + std::to_string(k) + ",Y" + std::to_string(k);
    t += "\n";
    char field[32];
    for (int o = 0; o < observations; ++o) {
        for (int k = 0; k < kCurves; ++k) {
            // Every 97th maturity is out of range: its point is left out.
            const double m = (o + k) % 97 == 0 ? 150.0 : 0.25 + (o % 120) * 0.25;
            // Yields run from 3 to 5.39, inside the 0 to 100 limits, so only a maturity of 150 can
            // drop a point.
            std::snprintf(field, sizeof field, "%s%g,%g", k ? "," : "", m, 3.0 + (o % 50) * 0.01 + k * 0.1);
            t += field;
        }
        t += "\n";
    }
    return t;
}

VLIST* new_list(void* context) {
    void* h = nullptr;
    return host::slnewl(&h, context, VLIST_CODE_LIST) ? (VLIST*)h : nullptr;
}

// The caller gives the value's length, so a fixed-width host field can be passed with its stripped
// length; only the name must be zero-terminated.
i32 text(VLIST* l, const char* name, const char* value, i32 length) {
    return host::slinsc(l, value, length, VLIST_APPEND, name, (i32)std::strlen(name));
}

// The read done straight: what rskgyrd does, without its checks,
// staging and recovery.  Answers the attribute list.
VLIST* straight(void* context, const char* library8, const CurveMember* member, const CurveLabel* label) {
    host::xpslog("---------------- KORCURVE:RSKGYRD -------------------------");
    host::xpslog("Opening %8b.%u.", library8, member);
    VLIST* work = new_list(context);
    auto* dcb = new DataSetControlBlock();
    std::memcpy(dcb->library, library8, 8);
    dcb->member = *member;
    dcb->w064 = 1;
    dcb->w076 = -1;
    dcb->w080 = -1;
    dcb->w084 = 1;
    host::xoopen(dcb);
    host::xoinfo(dcb, DS_INFO_LABEL, &dcb->label);
    i32 vars = 0;
    host::xoinfo(dcb, DS_INFO_VARIABLES, &vars);
    i64 n64 = 0;
    // The held count is asked for only when the declared count cannot be had. The result sizes the
    // arrays and bounds the read loop.
    if (host::xoinfo(dcb, DS_INFO_DECLARED, &n64) != 0) host::xoinfo(dcb, DS_INFO_HELD, &n64);
    const i32 n = (i32)n64;
    std::vector<HostVariableRecord> recs((size_t)vars);
    for (i32 v = 0; v < vars; ++v) host::xvname(dcb, v + 1, &recs[(size_t)v]);
    // Variables pair up by position: curve k has its maturity at 2k and its yield at 2k + 1, so 40
    // variables make 20 curves. An odd last variable would be read and logged but belong to no
    // curve.
    const i32 curves = vars / 2;
    for (i32 k = 0; k < curves; ++k) {
        const HostVariableRecord& m = recs[(size_t)(2 * k)];
        const HostVariableRecord& y = recs[(size_t)(2 * k + 1)];
        VLIST* e = new_list(context);
        text(e, "MATNAME", m.name, m.name_length);
        text(e, "MATLABEL", m.label, wzstrip(m.label, DS_LABEL_WIDTH));
        text(e, "YIELDNAME", y.name, y.name_length);
        text(e, "YIELDLABEL", y.label, wzstrip(y.label, DS_LABEL_WIDTH));
        host::slinsl(work, e->id, VLIST_APPEND, y.name, y.name_length);
    }
    // The values are stored curve by curve: observation o of curve k is at k * n + o, so with n =
    // 50,000 observation 7 of curve 2 is at 100,007. The host is given the addresses of row's
    // elements below, so row must not be resized while reading goes on.
    std::vector<double> row((size_t)vars), mats((size_t)curves * n), ylds((size_t)curves * n);
    host::xvgeti(dcb, vars);
    for (i32 v = 0; v < vars; ++v) host::xvgetd(dcb, v + 1, &row[(size_t)v]);
    host::xvgete(dcb);
    host::xvsele(dcb);
    const double miss = gcb_missing_value(v_global_gcb_anchor);
    // Points at the handle field itself, since the table's read function takes the address of the
    // handle pointer.
    auto** word = (DataSetHandle**)&dcb->handle;
    for (i32 o = 0; o < n; ++o) {
        // The read step is done by hand here, in order: request fields, the table's read, the
        // handle's counters, then xyvget, after which row holds this observation. The read's
        // result is stored but not tested; n alone ends the loop.
        dcb->read_code = DS_READ_CODE;
        dcb->read_flags |= DS_READ_NEXT;
        (*word)->result = (*word)->table->read(word);
        (*word)->next += 1;
        (*word)->position = dcb->position;
        host::xyvget(dcb);
        host::xps("%2i", o);
        for (i32 v = 0; v < vars; ++v) host::xps(" %5g", row[(size_t)v]);
        host::xpslog("");
        for (i32 k = 0; k < curves; ++k) {
            const double m = row[(size_t)(2 * k)], y = row[(size_t)(2 * k + 1)];
            // A point is kept or dropped whole, limits included. A NaN fails these comparisons, so
            // a missing maturity or yield drops the point just as 150 does.
            const bool kept = m >= 0 && m <= 100 && y >= 0 && y <= 100;
            mats[(size_t)k * n + o] = kept ? m : miss;
            ylds[(size_t)k * n + o] = kept ? y : miss;
        }
    }
    host::xvgett(dcb);
    host::xoclose(dcb, 0);
    host::xpslog("rskgyr rc=%i", 0);
    host::slput(work, "VARLIST", 7, 3);

    VLIST* attrs = new_list(context);
    VLIST* bonds = new_list(context);
    VLIST* varlist = new_list(context);
    // The variable list is copied before work is freed, and the copy is what the attribute list
    // keeps.
    host::slcopy(work, varlist, 1, context);
    host::slfree(work->id, 1, context);
    // Lists are linked by id, so bonds can be hung in the answer while still empty and filled
    // afterwards; the curve entries below are linked the same way.
    host::slinsl(attrs, bonds->id, VLIST_APPEND, "BONDS", 5);
    host::slinsl(attrs, varlist->id, VLIST_APPEND, "VARLIST", 7);
    static const char* const kColors[] = {"BLUE", "CYAN", "GREEN", "MAGENTA", "RED", "BROWN", "ORANGE", "PINK", "YELLOW"};
    // Counts the decimal digits of n: 50,000 gives 5. Observation numbers are padded to this
    // width, so every point name has the same length, which slinsl is then given.
    i32 width = 1;
    for (i32 c = n; c >= 10; c /= 10) ++width;
    for (i32 k = 0; k < curves; ++k) {
        VLIST* coords = new_list(context);
        for (i32 o = 0; o < n; ++o) {
            const double m = mats[(size_t)k * n + o], y = ylds[(size_t)k * n + o];
            // Both values were set missing together, so testing the maturity is enough. Names keep
            // the original observation number, so a dropped point leaves a gap in the numbering.
            if (std::isnan(m)) continue;
            char name[16];
            host::xpsstr(name, sizeof name, "%*i", width, o + 1);
            VLIST* p = new_list(context);
            host::slinsd(p, std::log(m), VLIST_APPEND, "LOGMATUR", 8);
            host::slinsd(p, y, VLIST_APPEND, "YIELD", 5);
            host::slinsd(p, m, VLIST_APPEND, "MATURITY", 8);
            host::slinsl(coords, p->id, VLIST_APPEND, name, width);
        }
        const HostVariableRecord& y = recs[(size_t)(2 * k + 1)];
        VLIST* entry = new_list(context);
        host::slinsl(bonds, entry->id, VLIST_APPEND, y.name, y.name_length);
        host::slinsl(entry, coords->id, VLIST_APPEND, "COORDS", 6);
        VLIST* attr = new_list(context);
        text(attr, "LABEL", y.label, wzstrip(y.label, DS_LABEL_WIDTH));
        text(attr, "XLABEL", "Maturity", 8);
        text(attr, "YLABEL", "Yield", 5);
        // The nine colours repeat: curve index 9 is BLUE again.
        text(attr, "COLOR", kColors[k % 9], (i32)std::strlen(kColors[k % 9]));
        text(attr, "VISIBILE", k == 5 ? "Y" : "N", 1);
        text(attr, "PICKED", k == 1 ? "Y" : "N", 1);
        text(attr, "EDITED", "N", 1);
        host::slinss(attr, 0, VLIST_APPEND, "CURVEID", 7);
        host::slinsl(entry, attr->id, VLIST_APPEND, "ATTR", 4);
        VLIST* xform = new_list(context);
        text(xform, "TYPE", "NONE", 4);
        host::slinsl(entry, xform->id, VLIST_APPEND, "XFORM", 5);
    }
    host::slsnc(attrs, library8, wzstrip(library8, 8), "LIBNAME", 7, 1, 1);
    host::slsnc(attrs, member->text, member->length, "MEMNAME", 7, 1, 1);
    host::slsnc(attrs, label->text, label->length, "LABEL", 5, 1, 1);
    host::slsnc(attrs, dcb->label.text, dcb->label.length, "DSLABEL", 7, 1, 1);
    host::xpslog("rskgyr rc=%i", curves);
    host::slput(attrs, "RSKGYLD", 7, 3);
    // The control block can go only now, because its label was still needed for DSLABEL. The
    // attribute list passes to the caller, who frees it.
    delete dcb;
    return attrs;
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const int observations = quick ? 5000 : 50000;
    const int rounds = quick ? 2 : 4;
    korbench::BenchHost b;
    korsim::define_dataset("BENCH", "CURVES", dataset_text(observations));
    korsim::RoutineCall call({});
    void* context = call.context();
    // Blank-padded to eight characters with no terminating zero; straight copies exactly eight
    // bytes.
    const char library[8] = {'B', 'E', 'N', 'C', 'H', ' ', ' ', ' '};
    CurveMember member{};
    member.length = 6;
    std::memcpy(member.text, "CURVES", 6);
    CurveLabel label{};
    label.length = 5;
    std::memcpy(label.text, "Bench", 5);

    double read = 1e30, direct = 1e30;
    long points_read = 0, points_direct = 0;
    // The two take turns, each first in every other round, so that
    // neither always meets the heap the other just gave back.
    auto run_read = [&] {
        // Each round reads into a fresh object. Making it, counting its points and ending it stay
        // outside the timed call.
        YieldCurveObject* o = nullptr;
        if (rskgyi(context, &o) != 0) return std::fprintf(stderr, "bench: no object\n"), false;
        i32 rc = 0;
        read = std::min(read, seconds([&] { rc = rskgyrd(context, o, library, &member, &label, nullptr); }));
        if (rc != 0) return std::fprintf(stderr, "bench: the read answered %d\n", rc), false;
        points_read = 0;
        for (auto& e : korsim::list_items(o->bonds->id))
            points_read += korsim::list_size(korsim::list_find(e.list, "COORDS")->list);
        rskgyt(context, o);
        // Each read logs a line an observation, so the log is emptied to keep one round's lines
        // from piling up into the next.
        b.host().clear_log();
        return true;
    };
    auto run_straight = [&] {
        VLIST* attrs = nullptr;
        direct = std::min(direct, seconds([&] { attrs = straight(context, library, &member, &label); }));
        points_direct = 0;
        for (auto& e : korsim::list_items(korsim::list_find(attrs->id, "BONDS")->list))
            points_direct += korsim::list_size(korsim::list_find(e.list, "COORDS")->list);
        korsim::list_free(attrs->id, true);
        b.host().clear_log();
    };
    // Over four rounds the order is read, straight, straight, read, and then the same again.
    for (int r = 0; r < rounds; ++r) {
        if (r % 2) run_straight();
        if (!run_read()) return 1;
        if (r % 2 == 0) run_straight();
    }
    // The ratio means something only if both sides built the same points. On the straight side the
    // full run keeps 989,699 of 1,000,000, as 10,301 maturities are 150.
    if (points_read != points_direct)
        return std::fprintf(stderr, "bench: %ld points read, %ld straight\n", points_read, points_direct), 1;
    std::printf("%d curves x %d observations, %ld points\n", kCurves, observations, points_read);
    std::printf("%-10s %12s\n", "", "seconds");
    std::printf("%-10s %12.3f\n", "rskgyrd", read);
    std::printf("%-10s %12.3f\n", "straight", direct);
    // The target is only printed; missing it does not change the exit status.
    std::printf("ratio %.2f (target at most 1.5)\n", read / direct);
    return 0;
}
