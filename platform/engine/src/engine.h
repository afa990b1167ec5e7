// The stand-in risk engine's inside: its state per RSKCON, memory and text
// helpers, table walks and the routine entry check.
//
// Every record and text the engine keeps comes from the engine's memory
// handler (RSKCON +0xDAC, the host's handler), so the host's ledger sees
// each of them and the host's allocation failures reach the engine.
#pragma once

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kor/rskcon.h"
#include "kor/engine/routines.h"
#include "kor/gcb.h"
#include "kor/kernel.h"
#include "kor/shash.h"
#include "korsim/host.h"

namespace rsk {

extern Gcb* g_gcb;
extern const korsim::AppendageServices* g_services;

// Counts one call of routine v/s; true (and *code) when the host told the
// routine to fail.
bool forced(int v, int s, i32* code);

#define RSK_ENTER(v, s)                          \
    do {                                         \
        i32 forced_code_;                        \
        if (::rsk::forced(v, s, &forced_code_)) \
            return forced_code_;                 \
    } while (0)
#define RSK_ENTER_RECORD(v, s)                   \
    do {                                         \
        i32 forced_code_;                        \
        if (::rsk::forced(v, s, &forced_code_)) \
            return nullptr;                      \
    } while (0)

// The engine's own state of one RSKCON (RSKCON +0x118C).
struct EngineState {
    u32 magic = 0x52535445u;  // "RSTE"
    i32 alias = 0;            // the message alias word (RSKCON +0x1188 points here)
    RskEnvironment* envs = nullptr;  // every environment, in creation order
    // Catalog entries stored in the environments: "LIBRARY|ENV|ENTRY|TYPE",
    // upper case, trailing blanks cut.
    std::set<std::string> entries;
    long cpty_type_processing = 0;  // rskcptytypep runs
    // The text blocks and line arrays of each method record: the ones it
    // holds as last seen, and those a caller replaced since, kept until the
    // method ends.
    struct Block {
        void* block;
        u32 size;
    };
    struct MethodBlocks {
        Block text{}, lines{};
        std::vector<Block> replaced;
    };
    std::map<MethodRecord*, MethodBlocks> method_blocks;
    // Every line parser state rskitrn made and nothing freed yet.
    std::set<RskParserState*> parsers;
    // What each parser state has read of the statements since its start.
    struct Statements {
        i32 tokens = 0;       // of the statement being read
        std::string first;    // its first token when that is a name, until the next one
        std::string target;   // the name it assigns ("NAME = ...")
        std::vector<std::string> assigned;  // in the order of their first assignment
        std::set<std::string> assigned_keys;  // the same, upper-cased
        std::set<std::string> unassigned;   // upper-cased
    };
    std::map<RskParserState*, Statements> statements;
    // Methods are stored in the default environment's catalog (chosen when
    // the RSKCON is made), else in the engine's own store.
    bool catalog_store = false;
    // The stored list of a method as last stored or read from the catalog
    // (a host list the engine made), by directory entry.
    std::map<const RskMethodEntry*, i32> stored_lists;
};

inline EngineState* state(RSKCON* con) {
    return con ? static_cast<EngineState*>(con->engine) : nullptr;
}

// --- memory --------------------------------------------------------------------

// A zero-filled record (flags 0x2002), freed with release.
void* alloc_record(vm_handler* h, u32 size);
void release(vm_handler* h, void* p, u32 size);
template <class T>
T* new_record(vm_handler* h) {
    return static_cast<T*>(alloc_record(h, sizeof(T)));
}
template <class T>
void free_record(vm_handler* h, T* p) {
    if (p) {
        std::memset(p, 0, sizeof(T));
        release(h, p, sizeof(T));
    }
}

// A NUL-terminated copy of n bytes (cut at an inner NUL) in n + 1 bytes of
// flags 0x2000; 0 for no memory.  n < 0: s is NUL-terminated.
char* copy_text(vm_handler* h, const char* s, i32 n = -1);
// Frees a NUL-terminated text of strlen + 1 bytes.
void free_text(vm_handler* h, char* s);
// Sets v to a copy of n bytes (capacity n + 1); an empty or absent text
// leaves v empty (all zero).  false for no memory.
bool set_text(vm_handler* h, rsk_varstring* v, const char* s, i32 n);
// Frees what set_text made.
void free_vs(vm_handler* h, rsk_varstring* v);

// A text's length bounded to a field: the NUL-terminated length within max
// bytes when n < 0, else n bounded to max.
i32 bounded_length(const char* s, i32 n, i32 max);

// Case-blind equality of two counted texts, trailing blanks not counted.
bool same_name(const char* a, i32 alen, const char* b, i32 blen);

// --- tables --------------------------------------------------------------------

// A case-blind table on NUL-terminated keys in the hash memory.
shash* new_table(QJPool* pool, i32 expected);
// Calls f(node) for every node; f must not change the table.
template <class F>
void each_node(shash* t, F f) {
    if (!t || !t->buckets) return;
    for (u32 b = 0; b < t->num_buckets; ++b)
        for (shash_node* n = t->buckets[b]; n; n = n->next) f(n);
}

// --- environments and catalog ----------------------------------------------------

RskEnvironment* new_environment(RSKCON* con, const char* name, i32 name_length,
                                const char* library, const char* path, const char* description,
                                i32 description_length);
// Appends item to a chain; false for no memory.
bool chain_append(vm_handler* h, RskChain* c, void* item);
RskCatalogItem* new_catalog_item(vm_handler* h, const char* name, i32 length);
void free_catalog(vm_handler* h, RskCatalog* cat);

// Records a catalog entry as stored in env (for rssoflf).
void store_entry(RSKCON* con, const RskEnvironment* env, const char* entry, const char* type8);

// Instrument classes of the sample.
struct ClassDefaultSpec {
    const char* name;
    i32 kind;  // 2 numeric
    double number;
    const char* text;
};
struct ClassSpec {
    const char* name;
    const char* description;
    const char* super;
    RskEnvironment* env;
    i32 inheritance;
    const char* const* variables;
    const char* const* input_actions;
    const char* price_action;
    const ClassDefaultSpec* defaults;
    i32 default_count;
    u8 cash_flows, quadratic;
    u32 alias;
    const char* entry_name;
};
RskClass* new_class(vm_handler* h, const ClassSpec& spec);
void free_class(vm_handler* h, RskClass* c);
// A default-list node named by a copy of the name (value none yet).
RskClassDefault* new_default(vm_handler* h, const char* name, i32 length);
// Gives d the kind (RSK_DEFAULT_*) and value: a numeric default keeps
// number, any other a copy of the text; the old value is given back.  false
// for no memory (d unchanged).
bool set_default_value(vm_handler* h, RskClassDefault* d, i32 kind, double number,
                       const char* text, i32 length);
void free_default(vm_handler* h, RskClassDefault* d);

// The engine's date-time now (seconds from 1960, as the host counts).
double now_seconds();

// --- catalog variables -------------------------------------------------------------

// A variable of the catalog's variable chain; 0 for no memory.
RskCatalogVariable* new_catalog_variable(vm_handler* h, const char* name, const char* label,
                                         i32 var_class, u8 flags, i32 type_code);
void free_catalog_variable(vm_handler* h, RskCatalogVariable* v);
// Whether the catalog holds a variable of that name (case-blind).
bool catalog_variable(RSKCON* con, const char* name, i32 length);

// --- methods ---------------------------------------------------------------------

// A method's texts as a stored list or a record gives them.  The pointers
// stay the giver's.
struct MethodText {
    std::string_view name;
    char kind = 0;                // the kind letter
    std::string_view kind_text;   // KIND
    std::string_view description; // DESC
    std::vector<std::string_view> lines;
};

RskChain* methods_of(RSKCON* con);
RskMethodEntry* as_method_entry(void* p);
// The entry of this RSKCON's methods that holds the loaded record: a
// pointer that is no record of its chain finds none (its words are not
// read, so an entry or a method of another RSKCON is refused safely).
RskMethodEntry* entry_holding(RSKCON* con, const void* record);
RskMethodEntry* find_method(RSKCON* con, const char* name, i32 length);
// The sample's stored text of an entry; false when it has none.
bool sample_text(const RskMethodEntry* e, MethodText* out);
// Gives the entry a loaded record of the text; false for no memory (the
// entry unchanged).
bool attach_record(RSKCON* con, RskMethodEntry* e, const MethodText& t);
// Gives the record the text's kind letter, first 40 bytes of description
// and lines, all or nothing (false for no memory); the blocks it held stay
// until the method ends.
bool set_record(RSKCON* con, MethodRecord* rec, const MethodText& t);
// A new method of the text, loaded and filed in the chain; 0 for no memory.
RskMethodEntry* file_method(RSKCON* con, const MethodText& t);

// The sample's stored methods, filed in the catalog's methods chain (not
// loaded); false for no memory.
bool build_sample_methods(RSKCON* con);
// Frees every method and every parser state the engine holds.
void free_methods(RSKCON* con);
// Frees a parser state the engine made (and forgets it); false when it is
// none of this engine's.
bool free_parser(RSKCON* con, RskParserState* s);

// --- stored methods (storage.cpp) ----------------------------------------------------

// Chooses where methods are stored: the default environment's catalog when
// it exists now.
void choose_method_store(RSKCON* con);
// Reads the entry's record from its catalog member: 1 read, 0 no member (or
// no catalog store), -1 it cannot be read.
i32 load_stored(RSKCON* con, RskMethodEntry* e);
// Whether the catalog store holds a member of the method's name (false
// when methods are not stored in the catalog).
bool stored_in_catalog(RSKCON* con, const char* name, i32 length);
// Gives back the stored list the engine keeps for the entry.
void drop_stored_list(RSKCON* con, const RskMethodEntry* e);
// Stores a method's list (rssofis with a directory entry).
i32 store_method(RSKCON* con, RskMethodEntry* e, i32 list_id);

// --- containers ------------------------------------------------------------------

// Frees both containers and everything filed in them.
void free_containers(RSKCON* con);

// The sample's counterparty and mitigation definitions (through the same
// code as the routines); false for no memory.
bool build_sample_containers(RSKCON* con);

}  // namespace rsk
