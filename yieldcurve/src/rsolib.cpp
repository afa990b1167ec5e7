// Typed access to host lists for class methods: named reads, reads by
// index, appends, inserts into a sorted list and the object-type check.
//
// A failure is reported in the log with a catalogue message of group 667
// that names the item and the calling method, the list is dumped after it,
// the output gets its empty value and the routine answers 1; the list is
// left as it was.  The quiet reads (rsogetcq, rsogetlq) report nothing.
#include <math.h>
#include <string.h>

#include "kor/frame.h"
#include "kor/gcb.h"
#include "kor/host.h"
#include "kor/rskmsg.h"
#include "kor/text.h"
#include "kor/yieldcurve.h"

namespace {

// Numbers in catalogue group 667. The MSG_INDEX_ entries are logged with an item's index where
// their plain counterparts are logged with its name, so a new message needs the inserts of the
// right family.
enum : i32 {
    G667 = 667,
    MSG_NO_TEXT = 54,
    MSG_NO_NUMBER = 55,
    MSG_NO_SUBLIST = 56,
    MSG_SUBLIST_GONE = 57,
    MSG_INDEX_SUBLIST_GONE = 59,
    MSG_TEXT_NOT_ADDED = 60,
    MSG_NUMBER_NOT_ADDED = 61,
    MSG_SUBLIST_NOT_ADDED = 62,
    MSG_NO_LIST = 67,
    MSG_WRONG_TYPE = 70,
    MSG_INDEX_NO_TEXT = 90,
    MSG_INDEX_BAD_TEXT = 91,
    MSG_INDEX_NO_NUMBER = 92,
    MSG_INDEX_NO_SUBLIST = 93,
    DUMP_MODE = 2,
    // Both the default handed to slgns and the value rsogets leaves on failure. A stored 32767
    // looks the same, so callers tell the two apart by the return code.
    SHORT_DEFAULT = 32767,
};

// These texts stay arrays, not pointers: their lengths are taken as sizeof minus 1, which drops
// the closing NUL.
const char kInvalidList[] = "The invalid list: ";
const char kInvalidSublist[] = "The invalid sublist: ";
const char kMissingName[] = "*missing name*";


// A name argument: a negative length measures a NUL-terminated name (a
// null one is empty).
void measure(const char** name, i32* length) {
    // A length of zero or more is taken as given and the pointer is left alone, so a null name
    // must come with a negative length.
    if (*length >= 0) return;
    *length = *name ? wzstlen(*name) : 0;
    // The name also goes to the log as an insert, so a null one becomes an empty text once its
    // length is known to be 0.
    if (!*name) *name = "";
}

void dump(VLIST* list) { host::slput(list, kInvalidList, (i32)sizeof kInvalidList - 1, DUMP_MODE); }

double missing() { return gcb_missing_value(v_global_gcb_anchor); }

// A text read into a varstring: the host's text, not copied.
void point_at(varstring* out, const VlistText& t) {
    // One more than the length, capped at the maximum: a text of 5 gets size 6. Since the text is
    // shared with the list, the varstring is usable only while the list keeps that text in place.
    out->size = (i16)(t.length < VARSTRING_MAX_LENGTH ? t.length + 1 : VARSTRING_MAX_LENGTH);
    out->length = t.length;
    out->text = (char*)t.text;
}

}  // namespace

extern "C" {

// An empty text counts as found here, with answer 0 and length 0. Only a failed lookup or a
// negative length is reported.
i32 rsogetc(VLIST* list, const char* name, i32 length, varstring* out, const char* method, i32 method_length) {
    measure(&name, &length);
    VlistText t{nullptr, 0, 0};
    if (host::slgnc(list, name, length, 1, 1, &t, nullptr, 0) == 0 && t.length >= 0) {
        point_at(out, t);
        return 0;
    }
    rskmlog(nullptr, G667, MSG_NO_TEXT, length, name, method_length, method);
    dump(list);
    *out = varstring{0, 0, nullptr};
    return 1;
}

// A text that is present but empty takes the second path and still answers 0, because the host's
// own code is returned. Callers that need a real text must test the length as well as the answer.
i32 rsogetcq(VLIST* list, const char* name, i32 length, varstring* out) {
    measure(&name, &length);
    VlistText t{nullptr, 0, 0};
    const i32 rc = host::slgnc(list, name, length, 1, 1, &t, nullptr, 0);
    if (rc == 0 && t.length > 0) {
        point_at(out, t);
        return 0;
    }
    // The text pointer keeps its earlier value here, so after an empty result only the length may
    // be relied on.
    out->size = 0;
    out->length = 0;
    return rc;
}

// On failure *out is not written, unlike in rsogetl, so the caller sets it beforehand if it means
// to test it.
i32 rsogetlq(VLIST* list, const char* name, i32 length, VLIST** out) {
    measure(&name, &length);
    i32 id = 0;
    if (host::slgnl(list, name, length, 1, 1, &id, 0) != 0 || id == 0) return 1;
    // Lists hold sublists by id, and an id can outlive its list, so finding the item is not
    // enough: the id must still resolve to a list.
    VLIST* h = (VLIST*)host::vlistp(id, nullptr);
    if (!h) return 1;
    *out = h;
    return 0;
}

i32 rsogets(VLIST* list, const char* name, i32 length, i16* out, const char* method, i32 method_length) {
    measure(&name, &length);
    i16 v = SHORT_DEFAULT;
    // The host reads into a local, so *out is written once, with either the item's value or the
    // default.
    if (host::slgns(list, name, length, 1, 1, &v, SHORT_DEFAULT) == 0) {
        *out = v;
        return 0;
    }
    rskmlog(nullptr, G667, MSG_NO_NUMBER, length, name, method_length, method);
    dump(list);
    *out = SHORT_DEFAULT;
    return 1;
}

i32 rsogetd(VLIST* list, const char* name, i32 length, double* out, const char* method, i32 method_length) {
    measure(&name, &length);
    double v = missing();
    // Success rests on the return code alone: an item that holds a missing value is still a
    // successful read.
    if (host::slgnd(list, name, length, 1, 1, &v, missing()) == 0) {
        *out = v;
        return 0;
    }
    rskmlog(nullptr, G667, MSG_NO_NUMBER, length, name, method_length, method);
    dump(list);
    *out = missing();
    return 1;
}

i32 rsogetl(VLIST* list, const char* name, i32 length, VLIST** out, const char* method, i32 method_length) {
    measure(&name, &length);
    i32 id = 0;
    // Two failures are kept apart for the log: no item or an id of 0 means there is no sublist,
    // while an id that no longer resolves is reported with its number.
    if (host::slgnl(list, name, length, 1, 1, &id, 0) != 0 || id == 0) {
        rskmlog(nullptr, G667, MSG_NO_SUBLIST, length, name, method_length, method);
    } else if (VLIST* h = (VLIST*)host::vlistp(id, nullptr)) {
        *out = h;
        return 0;
    } else {
        rskmlog(nullptr, G667, MSG_SUBLIST_GONE, id, length, name, method_length, method);
    }
    dump(list);
    *out = nullptr;
    return 1;
}

// The third argument is ignored; it gives the text, number and sublist reads by index one
// signature. Only length and text are filled in, so the size in *out stays as the caller had it.
i32 rsoitmc(VLIST* list, i32 index, void*, varstring* out, const char* method, i32 method_length) {
    VlistText t{nullptr, 0, 0};
    if (host::slitmc(list, index, &t) != 0) {
        rskmlog(nullptr, G667, MSG_INDEX_NO_TEXT, index, method_length, method);
    } else if (t.length < 0) {
        rskmlog(nullptr, G667, MSG_INDEX_BAD_TEXT, index, method_length, method);
    } else {
        out->length = t.length;
        out->text = (char*)t.text;
        return 0;
    }
    dump(list);
    // Only the length is cleared; the old text pointer remains.
    out->length = 0;
    return 1;
}

i32 rsoitmd(VLIST* list, i32 index, void*, double* out, const char* method, i32 method_length) {
    double v = missing();
    if (host::slitmd(list, index, &v) == 0) {
        *out = v;
        return 0;
    }
    rskmlog(nullptr, G667, MSG_INDEX_NO_NUMBER, index, method_length, method);
    dump(list);
    *out = missing();
    return 1;
}

// The context is used here, to resolve the id, whereas the named reads resolve theirs with a null
// one.
i32 rsoitml(VLIST* list, i32 index, void* context, VLIST** out, const char* method, i32 method_length) {
    i32 id = 0;
    if (host::slitml(list, index, &id) != 0 || id == 0) {
        rskmlog(nullptr, G667, MSG_INDEX_NO_SUBLIST, index, method_length, method);
    } else if (VLIST* h = (VLIST*)host::vlistp(id, context)) {
        *out = h;
        return 0;
    } else {
        rskmlog(nullptr, G667, MSG_INDEX_SUBLIST_GONE, id, index, method_length, method);
    }
    dump(list);
    *out = nullptr;
    return 1;
}

i32 rsoinsc(VLIST* list, const varstring* value, const char* name, i32 length, const char* method,
            i32 method_length) {
    measure(&name, &length);
    // A null value, a null text or a length of 0 or less appends an empty text instead of failing.
    // The pointer is never null, since it is also a log insert.
    const char* text = value && value->text ? value->text : "";
    const i32 text_length = value && value->text && value->length > 0 ? value->length : 0;
    if (host::slinsc(list, text, text_length, VLIST_APPEND, name, length) == 0) return 0;
    rskmlog(nullptr, G667, MSG_TEXT_NOT_ADDED, length, name, method_length, method, text_length, text);
    dump(list);
    return 1;
}

i32 rsoinss(VLIST* list, i32 value, const char* name, i32 length, const char* method, i32 method_length) {
    measure(&name, &length);
    if (host::slinss(list, value, VLIST_APPEND, name, length) == 0) return 0;
    // The cast is needed because the inserts are variable arguments: rsoinsd logs the same message
    // with a double.
    rskmlog(nullptr, G667, MSG_NUMBER_NOT_ADDED, length, name, method_length, method, (double)value);
    dump(list);
    return 1;
}

i32 rsoinsd(VLIST* list, double value, const char* name, i32 length, const char* method, i32 method_length) {
    measure(&name, &length);
    if (host::slinsd(list, value, VLIST_APPEND, name, length) == 0) return 0;
    rskmlog(nullptr, G667, MSG_NUMBER_NOT_ADDED, length, name, method_length, method, value);
    dump(list);
    return 1;
}

i32 rsoinsl(VLIST* list, i32 id, const char* name, i32 length, const char* method, i32 method_length) {
    measure(&name, &length);
    if (host::slinsl(list, id, VLIST_APPEND, name, length) == 0) return 0;
    rskmlog(nullptr, G667, MSG_SUBLIST_NOT_ADDED, length, name, method_length, method);
    dump(list);
    // Either list may be the cause of the failure, so the sublist is dumped after the list that
    // was to receive it.
    host::slput(host::vlistp(id, nullptr), kInvalidSublist, (i32)sizeof kInvalidSublist - 1, DUMP_MODE);
    return 1;
}

// A binary search that needs the items in ascending wzstcom order, without checking it. The name
// plays no part in the search and only labels the new item.
i32 rsosric(VLIST* list, const varstring* value, const char* name, i32 length, const char* method,
            i32 method_length) {
    measure(&name, &length);
    const char* text = value && value->text ? value->text : "";
    const i32 text_length = value && value->text && value->length > 0 ? value->length : 0;
    i32 lo = 1, hi = list ? list->count : 0;
    while (lo <= hi) {
        // Written this way so that the sum of two large indexes cannot overflow.
        const i32 mid = lo + (hi - lo) / 2;
        VlistText t{nullptr, 0, 0};
        if (host::slitmc(list, mid, &t) != 0) {
            rskmlog(nullptr, G667, MSG_INDEX_NO_TEXT, mid, method_length, method);
            dump(list);
            return 1;
        }
        if (t.length < 0) {
            rskmlog(nullptr, G667, MSG_INDEX_BAD_TEXT, mid, method_length, method);
            dump(list);
            return 1;
        }
        const i32 c = wzstcom(text, text_length, t.text, t.length);
        // A text already in the list is a success and is not added again, so repeated calls build
        // a sorted set.
        if (c == 0) return 0;
        if (c > 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    // When the search ends, lo is the sorted position. With A, C, E and new text D: C sends lo to
    // 3, E sends hi to 2, and D goes in at 3. An empty list gives position 1.
    if (host::slinsc(list, text, text_length, lo, name, length) == 0) return 0;
    rskmlog(nullptr, G667, MSG_NO_TEXT, length, name, method_length, method);
    dump(list);
    return 1;
}

i32 rsosrid(VLIST* list, double value, const char* name, i32 length, const char* method, i32 method_length) {
    measure(&name, &length);
    // A missing value compares with nothing: it is never inserted.
    if (isnan(value)) return 0;
    // The same search as rsosric, over numbers in ascending order. Adding 25 to 10, 20, 30 probes
    // 20, then 30, and inserts at 3.
    i32 lo = 1, hi = list ? list->count : 0;
    while (lo <= hi) {
        const i32 mid = lo + (hi - lo) / 2;
        double item = 0;
        if (host::slitmd(list, mid, &item) != 0) {
            rskmlog(nullptr, G667, MSG_INDEX_NO_NUMBER, mid, method_length, method);
            dump(list);
            return 1;
        }
        if (value > item)
            lo = mid + 1;
        else if (value < item)
            hi = mid - 1;
        else
            return 0;  // equal, or unordered against a missing item
    }
    if (host::slinsd(list, value, lo, name, length) == 0) return 0;
    rskmlog(nullptr, G667, MSG_NO_TEXT, length, name, method_length, method);
    dump(list);
    return 1;
}

// Answers 0 when the list's OBJTYPE equals the wanted type and 1 otherwise, with the reason
// logged.
i32 rsoltyp(VLIST* list, const char* type, const char* method, i32 method_length) {
    if (!type) type = "";
    const i32 type_length = wzstlen(type);
    // A null list is reported without a dump, as there is nothing to show.
    if (!list) {
        rskmlog(nullptr, G667, MSG_NO_LIST, type_length, type, method_length, method);
        return 1;
    }
    VlistText objtype{nullptr, 0, 0};
    if (host::slgnc(list, "OBJTYPE", 7, 1, 1, &objtype, nullptr, 0) != 0 || objtype.length < 0) {
        rskmlog(nullptr, G667, MSG_NO_TEXT, 7, "OBJTYPE", method_length, method);
        dump(list);
        return 1;
    }
    // A match ends the check before NAME is read, so a list of the right type needs no NAME.
    if (wzstcom(objtype.text, objtype.length, type, type_length) == 0) return 0;
    VlistText name{nullptr, 0, 0};
    if (host::slgnc(list, "NAME", 4, 1, 1, &name, nullptr, 0) != 0 || name.length < 0) {
        rskmlog(nullptr, G667, MSG_NO_TEXT, 4, "NAME", method_length, method);
        dump(list);
        name = VlistText{kMissingName, (i16)(sizeof kMissingName - 1), 0};
    }
    // The method comes before the type here, the reverse of the no-list message above. The inserts
    // are positional, so the order matters.
    rskmlog(nullptr, G667, MSG_WRONG_TYPE, method_length, method, type_length, type, (i32)name.length, name.text,
            (i32)objtype.length, objtype.text);
    dump(list);
    return 1;
}

}  // extern "C"
