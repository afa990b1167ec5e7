// The yield-curve object and its readers: creation and release, the
// data-set read, the bond-list read, the BONDS list both publish and the
// write-back of edited curves into the caller's bond list.
//
// Invariant: a data-set read changes nothing of the object until it has
// read every observation and built every list it publishes; the new
// arrays, VARLIST, BONDS and attribute list then take the old ones' places
// at once (the commit allocates nothing), so a failure at any point leaves
// the object as it was and gives back everything the read took.
#include <math.h>
#include <string.h>

#include "kor/frame.h"
#include "kor/host.h"
#include "kor/rskmsg.h"
#include "kor/text.h"
#include "rskgyld.h"

namespace {

enum : i32 { G667 = 667, MSG_NO_VARIABLE = 1011, MSG_NOT_NUMERIC = 1012 };
enum : i32 { NAME_SHORT = 1, NAME_LONG = 2, SLPUT_LOG = 3, LIBRARY_FIELD = 8 };

const char kMaturity[] = "Maturity";
const char kYield[] = "Yield";
const char kYieldCurve[] = "Yield Curve";


inline i32 len_of(const char* s) { return wzstlen(s); }

// The library field's length: its 8 characters, or fewer when a NUL ends
// it earlier.
i32 library_length(const char* library8) {
    i32 n = 0;
    while (n < LIBRARY_FIELD && library8[n]) ++n;
    return n;
}

inline vm_handler* memory() { return v_global_gcb_anchor->memory; }
inline double missing_value() { return gcb_missing_value(v_global_gcb_anchor); }

void give_back(void* block) {
    if (block) vmfree_handler(memory(), block, 0, VM_FREE_UNSIZED);
}

// A new list (code 84) and its handle; 0 when the host cannot make one.
i32 new_list(void* context, VLIST** handle) {
    void* h = nullptr;
    const i32 id = host::slnewl(&h, context, VLIST_CODE_LIST);
    *handle = id ? (VLIST*)h : nullptr;
    return *handle ? id : 0;
}

void free_list(void* context, VLIST* list, bool sublists) {
    if (list) host::slfree(list->id, sublists ? 1 : 0, context);
}

// The text of a named item; false when there is none (or it is no text).
bool named_text(VLIST* list, const char* name, VlistText* out) {
    *out = VlistText{nullptr, 0, 0};
    if (host::slgnc(list, name, len_of(name), 1, 1, out, nullptr, 0) != 0) return false;
    if (out->length < 0 || (out->length > 0 && !out->text)) return false;
    return true;
}

// The sublist of a named item; null when there is none.
VLIST* named_sublist(VLIST* list, const char* name, void* context) {
    i32 id = 0;
    if (host::slgnl(list, name, len_of(name), 1, 1, &id, 0) != 0 || id == 0) return nullptr;
    return (VLIST*)host::vlistp(id, context);
}

// The sublist at an index; null when the item is no sublist.
VLIST* item_sublist(VLIST* list, i32 index, void* context, i32* id_out = nullptr) {
    i32 id = 0;
    if (host::sltype(list, index) != 'L' || host::slitml(list, index, &id) != 0 || id == 0) return nullptr;
    if (id_out) *id_out = id;
    return (VLIST*)host::vlistp(id, context);
}

i32 insert_text(VLIST* list, const char* name, const char* text, i32 length) {
    return host::slinsc(list, text, length, VLIST_APPEND, name, len_of(name));
}

// The number of decimal digits of a positive count.
i32 digits(i32 n) {
    i32 d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

// A size in bytes that fits the 32-bit sizes the host takes.
bool fits(i64 count, i64 each, u32* bytes) {
    if (count < 0 || count > (i64)0xFFFFFFFF / each) return false;
    *bytes = (u32)(count * each);
    return true;
}

// One 8-character field per curve, filled from the cycle; null when it
// cannot be had.
char* color_fields(i32 n) {
    u32 bytes;
    if (n < 1 || !fits(n, YC_COLOR_WIDTH, &bytes)) return nullptr;
    char* f = (char*)vmalloc_handler(memory(), bytes, VM_F2006);
    if (f) get_colors(n, f);
    return f;
}

// ATTR of a BondEntry; its id, or 0 (nothing left).
i32 make_attr(void* context, const char* label, i32 label_length, const char* color, bool visible,
              bool picked, VLIST** handle) {
    VLIST* attr;
    const i32 id = new_list(context, &attr);
    if (!id) return 0;
    i32 rc = insert_text(attr, "LABEL", label, label_length);
    rc += insert_text(attr, "XLABEL", kMaturity, len_of(kMaturity));
    rc += insert_text(attr, "YLABEL", kYield, len_of(kYield));
    rc += insert_text(attr, "COLOR", color, wzstrip(color, YC_COLOR_WIDTH));
    rc += insert_text(attr, "VISIBILE", visible ? "Y" : "N", 1);
    rc += insert_text(attr, "PICKED", picked ? "Y" : "N", 1);
    rc += insert_text(attr, "EDITED", "N", 1);
    rc += host::slinss(attr, 0, VLIST_APPEND, "CURVEID", 7);
    if (rc != 0) {
        free_list(context, attr, true);
        return 0;
    }
    *handle = attr;
    return id;
}

// A BondEntry under `name` at the end of bonds, holding coords (which it
// owns from then on, whatever happens), ATTR and XFORM; false when any of
// it cannot be made (what was appended stays in bonds).
bool add_entry(void* context, VLIST* bonds, const char* name, i32 name_length, i32 coords, const char* label,
               i32 label_length, const char* color, bool visible, bool picked) {
    VLIST* entry;
    const i32 id = new_list(context, &entry);
    if (!id) {
        host::slfree(coords, 1, context);
        return false;
    }
    if (host::slinsl(bonds, id, VLIST_APPEND, name, name_length) != 0) {
        free_list(context, entry, true);
        host::slfree(coords, 1, context);
        return false;
    }
    if (host::slinsl(entry, coords, VLIST_APPEND, "COORDS", 6) != 0) {
        host::slfree(coords, 1, context);
        return false;
    }
    VLIST* attr;
    const i32 attr_id = make_attr(context, label, label_length, color, visible, picked, &attr);
    if (!attr_id) return false;
    if (host::slinsl(entry, attr_id, VLIST_APPEND, "ATTR", 4) != 0) {
        free_list(context, attr, true);
        return false;
    }
    VLIST* xform;
    const i32 xform_id = make_xform(context, &xform);
    if (!xform_id) return false;
    if (host::slinsl(entry, xform_id, VLIST_APPEND, "XFORM", 5) != 0) {
        free_list(context, xform, true);
        return false;
    }
    return true;
}

// A label's text without trailing blanks, or "Yield Curve" when that is
// empty.
void curve_label(const char* text, i32 length, const char** out, i32* out_length) {
    const i32 n = text && length > 0 ? wzstrip(text, length) : 0;
    if (n > 0) {
        *out = text;
        *out_length = n;
    } else {
        *out = kYieldCurve;
        *out_length = len_of(kYieldCurve);
    }
}

i32 clamp_label(const CurveLabel* label) {
    if (!label || label->length < 0) return 0;
    return label->length > YC_LABEL_MAX ? (i32)YC_LABEL_MAX : (i32)label->length;
}

// --- the read core's steps ------------------------------------------------------

// The variable a working-list item names for one role: its number and host
// record into the slot, its label into the item when the item has none; 0,
// -998 (reported) or -999.
i32 bind_named(void* context, CurveRead* r, VLIST* item, const VlistText& name, const char* label_item,
               const CurveMember* member, i32 slot) {
    i32 number = 0;
    HostVariableRecord rec;
    if (host::xvfind(&r->dcb, name.text, name.length, &number) != 0 ||
        host::xvname(&r->dcb, number, &rec) != 0) {
        rfree(context, r);
        rskmlog(nullptr, G667, MSG_NO_VARIABLE, (i32)name.length, name.text, (i32)member->length, member->text);
        return YC_BADDATA;
    }
    if (rec.type != DS_NUMERIC) {
        rfree(context, r);
        rskmlog(nullptr, G667, MSG_NOT_NUMERIC, (i32)name.length, name.text, (i32)member->length, member->text);
        return YC_BADDATA;
    }
    VlistText have;
    if (!named_text(item, label_item, &have) || have.length == 0) {
        const i32 n = rec.label ? wzstrip(rec.label, DS_LABEL_WIDTH) : 0;
        if (host::slsnc(item, n ? rec.label : "", n, label_item, len_of(label_item), 1, 1) != 0) {
            rfree(context, r);
            return YC_NOMEM;
        }
    }
    r->numbers[slot] = number;
    r->records[slot] = rec;
    return YC_OK;
}

// A usable variable name of a working-list item: present, not empty, at
// most 32 characters without its trailing blanks, and a name to the host.
bool usable_name(VLIST* item, const char* which, VlistText* out) {
    if (!named_text(item, which, out) || out->length == 0) return false;
    out->length = (i16)wzstrip(out->text, out->length);
    if (out->length == 0 || out->length > YC_NAME_MAX) return false;
    return host::znamver(NAME_LONG, out->text, out->length) == 0;
}

// The caller's pairs: item k binds its maturity at slot 2k and its yield
// at slot 2k + 1; a skipped item leaves both slots unbound (its curve all
// missing).
i32 choose_given(void* context, CurveRead* r, VLIST* work, const CurveMember* member) {
    const i32 items = work->count;
    for (i32 k = 0; k < items; ++k) {
        VLIST* item = item_sublist(work, k + 1, context);
        if (!item) continue;
        VlistText mat, yld;
        if (!usable_name(item, "MATNAME", &mat) || !usable_name(item, "YIELDNAME", &yld)) continue;
        if (i32 rc = bind_named(context, r, item, mat, "MATLABEL", member, 2 * k)) return rc;
        if (i32 rc = bind_named(context, r, item, yld, "YIELDLABEL", member, 2 * k + 1)) return rc;
    }
    r->curves = items;
    return YC_OK;
}

// One generated pair's CurveVariableEntry, appended to the working list
// under the yield variable's name; false when it cannot be (nothing left).
bool add_pair(void* context, VLIST* work, const HostVariableRecord& mat, const HostVariableRecord& yld) {
    VLIST* entry;
    const i32 id = new_list(context, &entry);
    if (!id) return false;
    i32 rc = insert_text(entry, "MATNAME", mat.name, mat.name_length);
    rc += insert_text(entry, "MATLABEL", mat.label, wzstrip(mat.label, DS_LABEL_WIDTH));
    rc += insert_text(entry, "YIELDNAME", yld.name, yld.name_length);
    rc += insert_text(entry, "YIELDLABEL", yld.label, wzstrip(yld.label, DS_LABEL_WIDTH));
    if (rc == 0) rc = host::slinsl(work, id, VLIST_APPEND, yld.name, yld.name_length);
    if (rc != 0) {
        free_list(context, entry, true);
        return false;
    }
    return true;
}

// Automatic pairing: the numeric variables in order, two by two; an odd
// last one is not used.
i32 choose_pairs(void* context, CurveRead* r, VLIST* work, i32 variables) {
    i32 kept = 0;
    for (i32 v = 1; v <= variables && kept < r->slots; ++v) {
        HostVariableRecord rec;
        if (host::xvname(&r->dcb, v, &rec) != 0 || rec.type != DS_NUMERIC) continue;
        r->numbers[kept] = v;
        r->records[kept] = rec;
        ++kept;
    }
    if (kept < 2) {
        rfree(context, r);
        return YC_BADDATA;
    }
    r->curves = kept / 2;
    if (kept % 2) r->numbers[kept - 1] = 0;
    for (i32 k = 0; k < r->curves; ++k) {
        if (!add_pair(context, work, r->records[2 * k], r->records[2 * k + 1])) {
            rfree(context, r);
            return YC_NOMEM;
        }
    }
    return YC_OK;
}

// The read step of one observation, in line against the host's handle;
// its result (0: read).
i32 read_step(CurveRead* r) {
    DataSetControlBlock* dcb = &r->dcb;
    DataSetHandle** word = (DataSetHandle**)&dcb->handle;
    dcb->read_code = DS_READ_CODE;
    dcb->read_flags |= DS_READ_NEXT;
    DataSetHandle* h = *word;
    const i32 result = h->table->read(word);
    h = *word;
    h->result = result;
    if (result != 0 || (h->state & DS_HANDLE_DAMAGED)) {
        host::xofprc(word, result, 1);
        return result ? result : -1;
    }
    h->next += 1;
    h->position = dcb->position;
    return 0;
}

// Steps 1 to 4: the names, the open, the counts and the arrays; the work
// of a failure is given back.
i32 open_and_take(void* context, CurveRead* r, const char* library8, const CurveMember* member, VLIST* work,
                  i32* variables) {
    const i32 lib_length = library_length(library8);
    if (!member || member->length < 0 || member->length > YC_NAME_MAX ||
        host::znamver(NAME_SHORT, library8, lib_length) != 0 ||
        host::znamver(NAME_LONG, member->text, member->length) != 0)
        return YC_BADDATA;
    DataSetControlBlock* dcb = &r->dcb;
    memcpy(dcb->library, library8, sizeof dcb->library);
    dcb->member = *member;
    dcb->w064 = 1;
    dcb->w076 = -1;
    dcb->w080 = -1;
    dcb->w084 = 1;
    const i32 opened = host::xoopen(dcb);
    if (opened != 0) host::xprrlog(0, (u32)opened);
    if (opened < 0) return YC_BADDATA;
    r->open = dcb->handle != nullptr;
    if (!r->open) return YC_BADDATA;

    host::xoinfo(dcb, DS_INFO_LABEL, &dcb->label);
    if (dcb->label.length < 0 || dcb->label.length > DS_LABEL_WIDTH) dcb->label.length = 0;
    i32 nvars = 0;
    if (host::xoinfo(dcb, DS_INFO_VARIABLES, &nvars) != 0 || nvars < 1) {
        rfree(context, r);
        return YC_BADDATA;
    }
    i64 observations = 0;
    if (host::xoinfo(dcb, DS_INFO_DECLARED, &observations) != 0 || observations <= 0) {
        if (host::xoinfo(dcb, DS_INFO_HELD, &observations) != 0 || observations < 1) {
            rfree(context, r);
            return YC_BADDATA;
        }
    }
    // Counts and sizes beyond what 32-bit sizes and counts hold are refused
    // whole, never cut to their low bits.
    const i64 items = work->count;
    const i64 curves = items > 0 ? items : nvars / 2 > 0 ? nvars / 2 : 1;
    const i64 slots = items > 0 ? 2 * items : nvars;
    u32 pair_bytes, number_bytes, record_bytes, row_bytes;
    if (observations > 0x7FFFFFFF || !fits(curves * observations, sizeof(double), &pair_bytes) ||
        !fits(slots, sizeof(i32), &number_bytes) || !fits(slots, sizeof(HostVariableRecord), &record_bytes) ||
        !fits(slots, sizeof(double), &row_bytes)) {
        rfree(context, r);
        return YC_NOMEM;
    }
    r->observations = (i32)observations;
    r->slots = (i32)slots;
    vm_handler* m = memory();
    host::xmemdef();  // failures before this run are not this read's
    r->maturities = (double*)vmalloc_handler(m, pair_bytes, VM_F2006);
    r->yields = (double*)vmalloc_handler(m, pair_bytes, VM_F2006);
    r->numbers = (i32*)vmalloc_handler(m, number_bytes, VM_F2006);
    r->records = (HostVariableRecord*)vmalloc_handler(m, record_bytes, VM_F2006);
    r->row = (double*)vmalloc_handler(m, row_bytes, VM_F2006);
    if (host::xmemdef() != 0 || !r->maturities || !r->yields || !r->numbers || !r->records || !r->row) {
        rfree(context, r);
        return YC_NOMEM;
    }
    const double miss = missing_value();
    for (i32 s = 0; s < r->slots; ++s) {
        r->numbers[s] = 0;
        r->row[s] = miss;
    }
    *variables = nvars;
    return YC_OK;
}

// Steps 6 to 8: binds the used slots, reads every observation into the
// arrays (a pair outside 0 to 100 or with a missing value is stored
// missing) and closes the data set.
i32 read_observations(void* context, CurveRead* r) {
    DataSetControlBlock* dcb = &r->dcb;
    i32 used = 0;
    for (i32 s = 0; s < r->slots; ++s) used += r->numbers[s] != 0;
    if (host::xvgeti(dcb, used) != 0) {
        rfree(context, r);
        return YC_BADDATA;
    }
    r->getter = true;
    i32 rc = 0;
    for (i32 s = 0; s < r->slots && rc == 0; ++s)
        if (r->numbers[s]) rc = host::xvgetd(dcb, r->numbers[s], &r->row[s]);
    if (rc != 0 || host::xvgete(dcb) != 0 || host::xvsele(dcb) != 0) {
        rfree(context, r);
        return YC_BADDATA;
    }
    const double miss = missing_value();
    const i32 n = r->observations;
    for (i32 o = 0; o < n; ++o) {
        if (read_step(r) != 0 || host::xyvget(dcb) != 0) {
            rfree(context, r);
            return YC_BADDATA;
        }
        host::xps("%2i", o);
        for (i32 s = 0; s < r->slots; ++s)
            if (r->numbers[s]) host::xps(" %5g", r->row[s]);
        host::xpslog("");
        for (i32 k = 0; k < r->curves; ++k) {
            const double mat = r->row[2 * k];
            const double yld = r->row[2 * k + 1];
            const bool kept = !isnan(mat) && !isnan(yld) && mat >= 0.0 && mat <= 100.0 && yld >= 0.0 &&
                              yld <= 100.0;
            r->maturities[(size_t)k * (size_t)n + (size_t)o] = kept ? mat : miss;
            r->yields[(size_t)k * (size_t)n + (size_t)o] = kept ? yld : miss;
        }
    }
    host::xvgett(dcb);
    r->getter = false;
    host::xoclose(dcb, 0);
    r->open = false;
    return YC_OK;
}

// The lists the read publishes, made apart: the new VARLIST (a copy of the
// working list) and the new attribute list (the old one's items, VARLIST
// the new one, LIBNAME, MEMNAME, LABEL and DSLABEL set).
i32 stage_lists(void* context, YieldCurveObject* o, CurveRead* r, const char* library8, const CurveMember* member,
                const CurveLabel* label, VLIST* work) {
    VLIST* varlist;
    const i32 varlist_id = new_list(context, &varlist);
    if (!varlist_id) return YC_NOMEM;
    r->varlist = varlist;
    if (host::slcopy(work, varlist, 1, context) != 0) return YC_NOMEM;
    VLIST* attributes;
    if (!new_list(context, &attributes)) return YC_NOMEM;
    r->attributes = attributes;
    const i32 lib_length = wzstrip(library8, library_length(library8));
    i32 rc = host::slcopy(o->attributes, attributes, 0, context);
    if (rc == 0) rc = host::slsnl(attributes, varlist_id, "VARLIST", 7, 1, 1);
    if (rc == 0) rc = host::slsnc(attributes, library8, lib_length, "LIBNAME", 7, 1, 1);
    if (rc == 0) rc = host::slsnc(attributes, member->text, member->length, "MEMNAME", 7, 1, 1);
    if (rc == 0) rc = host::slsnc(attributes, label ? label->text : "", clamp_label(label), "LABEL", 5, 1, 1);
    if (rc == 0)
        rc = host::slsnc(attributes, r->dcb.label.text, r->dcb.label.length, "DSLABEL", 7, 1, 1);
    return rc == 0 ? YC_OK : YC_NOMEM;
}

// The read takes the object's place: its arrays, counts and lists.  The
// old lists are freed (the old attribute list without its sublists, which
// the new one holds, but BONDS and VARLIST).
void commit(void* context, YieldCurveObject* o, CurveRead* r) {
    give_back(o->variable_numbers);
    give_back(o->variable_records);
    give_back(o->maturities);
    give_back(o->yields);
    o->variable_numbers = r->numbers;
    o->variable_records = r->records;
    o->maturities = r->maturities;
    o->yields = r->yields;
    o->observations = r->observations;
    o->curves = r->curves;
    VLIST* old_attributes = o->attributes;
    VLIST* old_bonds = o->bonds;
    VLIST* old_varlist = o->varlist;
    o->attributes = r->attributes;
    o->bonds = r->bonds;
    o->varlist = r->varlist;
    free_list(context, old_attributes, false);
    free_list(context, old_bonds, true);
    free_list(context, old_varlist, true);
    give_back(r->row);
    memset(r, 0, sizeof *r);
}

}  // namespace

extern "C" {

void get_colors(i32 n, char* fields) {
    for (i32 i = 0; i < n; ++i) num2color(i % YC_COLORS, fields + (size_t)i * YC_COLOR_WIDTH);
}

void num2color(i32 number, char* field) {
    static const char* const kColors[YC_COLORS] = {"BLUE", "CYAN", "GREEN", "MAGENTA", "RED",
                                                   "BROWN", "ORANGE", "PINK", "YELLOW"};
    const char* c = kColors[((number % YC_COLORS) + YC_COLORS) % YC_COLORS];
    vzmp(c, len_of(c), field, YC_COLOR_WIDTH);
}

i32 make_xform(void* context, VLIST** handle) {
    VLIST* x;
    const i32 id = new_list(context, &x);
    if (!id) return 0;
    if (insert_text(x, "TYPE", "NONE", 4) != 0) {
        free_list(context, x, true);
        return 0;
    }
    *handle = x;
    return id;
}

i32 make_var(void* context, i32 sequence, const CurveTexts* t, VLIST** handle) {
    VLIST* v;
    const i32 id = new_list(context, &v);
    if (!id) return 0;
    char mat[24] = "MATURITY";
    char yld[24] = "YIELD";
    const i32 mat_length = 8 + wzcichr(sequence, mat + 8);
    const i32 yld_length = 5 + wzcichr(sequence, yld + 5);
    auto or_default = [](const CurveText& given, const char* deflt, i32 deflt_length, CurveText* out) {
        *out = given.length > 0 ? given : CurveText{deflt, deflt_length};
    };
    CurveText mn, ml, yn, yl;
    or_default(t->matname, mat, mat_length, &mn);
    or_default(t->matlabel, "Bond maturity", 13, &ml);
    or_default(t->yldname, yld, yld_length, &yn);
    or_default(t->yldlabel, "Bond yield", 10, &yl);
    i32 rc = insert_text(v, "MATNAME", mn.text, mn.length);
    rc += insert_text(v, "MATLABEL", ml.text, ml.length);
    rc += insert_text(v, "YLDNAME", yn.text, yn.length);
    rc += insert_text(v, "YLDLABEL", yl.text, yl.length);
    if (rc != 0) {
        free_list(context, v, true);
        return 0;
    }
    *handle = v;
    return id;
}

i32 set_coords(void* context, const double* maturities, const double* yields, i32 count, VLIST* coords) {
    if (count < 1) return 0;
    const i32 width = digits(count);
    i32 made = 0;
    for (i32 i = 1; i <= count; ++i) {
        const double mat = maturities[i - 1];
        const double yld = yields[i - 1];
        if (isnan(mat) || isnan(yld)) continue;
        char name[16];
        host::xpsstr(name, (i32)sizeof name, "%*i", width, i);
        VLIST* point;
        const i32 id = new_list(context, &point);
        i32 rc = id ? 0 : 1;
        if (rc == 0) rc = host::slinsd(point, log(mat), VLIST_APPEND, "LOGMATUR", 8);
        if (rc == 0) rc = host::slinsd(point, yld, VLIST_APPEND, "YIELD", 5);
        if (rc == 0) rc = host::slinsd(point, mat, VLIST_APPEND, "MATURITY", 8);
        if (rc == 0) rc = host::slinsl(coords, id, VLIST_APPEND, name, width);
        if (rc != 0) {
            free_list(context, point, true);
            host::slclear(coords, VLIST_CLEAR_SUBLISTS, context);
            return YC_NOMEM;
        }
        ++made;
    }
    return made;
}

i32 set_bonds(void* context, const CurveSet* c, VLIST** bonds_out) {
    *bonds_out = nullptr;
    VLIST* bonds;
    if (!new_list(context, &bonds)) return YC_NOMEM;
    char* colors = color_fields(c->curves);
    if (!colors) {
        free_list(context, bonds, true);
        return YC_NOMEM;
    }
    i32 made = 0;
    bool ok = true;
    for (i32 i = 1; i <= c->curves && ok; ++i) {
        const size_t at = (size_t)(i - 1) * (size_t)c->observations;
        VLIST* coords;
        const i32 coords_id = new_list(context, &coords);
        if (!coords_id) {
            ok = false;
            break;
        }
        const i32 points = set_coords(context, c->maturities + at, c->yields + at, c->observations, coords);
        if (points <= 0) {
            free_list(context, coords, true);
            ok = points == 0;
            continue;
        }
        // The curve's name and label: VARLIST item i, its YIELDLABEL with
        // its YIELDNAME in place of a missing one.
        const char* name = "";
        i32 name_length = 0;
        if (host::slni(c->varlist, i, &name, &name_length) != 0 || !name) {
            name = "";
            name_length = 0;
        }
        VlistText label{nullptr, 0, 0};
        if (VLIST* var = item_sublist(c->varlist, i, context)) {
            VlistText yname{nullptr, 0, 0};
            named_text(var, "YIELDNAME", &yname);
            if (host::slgnc(var, "YIELDLABEL", 10, 1, 1, &label, yname.text, yname.length) != 0 &&
                !yname.text)
                label = VlistText{nullptr, 0, 0};
        }
        const char* text;
        i32 text_length;
        curve_label(label.text, label.length, &text, &text_length);
        ok = add_entry(context, bonds, name, name_length, coords_id, text, text_length,
                       colors + (size_t)(i - 1) * YC_COLOR_WIDTH, made == 5, made == 1);
        if (ok) ++made;
    }
    give_back(colors);
    if (!ok) {
        free_list(context, bonds, true);
        return YC_NOMEM;
    }
    *bonds_out = bonds;
    return made;
}

void rfree(void* context, CurveRead* r) {
    if (r->getter) host::xvgett(&r->dcb);
    if (r->open) host::xoclose(&r->dcb, DS_CLOSE_FAILED);
    give_back(r->numbers);
    give_back(r->records);
    give_back(r->maturities);
    give_back(r->yields);
    give_back(r->row);
    // The new attribute list shares the old one's sublists: it goes
    // without them; the new BONDS and VARLIST are the read's own.
    free_list(context, r->attributes, false);
    free_list(context, r->bonds, true);
    free_list(context, r->varlist, true);
    memset(r, 0, sizeof *r);
}

i32 rskgyi(void* context, YieldCurveObject** word) {
    *word = nullptr;
    auto* o = (YieldCurveObject*)vmalloc_handler(memory(), sizeof(YieldCurveObject), VM_F3006);
    if (!o) return YC_NOMEM;
    memset(o, 0, sizeof *o);
    VLIST *attributes, *bonds, *varlist;
    if (!new_list(context, &attributes)) {
        give_back(o);
        return YC_NOMEM;
    }
    // What is made goes with the attribute list once it hangs there.
    bool ok = false;
    if (const i32 id = new_list(context, &bonds)) {
        ok = host::slinsl(attributes, id, VLIST_APPEND, "BONDS", 5) == 0;
        if (!ok) free_list(context, bonds, true);
    }
    if (ok) {
        ok = false;
        if (const i32 id = new_list(context, &varlist)) {
            ok = host::slinsl(attributes, id, VLIST_APPEND, "VARLIST", 7) == 0;
            if (!ok) free_list(context, varlist, true);
        }
    }
    if (!ok) {
        free_list(context, attributes, true);
        give_back(o);
        return YC_NOMEM;
    }
    o->attributes = attributes;
    o->bonds = bonds;
    o->varlist = varlist;
    *word = o;
    return YC_OK;
}

void rskgyt(void* context, YieldCurveObject* o) {
    if (!o) return;
    free_list(context, o->attributes, true);
    give_back(o->variable_numbers);
    give_back(o->variable_records);
    give_back(o->maturities);
    give_back(o->yields);
    memset(o, 0, sizeof *o);
    give_back(o);
}

i32 rskgyo(void* context, void* frame_object, i32 caller, YieldCurveObject* o) {
    host::xpslog("---------------- KORCURVE:RSKGYO --------------------------");
    host::xpslog("Opening Display");
    return rskgycm(context, frame_object, caller, o->attributes, nullptr);
}

i32 rskgyr(void* context, YieldCurveObject* o, const char* library8, const CurveMember* member,
           const CurveLabel* label, VLIST* work, CurveRead* r) {
    memset(r, 0, sizeof *r);
    i32 variables = 0;
    if (i32 rc = open_and_take(context, r, library8, member, work, &variables)) return rc;
    const i32 rc = work->count > 0 ? choose_given(context, r, work, member)
                                   : choose_pairs(context, r, work, variables);
    if (rc != 0) return rc;
    if (i32 read = read_observations(context, r)) return read;
    if (i32 staged = stage_lists(context, o, r, library8, member, label, work)) {
        rfree(context, r);
        return staged;
    }
    return YC_OK;
}

i32 rskgyrd(void* context, YieldCurveObject* o, const char* library8, const CurveMember* member,
            const CurveLabel* label, VLIST* variables) {
    host::xpslog("---------------- KORCURVE:RSKGYRD -------------------------");
    host::xpslog("Opening %8b.%u.", library8, member);
    VLIST* work;
    if (!new_list(context, &work)) return YC_NOMEM;
    if (variables && host::slcopy(variables, work, 1, context) != 0) {
        free_list(context, work, true);
        return YC_NOMEM;
    }
    CurveRead r;
    const i32 rc = rskgyr(context, o, library8, member, label, work, &r);
    host::xpslog("rskgyr rc=%i", rc);
    host::slput(work, "VARLIST", 7, SLPUT_LOG);
    free_list(context, work, true);
    if (rc < 0) return rc;
    const CurveSet curves = {r.maturities, r.yields, r.observations, r.curves, r.varlist};
    VLIST* bonds;
    i32 made = set_bonds(context, &curves, &bonds);
    if (made >= 0) {
        r.bonds = bonds;
        if (host::slsnl(r.attributes, bonds->id, "BONDS", 5, 1, 1) != 0) made = YC_NOMEM;
    }
    host::xpslog("rskgyr rc=%i", made);
    if (made >= 0)
        commit(context, o, &r);
    else
        rfree(context, &r);
    host::slput(o->attributes, "RSKGYLD", 7, SLPUT_LOG);
    return made >= 0 ? YC_OK : YC_NOMEM;
}

i32 rskgyrl(void* context, YieldCurveObject* o, VLIST* list, const CurveLabel* label) {
    host::xpslog("---------------- KORCURVE:RSKGYRL --------------------------");
    host::xpslog("Reading %u", label);
    if (list) host::slput(list, "BONDLIST", 8, SLPUT_LOG);
    if (!list || list->count < 1) {
        host::xpslog("%zEmpty bond list");
        return YC_EMPTY;
    }
    const i32 n = list->count < YC_MAX_BOND_ITEMS ? list->count : YC_MAX_BOND_ITEMS;
    o->bond_list = list->id;
    const char* text;
    i32 text_length;
    curve_label(label ? label->text : nullptr, clamp_label(label), &text, &text_length);
    bool ok = insert_text(o->attributes, "LABEL", text, text_length) == 0;
    ok = ok && host::slclear(o->bonds, VLIST_CLEAR_SUBLISTS, context) == 0 &&
         host::slclear(o->varlist, VLIST_CLEAR_SUBLISTS, context) == 0;
    if (ok) {
        char* colors = color_fields(n);
        if (!colors) return YC_NOMEM;
        i32 made = 0;
        for (i32 i = 1; i <= n && ok; ++i) {
            VLIST* item = item_sublist(list, i, context);
            if (!item) continue;
            const char* name = nullptr;
            i32 name_length = 0;
            if (host::slni(list, i, &name, &name_length) != 0 || !name || wzstrip(name, name_length) == 0)
                continue;
            VLIST* points = named_sublist(item, "COORDS", context);
            if (!points) continue;
            CurveTexts t{};
            CurveText* fields[] = {&t.matname, &t.matlabel, &t.yldname, &t.yldlabel};
            const char* names[] = {"MATNAME", "MATLABEL", "YLDNAME", "YLDLABEL"};
            for (int f = 0; f < 4; ++f) {
                VlistText v;
                if (named_text(item, names[f], &v) && v.length > 0)
                    *fields[f] = CurveText{v.text, wzstrip(v.text, v.length)};
            }
            const i32 s = made + 1;
            VLIST* coords;
            const i32 coords_id = new_list(context, &coords);
            ok = coords_id != 0;
            if (ok && host::slcopy(points, coords, 1, context) != 0) {
                free_list(context, coords, true);
                ok = false;
            }
            const char* curve;
            i32 curve_length;
            curve_label(t.yldlabel.text, t.yldlabel.length, &curve, &curve_length);
            ok = ok && add_entry(context, o->bonds, name, name_length, coords_id, curve, curve_length,
                                 colors + (size_t)(i - 1) * YC_COLOR_WIDTH, s == 5, s == 1);
            VLIST* var;
            const i32 var_id = ok ? make_var(context, s, &t, &var) : 0;
            ok = ok && var_id;
            if (ok && host::slinsl(o->varlist, var_id, VLIST_APPEND, name, name_length) != 0) {
                free_list(context, var, true);
                ok = false;
            }
            if (ok) ++made;
        }
        give_back(colors);
        o->curves = made;
    }
    if (!ok) {
        host::xpslog("%zInsufficient memory to read bond list");
        return YC_NOMEM;
    }
    host::xpslog("rskgyr rc=%i", 0);
    host::slput(o->attributes, "RSKGYLD", 7, SLPUT_LOG);
    return YC_OK;
}

i32 rskgywl(void* context, YieldCurveObject* o) {
    host::xpslog("---------------- KORCURVE:RSKGYWL --------------------------");
    if (!o->bond_list) return YC_OK;
    // The bond list is the caller's: found again by its id, as it may be
    // gone since it was read.
    VLIST* list = (VLIST*)host::vlistp(o->bond_list, context);
    if (!list) return YC_NOMEM;
    i32 edited = 0;
    for (i32 i = 1; i <= o->curves; ++i) {
        VLIST* entry = item_sublist(o->bonds, i, context);
        VLIST* attr = entry ? named_sublist(entry, "ATTR", context) : nullptr;
        if (!attr) continue;
        VlistText mark;
        if (!named_text(attr, "EDITED", &mark) || mark.length < 1 || mark.text[0] == 'N') continue;
        const char* name = nullptr;
        i32 name_length = 0;
        if (host::slni(o->bonds, i, &name, &name_length) != 0 || !name || wzstrip(name, name_length) == 0)
            continue;
        VLIST* points = named_sublist(entry, "COORDS", context);
        i32 item_id = 0;
        if (!points || host::slgnl(list, name, name_length, 1, 1, &item_id, 0) != 0 || !item_id) continue;
        VLIST* item = (VLIST*)host::vlistp(item_id, context);
        VLIST* target = item ? named_sublist(item, "COORDS", context) : nullptr;
        if (!target) continue;
        // The new points are made apart; the caller's COORDS is emptied
        // only once they all are, and refilled with them (keeping its id).
        VLIST* fresh;
        if (!new_list(context, &fresh)) return YC_NOMEM;
        if (host::slcopy(points, fresh, 1, context) != 0) {
            free_list(context, fresh, true);
            return YC_NOMEM;
        }
        host::slclear(target, VLIST_CLEAR_SUBLISTS, context);
        if (host::slcopy(fresh, target, 0, context) != 0) {
            // The points not moved are freed; those moved are the caller's.
            for (i32 j = target->count + 1; j <= fresh->count; ++j) {
                i32 point = 0;
                if (host::sltype(fresh, j) == 'L' && host::slitml(fresh, j, &point) == 0 && point)
                    host::slfree(point, 1, context);
            }
            free_list(context, fresh, false);
            return YC_NOMEM;
        }
        free_list(context, fresh, false);
        if (host::slsnc(item, "Y", 1, "EDITED", 6, 1, 1) != 0) return YC_NOMEM;
        ++edited;
    }
    host::xpslog("RSKGYRL() nedited=%i", edited);
    host::slput(list, "BONDLIST", 8, SLPUT_LOG);
    return YC_OK;
}

}  // extern "C"
