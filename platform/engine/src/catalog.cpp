// Environments and the catalog: rssenvs, rssofis, rssoflf (vector 383),
// rskdat and rskpdsd (vector 381).  rssofis stores a container's types
// here and hands a method to the stored methods (storage.cpp).
#include <cctype>

#include "engine.h"

namespace rsk {

namespace {

// Walks the chain in order and answers the first item whose name matches; nodes without an item
// are skipped. The answer points into the chain, so the caller must not free it.
RskCatalogItem* find_item(RskChain& c, const char* name, i32 length) {
    for (RskChainNode* n = c.first; n; n = n->next) {
        auto* it = static_cast<RskCatalogItem*>(n->item);
        if (it && same_name(it->name.text, it->name.length, name, length)) return it;
    }
    return nullptr;
}

// Builds the one text under which a stored catalog entry is filed and removed. Each part is cut at
// its length, stripped of trailing blanks and upper-cased, so padded and unpadded spellings meet:
// library "RSKPROD ", environment "Production", entry "eq" and type "RISK1   " give
// "RSKPROD|PRODUCTION|EQ|RISK1". store_entry and rssoflf must both go through here, or a removal
// would miss what was stored.
std::string entry_key(const char* library8, const char* env, i32 env_length, const char* entry,
                      i32 entry_length, const char* type8) {
    auto part = [](const char* s, i32 n) {
        std::string out;
        if (!s) return out;
        // A negative length means NUL-terminated text; a given length is an upper bound, as a NUL
        // before it still ends the part.
        if (n < 0) n = (i32)std::strlen(s);
        out.assign(s, strnlen(s, (size_t)n));
        while (!out.empty() && out.back() == ' ') out.pop_back();
        for (char& ch : out) ch = (char)std::toupper((unsigned char)ch);
        return out;
    };
    return part(library8, RSK_ENV_LIBRARY) + "|" + part(env, env_length) + "|" +
           part(entry, entry_length) + "|" + part(type8, 8);
}

}  // namespace

// Does nothing, and reports nothing, when there is no engine state or no environment.
void store_entry(RSKCON* con, const RskEnvironment* env, const char* entry, const char* type8) {
    EngineState* st = state(con);
    if (!st || !env) return;
    st->entries.insert(entry_key(env->library, env->name,
                                 bounded_length(env->name, env->name_length, RSK_ENV_NAME_MAX),
                                 entry, -1, type8));
}

namespace routines {

void* rssenvs(void* rskcon, const char* library8, const char* name, i32 name_length) {
    RSK_ENTER_RECORD(383, 24);
    EngineState* st = state(static_cast<RSKCON*>(rskcon));
    if (!st || !library8 || !name) return nullptr;
    // A negative length limits the search for the NUL to the size of the name field; an explicit
    // length may be larger.
    i32 n = bounded_length(name, name_length, name_length < 0 ? RSK_ENV_NAME_MAX : 0x7FFF);
    for (RskEnvironment* e = st->envs; e; e = e->next_env) {
        i32 en = bounded_length(e->name, e->name_length, RSK_ENV_NAME_MAX);
        if (same_name(e->library, RSK_ENV_LIBRARY, library8, RSK_ENV_LIBRARY) &&
            same_name(e->name, en, name, n))
            return e;
    }
    return nullptr;
}

i32 rssofis(void* rskcon, void* descriptor, i32 list_id) {
    RSK_ENTER(383, 53);
    auto* con = static_cast<RSKCON*>(rskcon);
    auto* d = static_cast<RskCatDesc*>(descriptor);
    if (!con || !d) return 1;
    // The magic word tells a container's descriptor from a method's directory entry, since both
    // arrive through the same untyped pointer.
    if (d->magic == RSK_MAGIC_DESC) {
        if (d->con != con) return 1;
        // For a container the save is only counted; list_id matters for methods alone.
        ++d->saves;
        return 0;
    }
    RskMethodEntry* e = as_method_entry(descriptor);
    return e && state(con) ? store_method(con, e, list_id) : 1;
}

i32 rssoflf(void* rskcon, const char* library8, const char* env_name, i32 env_name_length,
            const char* entry, i32 entry_length, const char* type8) {
    RSK_ENTER(383, 49);
    EngineState* st = state(static_cast<RSKCON*>(rskcon));
    if (!st) return 1;
    return st->entries.erase(
               entry_key(library8, env_name, env_name_length, entry, entry_length, type8))
               ? 0
               : 1;
}

i32 rskdat(void* rskcon, void* ds_name) {
    RSK_ENTER(381, 88);
    auto* con = static_cast<RSKCON*>(rskcon);
    auto* v = static_cast<rsk_varstring*>(ds_name);
    if (!con || !con->current_env || !v || !v->text || v->length <= 0) return 0;
    // The item's address itself serves as the nonzero answer.
    return (i32)(uintptr_t)find_item(con->current_env->data_sources, v->text, v->length);
}

i32 rskpdsd(void* rskcon, i32 word, void* ds_name) {
    RSK_ENTER(381, 143);
    auto* con = static_cast<RSKCON*>(rskcon);
    auto* v = static_cast<rsk_varstring*>(ds_name);
    if (!con || !con->current_env || !v || !v->text || v->length <= 0) return 1;
    RskChain& chain = con->current_env->data_sources;
    // Defining a name again only updates its word, so the chain gains no second item of that name.
    if (RskCatalogItem* it = find_item(chain, v->text, v->length)) {
        it->word = word;
        return 0;
    }
    RskCatalogItem* it = new_catalog_item(con->memory, v->text, v->length);
    if (!it) return 2;
    it->word = word;
    if (!chain_append(con->memory, &chain, it)) {
        // The item never reached the chain, so it is released here, its name text before the
        // record that points to it.
        free_vs(con->memory, &it->name);
        free_record(con->memory, it);
        return 2;
    }
    return 0;
}

}  // namespace routines

}  // namespace rsk
