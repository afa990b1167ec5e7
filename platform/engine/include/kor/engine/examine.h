// Reading the engine's state from stand-in code and tests.
//
// Plain walks over the engine's records and tables (kor/rskcon.h,
// kor/shash.h); nothing here calls into the engine or changes it.  Name
// matches are case-blind, as the engine's own tables are.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kor/rskcon.h"
#include "kor/shash.h"

namespace rskinspect {

inline std::string text(const rsk_varstring& v) {
    return v.text && v.length > 0 ? std::string(v.text, (size_t)v.length) : std::string();
}

inline bool same(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper((unsigned char)x) == std::toupper((unsigned char)y);
           });
}

// Every (key, item) of a table, in the table's iteration order.
inline std::vector<std::pair<std::string, void*>> entries(const shash* t) {
    std::vector<std::pair<std::string, void*>> out;
    if (!t || !t->buckets) return out;
    for (u32 b = 0; b < t->num_buckets; ++b)
        for (const shash_node* n = t->buckets[b]; n; n = n->next)
            out.emplace_back(n->key ? static_cast<const char*>(n->key) : "", n->item);
    return out;
}

// The keys of a table, sorted.
inline std::vector<std::string> keys(const shash* t) {
    std::vector<std::string> out;
    for (auto& [k, item] : entries(t)) out.push_back(k);
    std::sort(out.begin(), out.end());
    return out;
}

template <class T = void>
T* find(const shash* t, std::string_view key) {
    for (auto& [k, item] : entries(t))
        if (same(k, key)) return static_cast<T*>(item);
    return nullptr;
}

inline std::vector<void*> items(const RskChain& c) {
    std::vector<void*> out;
    for (const RskChainNode* n = c.first; n; n = n->next) out.push_back(n->item);
    return out;
}

// Names of a catalog chain (items with their name at +0x04), in order.
template <class T = RskCatalogItem>
std::vector<std::string> chain_names(const RskChain& c) {
    std::vector<std::string> out;
    for (void* p : items(c)) out.push_back(text(static_cast<const T*>(p)->name));
    return out;
}

inline std::string env_name(const RskEnvironment* e) {
    if (!e) return {};
    size_t n = e->name_length < 0 ? strnlen(e->name, RSK_ENV_NAME_MAX)
                                  : std::min<size_t>((size_t)e->name_length, RSK_ENV_NAME_MAX);
    return std::string(e->name, n);
}

inline std::string env_library(const RskEnvironment* e) {
    return e ? std::string(e->library, RSK_ENV_LIBRARY) : std::string();
}

}  // namespace rskinspect
