// Transformation methods: the directory entries of the catalog's methods
// chain, their records, the sample's stored methods, and rsktrn, rsktrnd,
// rsktrnf (vector 381), rssofiq and rssenvl (vector 383).
//
// A record's text block and line array may be replaced by a caller (the
// Methods component's record update).  The engine notes the blocks a record
// holds whenever it is handed the record or finds it, so a block a caller
// replaced is kept and freed with the method, and the host's ledger ends
// clean.
#include "engine.h"

namespace rsk {

namespace {

// A method as the engine stores it; read into a record by rssofiq.
struct StoredMethod {
    const char* name;
    char kind;
    const char* description;
    const char* const* lines;
};

const char* const kBondPriceLines[] = {"* Discounted coupons and notional",
                                       "PRICE = NOTIONAL * (1 + COUPON)", "      / (1 + RATE);",
                                       nullptr};
const char* const kBondCashFlowsLines[] = {"CF = NOTIONAL * COUPON;", nullptr};
const char* const kBondAccruedLines[] = {"ACCRUED = COUPON * 0.5;", nullptr};
const char* const kCallPriceLines[] = {"PRICE = BONDPRICE - CALL;", "CALL = NOTIONAL # 0.02;", nullptr};
const char* const kNoLines[] = {nullptr};

const StoredMethod kSampleMethods[] = {
    {"BONDPRICE", 'P', "Price of a fixed-rate bond", kBondPriceLines},
    {"BONDCASHFLOWS", 'I', "Cash flows of a fixed-rate bond", kBondCashFlowsLines},
    {"BONDACCRUED", 'I', "Accrued interest", kBondAccruedLines},
    {"CALLPRICE", 'P', "Price of a callable bond", kCallPriceLines},
    {"DRAFT", 'T', "Work in progress", kNoLines},
};

RskMethodEntry* as_entry(void* p) { return as_method_entry(p); }
RskMethodEntry* find_entry(RSKCON* con, const char* name, i32 length) { return find_method(con, name, length); }

bool usable_name(const rsk_varstring* v) {
    return v && v->text && v->length > 0 && v->length <= RSK_METHOD_NAME_MAX;
}

// Notes the blocks the record holds now; a block it held before and holds
// no longer was replaced by a caller and is kept until the method ends.
void note_blocks(RSKCON* con, MethodRecord* rec) {
    EngineState* st = state(con);
    if (!st || !rec) return;
    EngineState::MethodBlocks& b = st->method_blocks[rec];
    if (rec->text != b.text.block) {
        if (b.text.block) b.replaced.push_back(b.text);
        b.text = {rec->text, rec->text ? (u32)rec->text_length + 1 : 0};
    }
    if (rec->lines != static_cast<RskLine*>(b.lines.block)) {
        if (b.lines.block) b.replaced.push_back(b.lines);
        b.lines = {rec->lines, rec->lines ? (u32)rec->line_count * (u32)sizeof(RskLine) : 0};
    }
}

void set_description(MethodRecord* rec, std::string_view d) {
    const size_t n = d.size() < (size_t)RSK_METHOD_DESC_MAX ? d.size() : (size_t)RSK_METHOD_DESC_MAX;
    if (n > 0) std::memcpy(rec->description_text, d.data(), n);
    rec->description = {(i16)RSK_METHOD_DESC_MAX, (i16)n, rec->description_text};
}

// A record with the kind, the first 40 bytes of the description and no
// lines, not yet given to an entry.
MethodRecord* new_method_record(vm_handler* h, char kind, const char* description, i32 length) {
    auto* rec = new_record<MethodRecord>(h);
    if (!rec) return nullptr;
    rec->magic = RSK_MAGIC_METHOD;
    rec->kind = kind;
    set_description(rec, description && length > 0 ? std::string_view(description, (size_t)length)
                                                    : std::string_view());
    return rec;
}

// A text block holding each line and a NUL after it (as if the lines had
// come joined by line feeds) and the line array over it; false for no
// memory (nothing taken).  No lines: no block and no array.
struct Lines {
    char* text = nullptr;
    i32 text_length = 0;
    RskLine* array = nullptr;
    i32 count = 0;
};
bool make_lines(vm_handler* h, const std::vector<std::string_view>& lines, Lines* out) {
    *out = {};
    u32 bytes = 0;
    for (std::string_view l : lines) bytes += (u32)l.size() + 1;
    if (lines.empty()) return true;
    const u32 count = (u32)lines.size();
    auto* text = static_cast<char*>(h->alloc(h, bytes, VM_F2000));
    auto* array = text ? static_cast<RskLine*>(h->alloc(h, count * (u32)sizeof(RskLine), VM_F2000)) : nullptr;
    if (!array) {
        release(h, text, bytes);
        return false;
    }
    char* p = text;
    for (u32 i = 0; i < count; ++i) {
        const size_t n = lines[i].size();
        if (n) std::memcpy(p, lines[i].data(), n);
        p[n] = 0;
        array[i] = {(i16)(n + 1), (i16)n, p};
        p += n + 1;
    }
    *out = {text, (i32)bytes - 1, array, (i32)count};
    return true;
}

// Reads the entry's stored method into a new record: from its catalog
// member when there is one, else the sample's; 0 for no memory or nothing
// stored.
MethodRecord* load(RSKCON* con, RskMethodEntry* e) {
    const i32 stored = load_stored(con, e);
    if (stored != 0) return stored > 0 ? e->record : nullptr;
    MethodText t;
    if (!sample_text(e, &t) || !attach_record(con, e, t)) return nullptr;
    return e->record;
}

RskMethodEntry* new_entry(vm_handler* h, const char* name, i32 length) {
    auto* e = new_record<RskMethodEntry>(h);
    if (!e) return nullptr;
    e->magic = RSK_MAGIC_MENTRY;
    if (!set_text(h, &e->name, name, length)) {
        free_record(h, e);
        return nullptr;
    }
    return e;
}

// Frees an entry with its record and everything the record had.
void free_entry(RSKCON* con, RskMethodEntry* e) {
    vm_handler* h = con->memory;
    drop_stored_list(con, e);
    if (MethodRecord* rec = e->record) {
        note_blocks(con, rec);
        if (EngineState* st = state(con)) {
            auto it = st->method_blocks.find(rec);
            if (it != st->method_blocks.end()) {
                release(h, it->second.text.block, it->second.text.size);
                release(h, it->second.lines.block, it->second.lines.size);
                for (const EngineState::Block& b : it->second.replaced) release(h, b.block, b.size);
                st->method_blocks.erase(it);
            }
        }
        if (rec->parser.state) free_parser(con, rec->parser.state);
        free_record(h, rec);
    }
    free_vs(h, &e->name);
    free_record(h, e);
}

// Takes the entry's node out of the chain and frees the node; false when
// the chain does not hold the entry.
bool unlink(vm_handler* h, RskChain* c, RskMethodEntry* e) {
    RskChainNode* prev = nullptr;
    for (RskChainNode* n = c->first; n; prev = n, n = n->next) {
        if (n->item != e) continue;
        if (prev) prev->next = n->next;
        else c->first = n->next;
        if (c->last == n) c->last = prev;
        --c->count;
        free_record(h, n);
        return true;
    }
    return false;
}

// A method stored in the catalog by an earlier run of the engine has no
// entry yet: it gets one, filed in the chain and not loaded (it is read
// from its member when it is wanted); 0 when there is none or no memory.
RskMethodEntry* file_stored_method(RSKCON* con, const char* name, i32 length) {
    RskChain* c = methods_of(con);
    if (!c || !stored_in_catalog(con, name, length)) return nullptr;
    RskMethodEntry* e = new_entry(con->memory, name, length);
    if (!e) return nullptr;
    if (!chain_append(con->memory, c, e)) {
        free_entry(con, e);
        return nullptr;
    }
    return e;
}

}  // namespace

RskChain* methods_of(RSKCON* con) { return con && con->current_env ? &con->current_env->methods : nullptr; }

RskMethodEntry* as_method_entry(void* p) {
    auto* e = static_cast<RskMethodEntry*>(p);
    return e && e->magic == RSK_MAGIC_MENTRY ? e : nullptr;
}

RskMethodEntry* entry_holding(RSKCON* con, const void* record) {
    RskChain* c = methods_of(con);
    if (!c || !record) return nullptr;
    for (RskChainNode* n = c->first; n; n = n->next) {
        RskMethodEntry* e = as_entry(n->item);
        if (e && e->record == record) return e;
    }
    return nullptr;
}

RskMethodEntry* find_method(RSKCON* con, const char* name, i32 length) {
    RskChain* c = methods_of(con);
    for (RskChainNode* n = c ? c->first : nullptr; n; n = n->next) {
        RskMethodEntry* e = as_entry(n->item);
        if (e && same_name(e->name.text, e->name.length, name, length)) return e;
    }
    return nullptr;
}

bool sample_text(const RskMethodEntry* e, MethodText* out) {
    auto* sm = static_cast<const StoredMethod*>(e ? e->stored : nullptr);
    if (!sm) return false;
    *out = {};
    out->name = sm->name;
    out->kind = sm->kind;
    out->kind_text = std::string_view(&sm->kind, 1);
    out->description = sm->description;
    for (const char* const* l = sm->lines; *l; ++l) out->lines.emplace_back(*l);
    return true;
}

bool attach_record(RSKCON* con, RskMethodEntry* e, const MethodText& t) {
    vm_handler* h = con->memory;
    MethodRecord* rec = new_method_record(h, t.kind, nullptr, 0);
    if (!rec) return false;
    set_description(rec, t.description);
    Lines l;
    if (!make_lines(h, t.lines, &l)) {
        free_record(h, rec);
        return false;
    }
    rec->text = l.text;
    rec->text_length = l.text_length;
    rec->lines = l.array;
    rec->line_count = l.count;
    rec->entry = e;
    e->record = rec;
    note_blocks(con, rec);
    return true;
}

bool set_record(RSKCON* con, MethodRecord* rec, const MethodText& t) {
    Lines l;
    if (!make_lines(con->memory, t.lines, &l)) return false;
    // The blocks the record holds now are kept (a caller may have given it
    // them) and freed with the method.
    note_blocks(con, rec);
    rec->kind = t.kind;
    set_description(rec, t.description);
    rec->text = l.text;
    rec->text_length = l.text_length;
    rec->lines = l.array;
    rec->line_count = l.count;
    note_blocks(con, rec);
    return true;
}

RskMethodEntry* file_method(RSKCON* con, const MethodText& t) {
    RskChain* c = methods_of(con);
    if (!c) return nullptr;
    RskMethodEntry* e = new_entry(con->memory, t.name.data(), (i32)t.name.size());
    if (!e) return nullptr;
    if (!attach_record(con, e, t) || !chain_append(con->memory, c, e)) {
        free_entry(con, e);
        return nullptr;
    }
    return e;
}

bool build_sample_methods(RSKCON* con) {
    RskChain* c = methods_of(con);
    if (!c) return false;
    for (const StoredMethod& sm : kSampleMethods) {
        RskMethodEntry* e = new_entry(con->memory, sm.name, -1);
        if (!e) return false;
        e->stored = &sm;
        if (!chain_append(con->memory, c, e)) {
            free_entry(con, e);
            return false;
        }
    }
    return true;
}

void free_methods(RSKCON* con) {
    vm_handler* h = con->memory;
    if (RskChain* c = methods_of(con)) {
        for (RskChainNode* n = c->first; n;) {
            RskChainNode* next = n->next;
            if (RskMethodEntry* e = as_entry(n->item)) free_entry(con, e);
            free_record(h, n);
            n = next;
        }
        *c = {};
    }
    EngineState* st = state(con);
    while (st && !st->parsers.empty()) free_parser(con, *st->parsers.begin());
}

namespace routines {

void* rsktrn(void* rskcon, void* name) {
    RSK_ENTER_RECORD(381, 201);
    auto* con = static_cast<RSKCON*>(rskcon);
    auto* v = static_cast<rsk_varstring*>(name);
    if (!state(con) || !v || !v->text || v->length <= 0) return nullptr;
    RskMethodEntry* e = find_entry(con, v->text, v->length);
    if (!e) e = file_stored_method(con, v->text, v->length);
    if (e && e->record) note_blocks(con, e->record);
    return e;
}

i32 rsktrnd(void* rskcon, void** entry_out, void* name, void* description, i32 kind, i32) {
    RSK_ENTER(381, 204);
    auto* con = static_cast<RSKCON*>(rskcon);
    auto* v = static_cast<rsk_varstring*>(name);
    auto* d = static_cast<rsk_varstring*>(description);
    RskChain* c = methods_of(con);
    if (!state(con) || !c || !entry_out || !usable_name(v)) return 1;
    if (find_entry(con, v->text, v->length)) return 2;
    vm_handler* h = con->memory;
    RskMethodEntry* e = new_entry(h, v->text, v->length);
    MethodRecord* rec = e ? new_method_record(h, (char)kind, d ? d->text : nullptr, d ? d->length : 0)
                          : nullptr;
    if (!rec) {
        if (e) free_entry(con, e);
        return 3;
    }
    rec->entry = e;
    e->record = rec;
    if (!chain_append(h, c, e)) {
        free_entry(con, e);
        return 3;
    }
    note_blocks(con, rec);
    *entry_out = e;
    return 0;
}

i32 rsktrnf(void* rskcon, void* record) {
    RSK_ENTER(381, 205);
    auto* con = static_cast<RSKCON*>(rskcon);
    RskChain* c = methods_of(con);
    RskMethodEntry* e = entry_holding(con, record);
    if (!state(con) || !e || !unlink(con->memory, c, e)) return 1;
    free_entry(con, e);
    return 0;
}

void* rssofiq(void* rskcon, void* entry, i32) {
    RSK_ENTER_RECORD(383, 56);
    auto* con = static_cast<RSKCON*>(rskcon);
    RskMethodEntry* e = as_entry(entry);
    if (!state(con) || !e) return nullptr;
    if (!e->record) return load(con, e);
    note_blocks(con, e->record);
    return e->record;
}

i32 rssenvl(void* rskcon, void* name, u32, u32, u32, u32, u32, u32, u32, u32, i32) {
    RSK_ENTER(383, 22);
    EngineState* st = state(static_cast<RSKCON*>(rskcon));
    auto* v = static_cast<rsk_varstring*>(name);
    if (!st || !v || !v->text || v->length <= 0) return 1;
    for (RskEnvironment* e = st->envs; e; e = e->next_env)
        if (same_name(e->name, bounded_length(e->name, e->name_length, RSK_ENV_NAME_MAX), v->text,
                      v->length))
            return 0;
    return 1;
}

}  // namespace routines

}  // namespace rsk
