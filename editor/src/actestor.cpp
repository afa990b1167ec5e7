// Stored methods: the MethodEntryList between its storage, the state and
// the editor buffer.
//
// Every list a routine makes is either placed in its parent list or freed
// before the routine answers, and every catalog member it opens is closed,
// whatever the answer: a failed read or write leaves no list and no open
// member behind.
#include <math.h>
#include <string.h>

#include "kor/editor.h"
#include "kor/frame.h"
#include "kor/gcb.h"
#include "kor/host.h"
#include "kor/rskmsg.h"
#include "kor/text.h"

namespace {

// Eight characters plus the terminator. describe copies the type without the terminator, and the
// messages print it at the fixed width.
const char kMemberType[CAT_LIBRARY_MAX + 1] = "RISK24  ";
// write_list stores this with a literal length of 8, so a new value has to be padded to eight
// characters.
const char kVersion[] = "V9      ";
const char kGentrans[] = "GENTRANS";

// Catalogue messages of the stored method.
enum : i32 {
    G667 = 667,
    G668 = 668,
    M_HEADER = 7965,
    M_FOOTER = 7966,
    M_DEFAULT_NAME = 1110,
    M_LINE_CUT_COUNT = 1112,
    M_LINES_CUT = 1115,
    M_NO_LIST_IN = 1120,
    M_LIST_IN_FAILED = 1121,
    M_LIST_FAILED = 1122,
    M_METHOD_READ = 1123,
    M_LINES_READ = 1124,
    M_NO_LIST_OUT = 1125,
    M_LIST_OUT_FAILED = 1126,
    M_NEW_METHOD = 1129,
    M_NOT_FOUND = 1181,
    M_CANNOT_OPEN = 1182,
    M_CANNOT_OPEN_LINE = 1183,
    M_NO_MEMORY = 1184,
    M_CANNOT_WRITE = 1185,
    M_CANNOT_WRITE_LINE = 1186,
    M_WRITTEN = 1188,
};

// Counts the decimal digits of a number that is not negative: 0 to 9 give 1, and 345 goes through
// 34 to 3 and gives 3. It supplies the field width for default names and line names.
i32 digits(i32 n) {
    i32 d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

// The length of text without its trailing blanks, at most most.
i32 stripped(const char* text, i32 length, i32 most) {
    // Cut first and stripped after, so blanks that come to stand at the end through the cut are
    // dropped too. A zero or negative length gives 0 and the text is not read.
    if (length > most) length = most;
    return length > 0 ? wzstrip(text, length) : 0;
}

void describe(CatalogMemberDescriptor* d, void* catalog, const CatalogName* entry, i32 mode) {
    // Fields not set below stay zero for the catalog calls.
    memset(d, 0, sizeof *d);
    d->catalog = catalog;
    d->entry = *entry;
    memcpy(d->type, kMemberType, sizeof d->type);
    d->mode = mode;
}

Gcb* gcb() { return v_global_gcb_anchor; }

// The length of a text that ends at its terminator or after most bytes.
i32 terminated_length(const char* text, i32 most) {
    // The bound is tested before the byte, so text without a terminator is not read past most
    // bytes.
    i32 n = 0;
    while (n < most && text[n]) ++n;
    return n;
}

// A member's description line from the first n bytes of text: without its
// trailing blanks, "GENTRANS" when nothing is left; written terminated into
// out (which may be text).  Answers its length.
i32 description_line(char* out, const char* text, i32 n) {
    // Needs room for the text and its terminator in out, and for the eight characters of the
    // default. memmove is required because actewr passes the same buffer as source and target.
    n = n > 0 ? wzstrip(text, n) : 0;
    if (n == 0) {
        text = kGentrans;
        n = wzstlen(kGentrans);
    }
    memmove(out, text, (size_t)n);
    out[n] = 0;
    return n;
}

// The messages of a member that cannot be read: 1184 and 1182 to the log,
// 1183 to the line.
void no_member_read(const i32* alias, FrameContext* fc, const CatalogName* entry) {
    rskmlog(alias, G667, M_NO_MEMORY);
    rskmlog(alias, G667, M_CANNOT_OPEN, (i32)entry->length, entry->text, CAT_LIBRARY_MAX, kMemberType);
    editor_line_end(fc, rskmstr(alias, fc->message_line, FRAME_MESSAGE_LINE, G667, M_CANNOT_OPEN_LINE,
                                (i32)entry->length, entry->text, CAT_LIBRARY_MAX, kMemberType));
}

// The failure is logged under two numbers, and the line shows the second, which names the method.
void list_in_failed(const i32* alias, FrameContext* fc, const MethodEditState* st) {
    rskmlog(alias, G667, M_NO_LIST_IN);
    rskmlog(alias, G667, M_LIST_IN_FAILED, (i32)st->name.length, st->name.text);
    editor_line_end(fc, rskmstr(alias, fc->message_line, FRAME_MESSAGE_LINE, G667, M_LIST_IN_FAILED,
                                (i32)st->name.length, st->name.text));
}

void list_out_failed(const i32* alias, FrameContext* fc, const MethodEditState* st) {
    rskmlog(alias, G667, M_NO_LIST_OUT);
    rskmlog(alias, G667, M_LIST_OUT_FAILED, (i32)st->name.length, st->name.text);
    editor_line_end(fc, rskmstr(alias, fc->message_line, FRAME_MESSAGE_LINE, G667, M_LIST_OUT_FAILED,
                                (i32)st->name.length, st->name.text));
}

// The sublist `name` of parent: found, or made and set there.  false when
// it can be neither (a list made and not set is freed again).
bool sublist(FrameContext* fc, VLIST* parent, const char* name, EditorList* out) {
    // An id that vlistp cannot turn into a list counts as not found, and a new list takes its
    // place in the parent. After success the parent holds the list, so the caller must not free
    // what it gets in out.
    const i32 length = wzstlen(name);
    i32 id = 0;
    if (host::slgnl(parent, name, length, 1, 1, &id, 0) == 0 && id) {
        if (VLIST* h = (VLIST*)host::vlistp(id, fc)) {
            *out = {h, id};
            return true;
        }
    }
    void* h = nullptr;
    id = host::slnewl(&h, fc, VLIST_CODE_LIST);
    if (!id || !h) return false;
    if (host::slsnl(parent, id, name, length, 1, 1) != 0) {
        // The parent did not take the list, so nothing else would free it.
        host::slfree(id, 1, fc);
        return false;
    }
    *out = {(VLIST*)h, id};
    return true;
}


}  // namespace

void editor_line_end(FrameContext* fc, i32 length) {
    // The message line is a fixed field without a terminator, so a message has to be followed by
    // blanks up to FRAME_MESSAGE_LINE. A negative length, as from a failed message call, blanks
    // the whole line; a length at or past the width changes nothing.
    if (length < 0) length = 0;
    if (length < FRAME_MESSAGE_LINE) memset(fc->message_line + length, ' ', (size_t)(FRAME_MESSAGE_LINE - length));
}

void editor_line_blank(FrameContext* fc) { editor_line_end(fc, 0); }

// Gives the word for the method's header line. write_list and the syntax check both take it from
// here, so the header that is stored and the header that is checked name the same kind.
const char* method_kind_word(char first) {
    switch (first) {
        case 'I': case 'i': return "INPUT";
        case 'P': case 'p': return "PRICE";
        case 'T': case 't': return "TRANS";
        case 'J': case 'j': return "PROJECT";
        default: return "NONE";
    }
}

// --- the way in -------------------------------------------------------------

i32 read(const i32* alias, FrameContext* fc, void* window, MethodParserContext* pc, void* catalog,
         MethodEditState* st, void* editor) {
    // Storage 'Y' takes the method from the engine, anything else from a catalog member. Both ways
    // fill entry_list, and the steps after that are shared.
    if (st->storage != 'Y') {
        const i32 rc = acterd(alias, fc, catalog, &st->entry, &st->entry_list.id, st->member_description,
                              st->member_information);
        if (rc == METHOD_NOT_FOUND) {
            // In mode 'N' a missing member is the expected case, so it ends without a message and
            // without touching the editor.
            if (st->mode == 'N') return 0;
            editor_line_end(fc, rskmstr(alias, fc->message_line, FRAME_MESSAGE_LINE, G667, M_NOT_FOUND,
                                        (i32)st->entry.length, st->entry.text, CAT_LIBRARY_MAX, kMemberType));
            return METHOD_NOT_FOUND;
        }
        if (rc != 0) return rc;
        // acterd has freed the old list and put in a new id, so the old handle must not be used
        // again and is looked up anew.
        st->entry_list.handle = (VLIST*)host::vlistp(st->entry_list.id, fc);
    } else {
        const i32 rc = actein(fc, pc, st->mode, &st->name, st->entry_list.handle);
        if (rc == -1) {
            editor_line_end(fc, rskmstr(alias, fc->message_line, FRAME_MESSAGE_LINE, G667, M_NOT_FOUND,
                                        (i32)st->name.length, st->name.text, CAT_LIBRARY_MAX, kMemberType));
            return -1;
        }
        if (rc != 0) return rc;
    }
    // read_list also settles the name, description and kind, which the syntax check needs for its
    // header; hence this order.
    const i32 lines = read_list(alias, fc, st, editor);
    if (lines < 0) return METHOD_NO_MEMORY;
    // Run without dialogs. Its answer is not used, since what it finds is left in st->unchecked.
    syntax(alias, fc, window, editor, st, pc, 0);
    if (st->mode == 'N') {
        editor_line_end(fc, rskmstr(alias, fc->message_line, FRAME_MESSAGE_LINE, G667, M_METHOD_READ,
                                    (i32)st->name.length, st->name.text));
        rskmlog(alias, G667, M_NEW_METHOD, (i32)st->name.length, st->name.text);
    } else {
        rskmlog(alias, G667, M_LINES_READ, lines);
        editor_line_end(fc, rskmstr(alias, fc->message_line, FRAME_MESSAGE_LINE, G667, M_METHOD_READ,
                                    (i32)st->name.length, st->name.text));
        rskmlog(alias, G667, M_METHOD_READ, (i32)st->name.length, st->name.text);
    }
    // Has to come after the syntax check, which sets changed to 1 when the text passes. A method
    // just read counts as unchanged.
    st->changed = 0;
    st->stored = st->mode == 'E' ? 1 : 0;
    host::xnemodf(editor, EDITBUF_RESET);
    return 0;
}

i32 acterd(const i32* alias, FrameContext* fc, void* catalog, const CatalogName* entry, i32* list_id,
           char* member_description, void* member_information) {
    // Reads a member into a new list. A member that does not exist is answered without a message,
    // because only the caller knows whether that is an error.
    CatalogMemberDescriptor d;
    describe(&d, catalog, entry, CAT_MEMBER_READ);
    if (host::xlmfind(&d) != 0) return METHOD_NOT_FOUND;
    void* member = nullptr;
    const i32 opened = host::xlmopen(&d, &member);
    if (opened < 0) {
        host::xprrlog(0, (u32)opened);
        rskmlog(alias, G667, M_CANNOT_OPEN, (i32)entry->length, entry->text, CAT_LIBRARY_MAX, kMemberType);
        editor_line_end(fc, rskmstr(alias, fc->message_line, FRAME_MESSAGE_LINE, G667, M_CANNOT_OPEN_LINE,
                                    (i32)entry->length, entry->text, CAT_LIBRARY_MAX, kMemberType));
        return METHOD_CANNOT_OPEN;
    }
    // A positive answer is logged, but the member is open and reading goes on.
    if (opened > 0) host::xprrlog(0, (u32)opened);
    if (member_information) host::xlminfo(&d, member, CAT_INFO_MEMBER, member_information);
    // Starts at 0, so a size that xlminfo does not fill in is treated like an empty member.
    i32 size = 0;
    host::xlminfo(&d, member, CAT_INFO_SIZE, &size);
    if (size < 1) {
        host::xlmclos(member, 0);
        return METHOD_EMPTY;
    }
    vm_handler* mem = gcb()->memory;
    void* buffer = vmalloc_handler(mem, (u32)size, VM_F2004);
    if (!buffer) {
        no_member_read(alias, fc, entry);
        host::xlmclos(member, 0);
        return METHOD_NO_MEMORY;
    }
    char description[METHOD_MEMBER_DESC_MAX + 1];
    // Goes in as the room in description and comes back as the length read. The array has one byte
    // more than this.
    i32 description_length = METHOD_MEMBER_DESC_MAX;
    i32 new_list = 0;
    const i32 rc = host::afrdlst(description, &description_length, &new_list, member, buffer, 0, fc);
    // The member and the buffer are given back before the result is judged, so success and failure
    // share the same release.
    host::xlmclos(member, 0);
    vmfree_handler(mem, buffer, 0, VM_FREE_UNSIZED);
    if (rc != 0 || !new_list) {
        // A read can fail after it has made a list; that part is freed and the caller's old list
        // stays valid.
        if (new_list) host::slfree(new_list, 1, fc);
        no_member_read(alias, fc, entry);
        return METHOD_NO_MEMORY;
    }
    // The length that came back is forced into the array's range before the text is scanned for a
    // terminator.
    if (description_length < 0) description_length = 0;
    if (description_length > METHOD_MEMBER_DESC_MAX) description_length = METHOD_MEMBER_DESC_MAX;
    description_line(member_description, description, terminated_length(description, description_length));
    // The old list goes only now that the new one is complete. The caller holds a handle to the
    // old one and has to replace it.
    if (*list_id) host::slfree(*list_id, 1, fc);
    *list_id = new_list;
    return 0;
}

i32 read_list(const i32* alias, FrameContext* fc, MethodEditState* st, void* editor) {
    // Takes the name, description, kind and buffer length from the entry list into the state, then
    // the statements into the editor. Missing sublists are made, so an empty list works as well.
    // Answers the number of lines written, or a failure code.
    VLIST* entry = st->entry_list.handle;
    if (!sublist(fc, entry, "CODESEGMENT", &st->codesegment) ||
        !sublist(fc, st->codesegment.handle, "STMTTEXT", &st->stmttext)) {
        list_in_failed(alias, fc, st);
        return METHOD_NO_MEMORY;
    }
    VlistText t = {};
    if (host::slgnc(entry, "NAME", 4, 1, 1, &t, nullptr, 0) == 0 && t.length > 0) {
        const i32 n = stripped(t.text, t.length, METHOD_NAME_MAX);
        // A name of blanks is ignored and the name already in the state is kept.
        if (n > 0) {
            memset(st->name.text, ' ', sizeof st->name.text);
            memcpy(st->name.text, t.text, (size_t)n);
            st->name.length = (i16)n;
        }
    }
    if (st->name.length <= 0) {
        // The first default name that ACTNAMES does not hold: one more
        // number than it holds names is always enough.
        const i32 held = st->names.handle ? st->names.handle->count : 0;
        for (i32 k = 1; k <= held + 1; ++k) {
            char area[METHOD_NAME_MAX + 1];
            // The number is inserted with as many digits as it has. If two names are held and they
            // are the first two defaults, k = 1 and 2 are found in the list and k = 3 is taken.
            i32 n = rskmstr(alias, area, METHOD_NAME_MAX, G667, M_DEFAULT_NAME, digits(k), k);
            if (n < 0) n = 0;
            if (n > METHOD_NAME_MAX) n = METHOD_NAME_MAX;
            memset(st->name.text, ' ', sizeof st->name.text);
            memcpy(st->name.text, area, (size_t)n);
            st->name.length = (i16)n;
            // Without a list of names there is nothing to collide with, and the first default is
            // taken.
            if (!st->names.handle || host::slsrchc(st->names.handle, st->name.text, n, 1) == 0) break;
        }
    }
    // Reset first, so that an entry without DESC does not keep the description of the method read
    // before.
    st->description_length = 0;
    t = {};
    if (host::slgnc(entry, "DESC", 4, 1, 1, &t, nullptr, 0) == 0 && t.length > 0) {
        const i32 n = stripped(t.text, t.length, METHOD_DESC_MAX);
        memcpy(st->description, t.text, (size_t)n);
        st->description_length = (i16)n;
        // The shared list receives the description only when there is one; the kind below is set
        // there in each case.
        if (n > 0 && host::slsnc(st->share.handle, st->description, n, "DESC", 4, 1, 1) != 0) {
            list_in_failed(alias, fc, st);
            return METHOD_NO_MEMORY;
        }
    }
    // A new method without a kind takes it from kind_list, any other from its own entry. The test
    // reads kind.length, so the length may be cleared only after it.
    VLIST* kinds = entry;
    if (st->mode == 'N' && st->kind_list && st->kind.length == 0)
        if (VLIST* k = (VLIST*)host::vlistp(st->kind_list, fc)) kinds = k;
    st->kind.length = 0;
    t = {};
    // An absent KIND is answered with the default asked for.
    host::slgnc(kinds, "KIND", 4, 1, 1, &t, "I", 1);
    if (t.length > 0 && t.text) {
        const i32 n = stripped(t.text, t.length, METHOD_KIND_MAX);
        memcpy(st->kind_text, t.text, (size_t)n);
        st->kind.length = (i16)n;
    }
    // Reached when KIND is there but blank, or when no text came back. An absent KIND therefore
    // becomes 'I' and a blank one 'T'.
    if (st->kind.length == 0) {
        st->kind_text[0] = 'T';
        st->kind.length = 1;
    }
    if (host::slsnc(st->share.handle, st->kind_text, st->kind.length, "KIND", 4, 1, 1) != 0) {
        list_in_failed(alias, fc, st);
        return METHOD_NO_MEMORY;
    }
    // A value that is not a number cannot be converted to an integer, so the old buflen is kept
    // then.
    double buflen = 0;
    if (host::slgnd(st->codesegment.handle, "BUFLEN", 6, 1, 1, &buflen, 0) == 0 && !isnan(buflen))
        st->buflen = (i32)buflen;
    st->changed = 0;
    const i32 lines = list2ed(st->stmttext.handle, editor);
    if (lines < 0) {
        rskmlog(alias, G667, M_LIST_FAILED);
        rskmlog(alias, G667, M_LIST_IN_FAILED, (i32)st->name.length, st->name.text);
        editor_line_end(fc, rskmstr(alias, fc->message_line, FRAME_MESSAGE_LINE, G667, M_LIST_IN_FAILED,
                                    (i32)st->name.length, st->name.text));
        return -1;
    }
    // Filling the editor counts as a modification; the mark is reset because the text still equals
    // the list.
    host::xnemodf(editor, EDITBUF_RESET);
    return lines;
}

i32 list2ed(VLIST* stmttext, void* editor) {
    // The first and last items are the header and footer that write_list puts around the text.
    // With five items, items 2, 3 and 4 become three lines; with fewer than three there is no line
    // to write.
    const i32 count = stmttext ? stmttext->count : 0;
    if (count < 3) return 0;
    host::xneseek(editor, EDITBUF_END);
    i32 written = 0;
    for (i32 i = 2; i <= count - 1; ++i) {
        VlistText t = {};
        // An item that cannot be read as text is skipped and not counted, so the answer can be
        // lower than the number of items.
        if (host::slitmc(stmttext, i, &t) != 0) continue;
        const i32 n = t.length > 0 ? wzstrip(t.text, t.length) : 0;
        // A blank item is written as an empty line, so the lines after it keep their places.
        if (host::xnewrit(editor, n ? t.text : "", 0, n, 0, 1) != 0) return -1;
        ++written;
    }
    return written;
}

// --- the way out ------------------------------------------------------------

i32 write_list(const i32* alias, FrameContext* fc, MethodEditState* st, void* editor) {
    // The reverse of read_list: the state and the editor's text go into the entry list, with the
    // statements between a header and a footer. It works on the list alone; storing it is left to
    // actewr or acteout.
    VLIST* entry = st->entry_list.handle;
    if (!sublist(fc, entry, "CODESEGMENT", &st->codesegment) ||
        !sublist(fc, st->codesegment.handle, "STMTTEXT", &st->stmttext)) {
        list_out_failed(alias, fc, st);
        return METHOD_NO_MEMORY;
    }
    VLIST* stmt = st->stmttext.handle;
    // The old statements go first, because header, lines and footer are then appended in this
    // order.
    host::slclear(stmt, VLIST_CLEAR_SUBLISTS, fc);
    const char* word = method_kind_word(st->kind_text[0]);
    char area[METHOD_HEADER_AREA];
    i32 header = rskmstr(alias, area, METHOD_HEADER_AREA, G668, M_HEADER, (i32)st->name.length, st->name.text,
                         (i32)st->description_length, st->description, wzstlen(word), word);
    if (header < 0) header = 0;
    // The answers from here on are added up in rc and judged once at the end, so one failed value
    // does not keep the others from being set.
    i32 rc = host::slinsc(stmt, area, header, VLIST_APPEND, "", 0);
    const i32 lines = ed2list(alias, fc, editor, stmt);
    if (lines < 0) {
        list_out_failed(alias, fc, st);
        return -1;
    }
    i32 footer = rskmstr(alias, area, METHOD_HEADER_AREA, G668, M_FOOTER);
    if (footer < 0) footer = 0;
    rc += host::slinsc(stmt, area, footer, VLIST_APPEND, "", 0);
    // Each text counts with one byte more than its length, and the sum from ed2list already
    // includes that byte for its lines. A header of 30, lines of 10 and 5 and a footer of 10 give
    // 31 + 17 + 11 = 59.
    const i32 buflen = header + 1 + lines + footer + 1;
    rc += host::slsnc(entry, st->name.text, st->name.length, "NAME", 4, 1, 1);
    rc += host::slsnc(entry, kVersion, 8, "VERSION", 7, 1, 1);
    rc += host::slsnc(entry, st->description, st->description_length, "DESC", 4, 1, 1);
    rc += host::slsnc(entry, st->kind_text, st->kind.length, "KIND", 4, 1, 1);
    rc += host::slsnd(st->codesegment.handle, (double)buflen, "BUFLEN", 6, 1, 1);
    st->buflen = buflen;
    // The number of items with header and footer: a text of two lines answers 4.
    if (rc == 0) return stmt->count;
    rskmlog(alias, G667, M_LIST_FAILED);
    rskmlog(alias, G667, M_LIST_OUT_FAILED, (i32)st->name.length, st->name.text);
    editor_line_blank(fc);
    editor_line_end(fc, rskmstr(alias, fc->message_line, FRAME_MESSAGE_LINE, G667, M_LIST_OUT_FAILED,
                                (i32)st->name.length, st->name.text));
    return -1;
}

i32 ed2list(const i32* alias, FrameContext* fc, void* editor, VLIST* stmttext) {
    // Appends the editor's lines to the statement list and answers their lengths plus one byte
    // each, or a failure code. A line longer than METHOD_LINE_MAX is shortened in the list only;
    // the editor keeps it whole.
    const i32 n = host::xnelnbk(editor);
    if (n <= 0) return 0;
    // The line names are right-aligned to the width of the highest number. Twelve lines give width
    // 2, so the names run from " 1" to "12".
    const i32 width = digits(n);
    host::xneseek(editor, EDITBUF_TOP);
    i32 sum = 0, number = 0;
    bool cut = false;
    for (;;) {
        const char* text = nullptr;
        i32 other = 0, length = 0;
        if (host::xneread(editor, &text, &other, &length, 0) != 0) break;
        ++number;
        length = length > 0 && text ? wzstrip(text, length) : 0;
        if (length > METHOD_LINE_MAX) {
            // The message line and the general log message appear once per call, while the
            // numbered log message follows for each shortened line.
            if (!cut) {
                cut = true;
                editor_line_end(fc, rskmstr(alias, fc->message_line, FRAME_MESSAGE_LINE, G667, M_LINES_CUT));
                rskmlog(alias, G667, M_LINES_CUT);
            }
            rskmlog(alias, G667, M_LINE_CUT_COUNT, number - 1);
            length = METHOD_LINE_MAX;
        }
        char name[16];
        i32 name_length = host::xpsstr(name, (i32)sizeof name, "%*i", width, number);
        if (name_length < 0) name_length = 0;
        if (host::slinsc(stmttext, length ? text : "", length, VLIST_APPEND, name, name_length) != 0)
            return METHOD_NO_MEMORY;
        sum += length + 1;
    }
    return sum;
}

i32 actewr(const i32* alias, FrameContext* fc, void* catalog, const CatalogName* entry, i32 list_id,
           char* member_description, void* member_information) {
    // Writes the list to a member. The message line changes only on failure; a success is just
    // logged.
    CatalogMemberDescriptor d;
    describe(&d, catalog, entry, CAT_MEMBER_WRITE);
    void* member = nullptr;
    const i32 opened = host::xlmopen(&d, &member);
    if (opened < 0) {
        host::xprrlog(0, (u32)opened);
        rskmlog(alias, G667, M_CANNOT_WRITE, (i32)entry->length, entry->text, CAT_LIBRARY_MAX, kMemberType);
        editor_line_end(fc, rskmstr(alias, fc->message_line, FRAME_MESSAGE_LINE, G667, M_CANNOT_WRITE_LINE,
                                    (i32)entry->length, entry->text, CAT_LIBRARY_MAX, kMemberType));
        return METHOD_CANNOT_WRITE;
    }
    if (opened > 0) host::xprrlog(0, (u32)opened);
    // The description is tidied in the caller's own buffer, which needs one byte beyond
    // METHOD_MEMBER_DESC_WRITE. The caller sees the result, also the default put in for a blank
    // one.
    const i32 n = description_line(member_description, member_description,
                                   terminated_length(member_description, METHOD_MEMBER_DESC_WRITE));
    i32 rc = host::afwrlst(member_description, n, list_id, member, 0);
    // The member becomes the written list only when it is closed: a close
    // that fails has not stored it.
    const i32 closed = host::xlmclos(member, rc != 0 ? 1 : 0);
    // The first failure counts: the answer of the close is taken only when the write itself
    // succeeded.
    if (rc == 0) rc = closed;
    if (rc != 0) {
        rskmlog(alias, G667, M_CANNOT_WRITE, (i32)entry->length, entry->text, CAT_LIBRARY_MAX, kMemberType);
        editor_line_end(fc, rskmstr(alias, fc->message_line, FRAME_MESSAGE_LINE, G667, M_CANNOT_WRITE_LINE,
                                    (i32)entry->length, entry->text, CAT_LIBRARY_MAX, kMemberType));
    } else {
        rskmlog(alias, G667, M_WRITTEN, (i32)entry->length, entry->text, CAT_LIBRARY_MAX, kMemberType);
    }
    return rc;
}

// --- the engine's storage ---------------------------------------------------

i32 actein(FrameContext* fc, MethodParserContext* pc, char mode, const MethodName* name, VLIST* entry_list) {
    // Loads a method the engine knows by name into entry_list. An unknown name answers -1, which
    // read turns into the message that the method was not found; in mode 'N' it answers 0 and the
    // list stays as it is.
    RSKCON* con = pc ? pc->rskcon : nullptr;
    char text[METHOD_NAME_MAX];
    // Brought into 0 to METHOD_NAME_MAX, so that the copy fits the local text the varstring points
    // to.
    i32 n = name->length < 0 ? 0 : name->length > (i32)METHOD_NAME_MAX ? (i32)METHOD_NAME_MAX : (i32)name->length;
    memcpy(text, name->text, (size_t)n);
    rsk_varstring v = {(i16)METHOD_NAME_MAX, (i16)n, text};
    const RskMethodEntry* e = static_cast<const RskMethodEntry*>(host::rsktrn(con, &v));
    if (!e) return mode == 'N' ? 0 : -1;
    // A loaded method is written from its record, any other read from the
    // engine's storage; a method the engine cannot give is no empty one.
    const i32 rc = e->record ? host::rsstrng(con, e->record, entry_list, fc, 0, 0)
                             : host::rssofil(con, (void*)e, entry_list ? entry_list->id : 0);
    return rc == 0 ? 0 : METHOD_NO_MEMORY;
}

i32 acteout(FrameContext* fc, MethodParserContext* pc, VLIST* entry_list) {
    // Two steps: the list is made into a method, then that method is stored under the same list's
    // id. The second needs the pointer from the first and is skipped when that fails. No message
    // is written here, so the caller has to report -1.
    RSKCON* con = pc ? pc->rskcon : nullptr;
    void* method = nullptr;
    if (host::rsstrns(con, entry_list, fc, 0, 0, &method, 0) != 0) return -1;
    if (host::rssofis(con, method, entry_list ? entry_list->id : 0) != 0) return -1;
    return 0;
}

i32 actelst(FrameContext* fc, MethodParserContext* pc, VLIST* names) {
    // Cleared before anything can fail, so old names are gone in each case. Without an engine or a
    // current environment the list stays empty and the answer is 0; a failed insert leaves the
    // names added so far.
    host::slclear(names, VLIST_CLEAR_SUBLISTS, fc);
    const RSKCON* con = pc ? pc->rskcon : nullptr;
    const RskCatalog* env = con ? con->current_env : nullptr;
    for (const RskChainNode* n = env ? env->methods.first : nullptr; n; n = n->next) {
        const RskCatalogItem* m = static_cast<const RskCatalogItem*>(n->item);
        if (!m) continue;
        if (host::slinsc(names, m->name.text, m->name.length, VLIST_APPEND, "", 0) != 0) return METHOD_NO_MEMORY;
    }
    return 0;
}
