// Stored methods: a method's stored list, the records made from one and the
// lists made from a record, and where stored lists are kept: the default
// environment's catalog, or the engine's own store.  rsstrng, rssofil,
// rsstrns (vector 383) and the method half of rssofis.
//
// Lists are the host's, reached through the host's list routines.  Every
// list the engine makes is either kept (a stored list, freed with its
// method) or freed before the routine answers; a list the caller hands in
// to be filled holds the whole method or nothing.
#include <cstdio>

#include "engine.h"
#include "kor/catalog.h"
#include "kor/host.h"
#include "kor/vlist.h"

namespace rsk {

namespace {

constexpr char kMemberType[] = "RISK24  ";
constexpr char kVersion[] = "V9      ";
constexpr char kFooter[] = "endmethod;";


std::string_view list_text(VLIST* list, const char* name) {
    VlistText t{};
    if (!list || host::slgnc(list, name, (i32)std::strlen(name), 1, 1, &t, nullptr, 0) != 0 || !t.text ||
        t.length <= 0)
        return {};
    return {t.text, (size_t)t.length};
}

// A counted text of at most most bytes (none for a null text or a length
// below 1).
std::string_view counted(const char* text, i32 length, i32 most) {
    if (!text || length <= 0) return {};
    return {text, (size_t)(length < most ? length : most)};
}

std::string_view without_trailing_blanks(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

VLIST* sublist(VLIST* parent, const char* name) {
    i32 id = 0;
    if (!parent || host::slgnl(parent, name, (i32)std::strlen(name), 1, 1, &id, 0) != 0 || !id)
        return nullptr;
    return static_cast<VLIST*>(host::vlistp(id, nullptr));
}

VLIST* list_of(i32 id) { return id ? static_cast<VLIST*>(host::vlistp(id, nullptr)) : nullptr; }

// What a stored list says: NAME without trailing blanks, DESC, KIND (its
// first letter the kind letter) and the lines of STMTTEXT, its text items
// but the first (the header) and the last (the footer).
MethodText text_of_list(VLIST* list) {
    MethodText t;
    t.name = without_trailing_blanks(list_text(list, "NAME"));
    t.description = list_text(list, "DESC");
    t.kind_text = list_text(list, "KIND");
    t.kind = t.kind_text.empty() ? 0 : t.kind_text[0];
    VLIST* stmt = sublist(sublist(list, "CODESEGMENT"), "STMTTEXT");
    const i32 count = stmt ? stmt->count : 0;
    for (i32 i = 2; i <= count - 1; ++i) {
        VlistText x{};
        if (host::slitmc(stmt, i, &x) != 0) continue;
        t.lines.emplace_back(x.text ? x.text : "", x.text && x.length > 0 ? (size_t)x.length : 0);
    }
    return t;
}

bool lines_fit(const MethodText& t) {
    for (std::string_view l : t.lines)
        if (l.size() > (size_t)RSK_LINE_MAX) return false;
    return true;
}

const char* kind_word(char first) {
    switch (first) {
        case 'I': case 'i': return "INPUT";
        case 'P': case 'p': return "PRICE";
        case 'T': case 't': return "TRANS";
        case 'J': case 'j': return "PROJECT";
        default: return "NONE";
    }
}

int digits(size_t n) {
    int d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

i32 append_text(void* list, std::string_view text, const char* name, i32 name_length) {
    return host::slinsc(list, text.empty() ? "" : text.data(), (i32)text.size(), VLIST_APPEND, name,
                        name_length);
}

// A new list appended to parent under name; 0 when it cannot be made or
// placed (a list made and not placed is freed again).
void* new_sublist(void* parent, const char* name, void* context) {
    void* h = nullptr;
    const i32 id = host::slnewl(&h, context, VLIST_CODE_LIST);
    if (!id || !h) return nullptr;
    if (host::slinsl(parent, id, VLIST_APPEND, name, (i32)std::strlen(name)) != 0) {
        host::slfree(id, 1, context);
        return nullptr;
    }
    return h;
}

bool write_items(void* list, void* context, const MethodText& t) {
    void* code = new_sublist(list, "CODESEGMENT", context);
    void* stmt = code ? new_sublist(code, "STMTTEXT", context) : nullptr;
    if (!stmt) return false;
    std::string header = "method ";
    header.append(t.name).append(" \"").append(t.description).append("\" ");
    header.append(kind_word(t.kind_text.empty() ? 0 : t.kind_text[0])).append(";");
    double buflen = 0;
    i32 rc = append_text(stmt, header, "", 0);
    buflen += (double)header.size() + 1;
    const int width = digits(t.lines.size());
    for (size_t i = 0; rc == 0 && i < t.lines.size(); ++i) {
        char name[16];
        const int n = std::snprintf(name, sizeof name, "%*d", width, (int)(i + 1));
        rc = append_text(stmt, t.lines[i], name, n);
        buflen += (double)t.lines[i].size() + 1;
    }
    if (rc == 0) rc = append_text(stmt, kFooter, "", 0);
    buflen += (double)(sizeof kFooter - 1) + 1;
    if (rc == 0) rc = host::slinsd(code, buflen, VLIST_APPEND, "BUFLEN", 6);
    if (rc == 0) rc = append_text(list, t.name, "NAME", 4);
    if (rc == 0) rc = append_text(list, kVersion, "VERSION", 7);
    if (rc == 0) rc = append_text(list, t.description, "DESC", 4);
    if (rc == 0) rc = append_text(list, t.kind_text, "KIND", 4);
    return rc == 0;
}

// The list becomes the stored list of the text: its items are replaced; it
// is left empty when it cannot take them all.
bool fill_list(void* list, void* context, const MethodText& t) {
    host::slclear(list, VLIST_CLEAR_SUBLISTS, context);
    if (write_items(list, context, t)) return true;
    host::slclear(list, VLIST_CLEAR_SUBLISTS, context);
    return false;
}

// The list becomes a copy of from; left empty when it cannot.
bool copy_into(void* list, VLIST* from) {
    host::slclear(list, VLIST_CLEAR_SUBLISTS, nullptr);
    if (host::slcopy(from, list, 1, nullptr) == 0) return true;
    host::slclear(list, VLIST_CLEAR_SUBLISTS, nullptr);
    return false;
}

// A copy of a list in a new list of the engine's; 0 for no memory.
i32 copy_list(VLIST* from) {
    void* h = nullptr;
    const i32 id = host::slnewl(&h, nullptr, VLIST_CODE_LIST);
    if (!id || !h) return 0;
    if (host::slcopy(from, h, 1, nullptr) != 0) {
        host::slfree(id, 1, nullptr);
        return 0;
    }
    return id;
}

// --- the stored lists the engine keeps ---------------------------------------------

VLIST* kept_list(RSKCON* con, const RskMethodEntry* e) {
    EngineState* st = state(con);
    if (!st) return nullptr;
    auto it = st->stored_lists.find(e);
    return it != st->stored_lists.end() ? list_of(it->second) : nullptr;
}

void keep_list(RSKCON* con, const RskMethodEntry* e, i32 id) {
    drop_stored_list(con, e);
    state(con)->stored_lists[e] = id;
}

// --- the catalog store ----------------------------------------------------------

// The default environment's catalog, opened for reading or for update; 0
// when it cannot be opened.
void* open_store(RSKCON* con, bool update) {
    const RskEnvironment* env = con->default_env;
    if (!env) return nullptr;
    i32 n = bounded_length(env->name, env->name_length, RSK_ENV_NAME_MAX);
    while (n > 0 && (env->name[n - 1] == ' ' || env->name[n - 1] == 0)) --n;
    const CatalogName name = catalog_name(env->name, n);
    return host::afzopen(env->library, &name, update ? 0 : 1, nullptr);
}

CatalogMemberDescriptor describe_name(void* catalog, const char* name, i32 length, i32 mode) {
    CatalogMemberDescriptor d;
    std::memset(&d, 0, sizeof d);
    d.catalog = catalog;
    d.entry = catalog_name(name, name ? bounded_length(name, length, CAT_NAME_MAX) : 0);
    std::memcpy(d.type, kMemberType, sizeof d.type);
    d.mode = mode;
    return d;
}

CatalogMemberDescriptor describe(void* catalog, const RskMethodEntry* e, i32 mode) {
    return describe_name(catalog, e->name.text, e->name.length, mode);
}

// Reads an open member's list: 0 with the new list's id, 3 it cannot be
// read, 5 no memory.  The member is closed.
i32 read_open_member(RSKCON* con, CatalogMemberDescriptor* d, void* member, i32* list_out) {
    i32 size = 0;
    host::xlminfo(d, member, CAT_INFO_SIZE, &size);
    if (size < 1) {
        host::xlmclos(member, 0);
        return 3;
    }
    vm_handler* h = con->memory;
    void* buffer = h->alloc(h, (u32)size, VM_F2000);
    if (!buffer) {
        host::xlmclos(member, 0);
        return 5;
    }
    char description[CAT_DESCRIPTION_MAX + 1];
    i32 description_length = CAT_DESCRIPTION_MAX;
    i32 got = 0;
    const i32 rc = host::afrdlst(description, &description_length, &got, member, buffer, 0, nullptr);
    host::xlmclos(member, 0);
    release(h, buffer, (u32)size);
    if (rc != 0 || !got) {
        if (got) host::slfree(got, 1, nullptr);
        return rc == 5 ? 5 : 3;
    }
    *list_out = got;
    return 0;
}

// Reads the entry's member into a new list: 0 with its id; 1 no member; 3
// it cannot be read; 5 no memory.
i32 read_member(RSKCON* con, const RskMethodEntry* e, i32* list_out) {
    *list_out = 0;
    void* catalog = open_store(con, false);
    if (!catalog) return 3;
    CatalogMemberDescriptor d = describe(catalog, e, CAT_MEMBER_READ);
    i32 rc = 1;
    if (host::xlmfind(&d) == 0) {
        void* member = nullptr;
        const i32 opened = host::xlmopen(&d, &member);
        rc = opened == -1 ? 1 : opened < 0 ? 3 : read_open_member(con, &d, member, list_out);
    }
    host::xlclose(catalog, CAT_CLOSE);
    return rc;
}

// Writes the list as the entry's member, its description line the first 40
// bytes of description: 0, 3 it cannot be written, 5 no memory.  A member
// that cannot be written whole keeps what it held.
i32 write_member(RSKCON* con, const RskMethodEntry* e, std::string_view description, i32 list_id) {
    void* catalog = open_store(con, true);
    if (!catalog) return 3;
    CatalogMemberDescriptor d = describe(catalog, e, CAT_MEMBER_WRITE);
    void* member = nullptr;
    i32 rc = host::xlmopen(&d, &member) < 0 ? 3 : 0;
    if (rc == 0) {
        const size_t n = description.size() < (size_t)RSK_METHOD_DESC_MAX ? description.size()
                                                                            : (size_t)RSK_METHOD_DESC_MAX;
        const i32 written = host::afwrlst(n ? description.data() : "", (i32)n, list_id, member, 0);
        const i32 closed = host::xlmclos(member, written != 0 ? 1 : 0);
        rc = written == 5 ? 5 : written != 0 || closed != 0 ? 3 : 0;
    }
    host::xlclose(catalog, CAT_CLOSE);
    return rc;
}

}  // namespace

void choose_method_store(RSKCON* con) {
    EngineState* st = state(con);
    if (!st) return;
    st->catalog_store = false;
    if (void* catalog = open_store(con, false)) {
        st->catalog_store = true;
        host::xlclose(catalog, CAT_CLOSE);
    }
}

bool stored_in_catalog(RSKCON* con, const char* name, i32 length) {
    EngineState* st = state(con);
    if (!st || !st->catalog_store || !name || length <= 0 || length > RSK_METHOD_NAME_MAX) return false;
    void* catalog = open_store(con, false);
    if (!catalog) return false;
    CatalogMemberDescriptor d = describe_name(catalog, name, length, CAT_MEMBER_READ);
    const bool found = host::xlmfind(&d) == 0;
    host::xlclose(catalog, CAT_CLOSE);
    return found;
}

void drop_stored_list(RSKCON* con, const RskMethodEntry* e) {
    EngineState* st = state(con);
    if (!st) return;
    auto it = st->stored_lists.find(e);
    if (it == st->stored_lists.end()) return;
    host::slfree(it->second, 1, nullptr);
    st->stored_lists.erase(it);
}

i32 load_stored(RSKCON* con, RskMethodEntry* e) {
    EngineState* st = state(con);
    if (!st || !st->catalog_store) return 0;
    i32 got = 0;
    const i32 rc = read_member(con, e, &got);
    if (rc == 1) return 0;
    if (rc != 0) return -1;
    const MethodText t = text_of_list(list_of(got));
    if (!lines_fit(t) || !attach_record(con, e, t)) {
        host::slfree(got, 1, nullptr);
        return -1;
    }
    keep_list(con, e, got);
    return 1;
}

i32 store_method(RSKCON* con, RskMethodEntry* e, i32 list_id) {
    EngineState* st = state(con);
    VLIST* from = list_of(list_id);
    if (!st) return 1;
    if (!from) return 2;
    const i32 copy = copy_list(from);
    if (!copy) return 5;
    if (st->catalog_store) {
        if (const i32 rc = write_member(con, e, list_text(from, "DESC"), list_id)) {
            host::slfree(copy, 1, nullptr);
            return rc;
        }
    }
    keep_list(con, e, copy);
    return 0;
}

namespace routines {

i32 rsstrng(void* rskcon, void* record, void* list, void* list_context, i32, i32) {
    RSK_ENTER(383, 61);
    auto* con = static_cast<RSKCON*>(rskcon);
    RskMethodEntry* held = entry_holding(con, record);
    if (!state(con) || !held || !list) return 1;
    MethodRecord* rec = held->record;
    MethodText t;
    t.name = counted(held->name.text, held->name.length, RSK_METHOD_NAME_MAX);
    t.kind = rec->kind;
    t.kind_text = std::string_view(&rec->kind, rec->kind ? 1 : 0);
    t.description = counted(rec->description.text, rec->description.length, RSK_METHOD_DESC_MAX);
    for (i32 i = 0; rec->lines && i < rec->line_count; ++i)
        if (rec->lines[i].text) t.lines.push_back(counted(rec->lines[i].text, rec->lines[i].length, RSK_LINE_MAX));
    // The stored list's own description and kind, where the record still
    // holds their first 40 bytes and first letter.
    if (VLIST* kept = kept_list(con, held); kept && kept != list) {
        const std::string_view d = list_text(kept, "DESC"), k = list_text(kept, "KIND");
        if (d.substr(0, (size_t)RSK_METHOD_DESC_MAX) == t.description) t.description = d;
        if (!k.empty() && k[0] == rec->kind) t.kind_text = k;
    }
    return fill_list(list, list_context, t) ? 0 : 5;
}

i32 rssofil(void* rskcon, void* entry, i32 list_id) {
    RSK_ENTER(383, 62);
    auto* con = static_cast<RSKCON*>(rskcon);
    EngineState* st = state(con);
    RskMethodEntry* e = as_method_entry(entry);
    VLIST* target = list_of(list_id);
    if (!st || !e || !target) return 1;
    if (st->catalog_store) {
        i32 got = 0;
        const i32 rc = read_member(con, e, &got);
        if (rc == 0) {
            if (!copy_into(target, list_of(got))) {
                host::slfree(got, 1, nullptr);
                return 5;
            }
            keep_list(con, e, got);
            return 0;
        }
        if (rc != 1) return rc;
    }
    if (VLIST* kept = kept_list(con, e)) return copy_into(target, kept) ? 0 : 5;
    MethodText t;
    if (!sample_text(e, &t)) return 2;
    return fill_list(target, nullptr, t) ? 0 : 5;
}

i32 rsstrns(void* rskcon, void* list, void* list_context, i32, i32, void** method_out, i32) {
    RSK_ENTER(383, 63);
    auto* con = static_cast<RSKCON*>(rskcon);
    if (!state(con) || !list || !method_out || !methods_of(con)) return 1;
    const MethodText t = text_of_list(static_cast<VLIST*>(list));
    if (t.name.empty() || t.name.size() > (size_t)RSK_METHOD_NAME_MAX) return 1;
    if (!lines_fit(t)) return 4;
    RskMethodEntry* e = find_method(con, t.name.data(), (i32)t.name.size());
    if (e && e->record) {
        if (!set_record(con, e->record, t)) return 3;
    } else if (e) {
        if (!attach_record(con, e, t)) return 3;
    } else if (!(e = file_method(con, t))) {
        return 3;
    }
    *method_out = e;
    return 0;
}

}  // namespace routines

}  // namespace rsk
