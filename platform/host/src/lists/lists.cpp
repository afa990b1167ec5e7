// Host lists (vector 232).
//
// The store keeps every list in C++ containers: the items in order (for
// access by index) and an index by name (for named access without a scan),
// with the binary handle and item records that module code reads kept up to
// date on every change.  Ids are never reused, and the handle record of a
// freed list is kept (emptied, magic cleared) so that a stale handle never
// aliases a new list.
#include "korsim/lists.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <atomic>
#include <mutex>
#include <thread>
#include <set>
#include <sys/single_threaded.h>
#include <unordered_map>

#include "korsim/host.h"

namespace korsim {

namespace {

struct List;

// Items are carved in order from large chunks and reused through a free
// list, so the items of a list made in one go lie side by side and a walk
// through them streams from memory.  The sanitizer build gives every item
// its own heap block instead, so that a stale item pointer is caught.
class NodeArena {
public:
    static constexpr size_t kChunk = 64 * 1024;

    ~NodeArena() {
        for (void* c : chunks_) ::operator delete(c, std::align_val_t(64));
    }
    void* take(size_t size) {
        if (free_) {
            void* p = free_;
            free_ = *(void**)free_;
            return p;
        }
        if (next_ + size > end_) {
            char* c = (char*)::operator new(kChunk, std::align_val_t(64));
            chunks_.push_back(c);
            next_ = c;
            end_ = c + kChunk;
        }
        void* p = next_;
        next_ += size;
        return p;
    }
    void give(void* p) {
        *(void**)p = free_;
        free_ = p;
    }

private:
    std::vector<void*> chunks_;
    void* free_ = nullptr;
    char* next_ = nullptr;
    char* end_ = nullptr;
};

#if !defined(__SANITIZE_ADDRESS__)
// Made before the store and so gone only after it.
NodeArena g_nodes;
#endif

// What a named read or set of an element touches (the item record, the
// name and the flags) lies in the first cache line of the node.
struct alignas(64) Node {
    VlistItem rec{};
    bool named = false;
    bool first_of_name = false;  // the first item of its name in its list
    i32 pos = 0;  // 0-based place in its list
    std::string name;
    VlistName name_rec{};
    std::string text;  // the text of a text item; empty for every other type
    double var = 0;

#if !defined(__SANITIZE_ADDRESS__)
    // Nodes are made and freed only under the store's lock.
    static void* operator new(size_t size) { return g_nodes.take(size); }
    static void operator delete(void* p) { g_nodes.give(p); }
#endif
};
static_assert(sizeof(Node) % 64 == 0, "nodes keep their cache-line alignment in the arena");

struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct List {
    VlistHandle* handle = nullptr;
    i32 id = 0;
    std::vector<Node*> items;
    // Items of each name, in list order.
    std::unordered_map<std::string, std::vector<Node*>, NameHash, std::equal_to<>> names;
    // Where the next named lookup is tried first: the place after the last
    // item found, so that a walk through a row in its own order needs no
    // hashing.
    size_t hint = 0;
};

// A name compare for the lookup of every element: names are short, and a
// call to memcmp costs more than the loop.
inline bool same_name(const std::string& a, std::string_view b) {
    size_t n = b.size();
    if (a.size() != n) return false;
    const char* p = a.data();
    const char* q = b.data();
    for (; n >= 4; n -= 4, p += 4, q += 4) {
        u32 x, y;
        std::memcpy(&x, p, 4);
        std::memcpy(&y, q, 4);
        if (x != y) return false;
    }
    for (; n > 0; --n)
        if (*p++ != *q++) return false;
    return true;
}

bool is_text(u8 t) { return t == 'C' || t == 'P' || t == '$' || t == 'T'; }
bool is_numeric(u8 t) { return t == 'N' || t == 'I' || t == 'S' || t == 'B' || t == '#'; }
bool is_list(u8 t) { return t == 'L' || t == 'O'; }

double item_number(const Node* n) {
    switch (n->rec.type) {
        case 'N': return n->rec.value.number;
        case 'I': return n->rec.value.integer;
        case 'S': return n->rec.value.shortint;
        case 'B': return n->rec.value.byte;
        case '#': return n->var;
    }
    return host_running() ? host().missing() : std::nan("");
}

// A (text, length) argument: length -999 measures a NUL-terminated text.
bool text_arg(const char* text, i32 length, std::string_view* out) {
    if (length == kSlNulTerminated) {
        if (!text) return false;
        length = (i32)std::strlen(text);
    }
    if (length < 0 || length > kSlMaxText) return false;
    if (length > 0 && !text) return false;
    *out = std::string_view(length ? text : "", (size_t)length);
    return true;
}

// The store's lock.  List routines hold it for a few hundred instructions
// and may call each other, so it spins and counts re-entry by the holding
// thread.  While the process has only one thread (no host task or object
// server thread started yet) nobody can contend, and taking it only counts
// the depth: a matrix's elements are read and set one call each.
class StoreLock {
public:
    void lock() {
        // With one thread a take is a re-entry or the first take alike; no
        // thread can start while a list routine runs, so none can find the
        // lock held without an owner.
        if (__libc_single_threaded) {
            ++depth_;
            return;
        }
        std::thread::id me = std::this_thread::get_id();
        if (owner_.load(std::memory_order_acquire) == me) {
            ++depth_;
            return;
        }
        std::thread::id none;
        while (!owner_.compare_exchange_weak(none, me, std::memory_order_acquire)) none = std::thread::id();
        depth_ = 1;
    }
    void unlock() {
        if (--depth_ == 0) owner_.store(std::thread::id(), std::memory_order_release);
    }

private:
    std::atomic<std::thread::id> owner_{};
    int depth_ = 0;
};

class Store {
public:
    StoreLock mu;

    ~Store() { clear(); }

    void clear() {
        for (auto& [id, l] : lists_) {
            for (Node* n : l->items) delete n;
        }
        lists_.clear();
        by_handle_.clear();
        recent_[0] = recent_[1] = Recent();
        items_.clear();
        handles_.clear();
    }

    List* by_id(i32 id) {
        auto it = lists_.find(id);
        return it == lists_.end() ? nullptr : it->second.get();
    }
    List* by_handle(const void* h) {
        if (!h) return nullptr;
        // Calls come in runs on one list, or alternate between a list and
        // its sublists: the last two found are tried first.
        if (h == recent_[0].handle) return recent_[0].list;
        if (h == recent_[1].handle) {
            std::swap(recent_[0], recent_[1]);
            return recent_[0].list;
        }
        auto it = by_handle_.find(h);
        if (it == by_handle_.end()) return nullptr;
        recent_[1] = recent_[0];
        recent_[0] = {h, it->second};
        return it->second;
    }
    Node* node(const void* item) {
        if (!item) return nullptr;
        auto it = items_.find(item);
        return it == items_.end() ? nullptr : it->second;
    }

    List* make(i32 code, bool inject) {
        if (inject && host_running() && host().fail().check()) return nullptr;
        auto l = std::make_unique<List>();
        handles_.push_back(std::make_unique<VlistHandle>());
        VlistHandle* h = handles_.back().get();
        *h = {};
        h->magic = kVlistMagic;
        h->id = l->id = next_id_++;
        h->code = code;
        l->handle = h;
        List* raw = l.get();
        by_handle_[h] = raw;
        lists_[raw->id] = std::move(l);
        return raw;
    }

    // A new item, not yet placed.
    Node* make_node(std::string_view name, u8 type, bool inject) {
        if (inject && host_running() && host().fail().check()) return nullptr;
        Node* n = new Node;
        n->rec.type = type;
        if (!name.empty()) {
            n->named = true;
            n->name.assign(name);
            n->name_rec.length = (i32)n->name.size();
            n->name_rec.text = n->name.c_str();
            n->rec.name = &n->name_rec;
        }
        return n;
    }

    static void set_text(Node* n, std::string_view text, u8 type) {
        n->rec.type = type;
        n->text.assign(text);
        n->rec.value = {};
        n->rec.value.str.text = n->text.c_str();
        n->rec.value.str.length = (i32)n->text.size();
    }
    static void set_number(Node* n, double d) {
        if (is_text(n->rec.type)) n->text.clear();
        n->rec.type = 'N';
        n->rec.value = {};
        n->rec.value.number = d;
    }
    static void set_list(Node* n, i32 id, u8 type) {
        n->rec.type = type;
        n->text.clear();
        n->rec.value = {};
        n->rec.value.list = id;
    }

    // Places n at 0-based p (p == size appends) and links it.
    void place(List* l, Node* n, size_t p) {
        l->items.insert(l->items.begin() + (ptrdiff_t)p, n);
        renumber(l, p);
        relink(l, p);
        items_[&n->rec] = n;
        if (n->named) {
            auto& bucket = l->names[n->name];
            auto at = std::upper_bound(bucket.begin(), bucket.end(), n->pos,
                                       [](i32 pos, const Node* o) { return pos < o->pos; });
            if (at == bucket.begin()) {
                if (!bucket.empty()) bucket.front()->first_of_name = false;
                n->first_of_name = true;
            }
            bucket.insert(at, n);
        }
    }

    // Takes out the item at 0-based p; answers the ids of a sublist it held.
    void remove(List* l, size_t p, std::vector<i32>* sublists) {
        Node* n = l->items[p];
        if (n->named) {
            auto it = l->names.find(n->name);
            if (it != l->names.end()) {
                auto& bucket = it->second;
                auto at = std::lower_bound(bucket.begin(), bucket.end(), n->pos,
                                           [](const Node* o, i32 pos) { return o->pos < pos; });
                if (at != bucket.end() && *at == n) bucket.erase(at);
                if (bucket.empty())
                    l->names.erase(it);
                else
                    bucket.front()->first_of_name = true;
            }
        }
        if (sublists && is_list(n->rec.type)) sublists->push_back(n->rec.value.list);
        if (l->handle->cursor == &n->rec) {
            l->handle->cursor = nullptr;
            l->handle->cursor_index = 0;
        }
        l->items.erase(l->items.begin() + (ptrdiff_t)p);
        renumber(l, p);
        relink(l, p ? p - 1 : 0);
        items_.erase(&n->rec);
        delete n;
    }

    // Frees a list, and with sublists every list reachable from it (each
    // once, so cycles end).  `keep` is never freed (a list being emptied).
    void free_lists(std::vector<i32> start, bool sublists, i32 keep = 0) {
        std::set<i32> seen;
        while (!start.empty()) {
            i32 id = start.back();
            start.pop_back();
            if (id == keep || !seen.insert(id).second) continue;
            List* l = by_id(id);
            if (!l) continue;
            std::vector<i32> subs;
            while (!l->items.empty()) remove(l, l->items.size() - 1, sublists ? &subs : nullptr);
            for (i32 s : subs) start.push_back(s);
            VlistHandle* h = l->handle;
            h->magic = 0;
            h->first = h->last = h->cursor = nullptr;
            h->count = 0;
            h->cursor_index = 0;
            by_handle_.erase(h);
            for (Recent& r : recent_)
                if (r.handle == h) r = Recent();
            lists_.erase(id);
        }
    }

    // The item of the name and occurrence, or null.  A walk in list order
    // finds each item at the hint without hashing.
    [[gnu::always_inline]] Node* find(List* l, std::string_view name, i32 occurrence) {
        if (name.empty() || occurrence < 1) return nullptr;
        const size_t size = l->items.size();
        // A walk that ended at the last item starts again at the first.
        size_t at = l->hint < size ? l->hint : 0;
        if (occurrence == 1 && at < size) [[likely]] {
            Node* n = l->items[at];
            if (n->first_of_name && same_name(n->name, name)) {
                l->hint = at + 1;
                // The following items are asked for next: have them on
                // their way from memory.
                if (at + 9 < size) kor_prefetch(l->items[at + 9]);
                return n;
            }
        }
        return find_hashed(l, name, occurrence);
    }

    [[gnu::noinline]] Node* find_hashed(List* l, std::string_view name, i32 occurrence) {
        auto it = l->names.find(name);
        if (it == l->names.end() || (size_t)occurrence > it->second.size()) return nullptr;
        Node* n = it->second[(size_t)occurrence - 1];
        l->hint = (size_t)n->pos + 1;
        // Often the start of a walk in list order: have the next items
        // on their way (the hint's path keeps the walk ahead from there).
        const size_t end = std::min(l->items.size(), l->hint + 9);
        for (size_t k = l->hint; k < end; ++k) kor_prefetch(l->items[k]);
        return n;
    }

    Node* at(List* l, i32 index) {
        if (index < 1 || (size_t)index > l->items.size()) return nullptr;
        return l->items[(size_t)index - 1];
    }

    // An insert position (from 1, -1 appends) as a 0-based place, or -1.
    static long place_of(List* l, i32 position) {
        if (position == -1) return (long)l->items.size();
        if (position < 1 || (size_t)position > l->items.size() + 1) return -1;
        return position - 1;
    }

    size_t count() const { return lists_.size(); }
    std::vector<i32> ids() const {
        std::vector<i32> out;
        for (auto& [id, l] : lists_) out.push_back(id);
        return out;
    }

private:
    void renumber(List* l, size_t from) {
        for (size_t i = from; i < l->items.size(); ++i) l->items[i]->pos = (i32)i;
    }
    // Mends the chain around place p and the handle's words.
    void relink(List* l, size_t p) {
        auto& v = l->items;
        size_t lo = p ? p - 1 : 0;
        size_t hi = std::min(v.size(), p + 2);
        for (size_t i = lo; i < hi; ++i) {
            v[i]->rec.prev = i ? &v[i - 1]->rec : nullptr;
            v[i]->rec.next = i + 1 < v.size() ? &v[i + 1]->rec : nullptr;
        }
        VlistHandle* h = l->handle;
        h->first = v.empty() ? nullptr : &v.front()->rec;
        h->last = v.empty() ? nullptr : &v.back()->rec;
        h->count = (i32)v.size();
    }

    i32 next_id_ = 1;
    std::map<i32, std::unique_ptr<List>> lists_;
    std::unordered_map<const void*, List*> by_handle_;
    struct Recent {
        const void* handle = nullptr;
        List* list = nullptr;
    } recent_[2];
    std::unordered_map<const void*, Node*> items_;
    std::vector<std::unique_ptr<VlistHandle>> handles_;  // kept after a free
};

// One store for the process, made before main: list routines run once per
// element of a matrix, so no first-use guard is checked on every call.
Store g_store;
inline Store& store() { return g_store; }

#define SL_LOCK std::lock_guard<StoreLock> lock_(store().mu)
#define SL_ENTER(name)                                                   \
    Host& h = host();                                                    \
    h.note_call(sig::name##_v, sig::name##_s);                           \
    if (auto forced_ = h.forced(sig::name##_v, sig::name##_s)) return *forced_; \
    SL_LOCK
#define SL_ENTER_NOFORCE(name)                                           \
    host().note_call(sig::name##_v, sig::name##_s);                      \
    SL_LOCK

// Inserting one made item; shared by the routines and the C++ side.
template <class Fill>
i32 insert_node(List* l, i32 position, std::string_view name, bool inject, const Fill& fill, u8 type) {
    long p = Store::place_of(l, position);
    if (p < 0) return SL_BADARG;
    Node* n = store().make_node(name, type, inject);
    if (!n) return SL_NOMEM;
    fill(n);
    store().place(l, n, (size_t)p);
    return SL_OK;
}

i32 insert_text(List* l, std::string_view text, i32 position, std::string_view name, u8 type,
                bool inject) {
    return insert_node(l, position, name, inject, [&](Node* n) { Store::set_text(n, text, type); },
                       type);
}
i32 insert_number(List* l, double d, i32 position, std::string_view name, bool inject) {
    return insert_node(l, position, name, inject, [&](Node* n) { Store::set_number(n, d); }, 'N');
}
i32 insert_list(List* l, i32 id, i32 position, std::string_view name, u8 type, bool inject) {
    if (!store().by_id(id)) return SL_BADARG;
    return insert_node(l, position, name, inject, [&](Node* n) { Store::set_list(n, id, type); },
                       type);
}

// Named sets: replace the value of the named item in place, or append.
template <class Fill>
i32 set_named(void* handle, const char* name, i32 length, i32 occurrence, const Fill& fill, u8 type) {
    List* l = store().by_handle(handle);
    if (!l) return SL_NOLIST;
    std::string_view nm;
    if (!text_arg(name, length, &nm) || nm.empty() || occurrence < 1) return SL_BADARG;
    if (Node* n = store().find(l, nm, occurrence)) {
        fill(n);
        return SL_OK;
    }
    return insert_node(l, -1, nm, true, fill, type);
}

// Looks up a named item for a read; answers the code.
i32 named(void* handle, const char* name, i32 length, i32 occurrence, Node** out) {
    *out = nullptr;
    List* l = store().by_handle(handle);
    if (!l) return SL_NOLIST;
    std::string_view nm;
    if (!text_arg(name, length, &nm) || occurrence < 1) return SL_BADARG;
    *out = store().find(l, nm, occurrence);
    return *out ? SL_OK : SL_NOITEM;
}

void put_text(void* out, const char* text, i32 length) {
    if (!out) return;
    VlistText t{text, (i16)length, 0};
    std::memcpy(out, &t, sizeof t);
}

// --- the routines ---------------------------------------------------------

i32 sim_slnewl(void** handle_out, void* context, i32 code) {
    SL_ENTER(slnewl);
    if (handle_out) *handle_out = nullptr;
    List* l = store().make(code, true);
    if (!l) return 0;
    if (handle_out) *handle_out = l->handle;
    return l->id;
}

void* sim_vlistp(i32 id, void* context) {
    SL_ENTER_NOFORCE(vlistp);
    List* l = store().by_id(id);
    return l ? l->handle : nullptr;
}

i32 sim_slfree(i32 id, i32 sublists, void* context) {
    SL_ENTER(slfree);
    if (!store().by_id(id)) return SL_NOLIST;
    store().free_lists({id}, sublists == 1);
    return SL_OK;
}

i32 sim_slclear(void* handle, i32 mode, void* context) {
    SL_ENTER(slclear);
    List* l = store().by_handle(handle);
    if (!l) return SL_NOLIST;
    std::vector<i32> subs;
    bool deep = (mode & kSlClearSublists) != 0;
    while (!l->items.empty()) store().remove(l, l->items.size() - 1, deep ? &subs : nullptr);
    if (deep) store().free_lists(subs, true, l->id);
    return SL_OK;
}

// Copies the items of `from` onto the end of `to`; with sublists each
// sublist ('L') is copied too, once per list (so shared and cyclic
// structure is kept); object items ('O') keep their id.  A copy of a
// sublist is placed in `to` before it is filled, so that when the copy
// fails part way every list it made hangs below `to` and goes with it.
i32 copy_items(List* from, List* to, bool deep, std::map<i32, i32>& made) {
    std::vector<Node*> snapshot = from->items;  // `to` may be `from`
    for (Node* src : snapshot) {
        std::string_view name = src->named ? std::string_view(src->name) : std::string_view();
        u8 t = src->rec.type;
        i32 rc;
        if (t == 'L' && deep) {
            i32 old = src->rec.value.list;
            auto it = made.find(old);
            if (it != made.end()) {
                rc = insert_list(to, it->second, -1, name, 'L', true);
            } else {
                List* sub = store().by_id(old);
                if (!sub) return SL_NOITEM;
                List* nl = store().make(sub->handle->code, true);
                if (!nl) return SL_NOMEM;
                const i32 copy = nl->id;
                if ((rc = insert_list(to, copy, -1, name, 'L', true)) != 0) {
                    store().free_lists({copy}, false);
                    return rc;
                }
                made[old] = copy;
                rc = copy_items(sub, nl, true, made);
            }
        } else {
            rc = insert_node(to, -1, name, true, [&](Node* n) {
                n->rec.value = src->rec.value;
                n->var = src->var;
                if (t == '#') n->rec.value.var = &n->var;
                if (is_text(t)) Store::set_text(n, src->text, t);
            }, t);
        }
        if (rc) return rc;
    }
    return SL_OK;
}

i32 sim_slcopy(void* from, void* to, i32 sublists, void* context) {
    SL_ENTER(slcopy);
    List* f = store().by_handle(from);
    List* t = store().by_handle(to);
    if (!f || !t) return SL_NOLIST;
    std::map<i32, i32> made;
    return copy_items(f, t, sublists == 1, made);
}

i32 sim_slgnc(void* handle, const char* name, i32 length, i32 occurrence, i32 mode,
              void* text_out, const char* deflt, i32 deflt_length) {
    SL_ENTER(slgnc);
    Node* n;
    i32 rc = named(handle, name, length, occurrence, &n);
    if (!rc && !is_text(n->rec.type)) rc = SL_WRONGTYPE;
    if (rc) {
        put_text(text_out, deflt, deflt && deflt_length > 0 ? std::min(deflt_length, kSlMaxText) : 0);
        return rc;
    }
    put_text(text_out, n->text.c_str(), (i32)n->text.size());
    return SL_OK;
}

i32 sim_slgnd(void* handle, const char* name, i32 length, i32 occurrence, i32 mode, double* out,
              double deflt) {
    SL_ENTER(slgnd);
    Node* n;
    i32 rc = named(handle, name, length, occurrence, &n);
    if (!rc && !is_numeric(n->rec.type)) rc = SL_WRONGTYPE;
    if (out) *out = rc ? deflt : item_number(n);
    return rc;
}

i32 sim_slgnl(void* handle, const char* name, i32 length, i32 occurrence, i32 mode, i32* id_out,
              i32 deflt) {
    SL_ENTER(slgnl);
    Node* n;
    i32 rc = named(handle, name, length, occurrence, &n);
    if (!rc && !is_list(n->rec.type)) rc = SL_WRONGTYPE;
    if (id_out) *id_out = rc ? deflt : n->rec.value.list;
    return rc;
}

// A numeric item as int16: integers and whole numbers in range only.
bool as_short(const Node* n, i16* out) {
    double d = item_number(n);
    if (!(d >= -32768.0 && d <= 32767.0) || d != std::floor(d)) return false;
    *out = (i16)d;
    return true;
}

i32 sim_slgns(void* handle, const char* name, i32 length, i32 occurrence, i32 mode, i16* out,
              i32 deflt) {
    SL_ENTER(slgns);
    Node* n;
    i32 rc = named(handle, name, length, occurrence, &n);
    i16 v = 0;
    if (!rc && (!is_numeric(n->rec.type) || !as_short(n, &v))) rc = SL_WRONGTYPE;
    if (out) *out = rc ? (i16)deflt : v;
    return rc;
}

i32 sim_slinsc(void* handle, const char* text, i32 text_length, i32 position, const char* name,
               i32 length) {
    SL_ENTER(slinsc);
    List* l = store().by_handle(handle);
    if (!l) return SL_NOLIST;
    std::string_view t, nm;
    if (!text_arg(text, text_length, &t) || !text_arg(name, length, &nm)) return SL_BADARG;
    return insert_text(l, t, position, nm, 'C', true);
}

i32 sim_slinsd(void* handle, double value, i32 position, const char* name, i32 length) {
    SL_ENTER(slinsd);
    List* l = store().by_handle(handle);
    if (!l) return SL_NOLIST;
    std::string_view nm;
    if (!text_arg(name, length, &nm)) return SL_BADARG;
    return insert_number(l, value, position, nm, true);
}

i32 sim_slinsl(void* handle, i32 id, i32 position, const char* name, i32 length) {
    SL_ENTER(slinsl);
    List* l = store().by_handle(handle);
    if (!l) return SL_NOLIST;
    std::string_view nm;
    if (!text_arg(name, length, &nm)) return SL_BADARG;
    return insert_list(l, id, position, nm, 'L', true);
}

i32 sim_slinss(void* handle, i32 value, i32 position, const char* name, i32 length) {
    SL_ENTER(slinss);
    List* l = store().by_handle(handle);
    if (!l) return SL_NOLIST;
    std::string_view nm;
    if (!text_arg(name, length, &nm)) return SL_BADARG;
    return insert_node(l, position, nm, true, [&](Node* n) { n->rec.value.integer = value; }, 'I');
}

i32 sim_slitmc(void* handle, i32 index, void* text_out) {
    SL_ENTER(slitmc);
    List* l = store().by_handle(handle);
    if (!l) return SL_NOLIST;
    Node* n = store().at(l, index);
    if (!n) return SL_NOITEM;
    if (!is_text(n->rec.type)) return SL_WRONGTYPE;
    put_text(text_out, n->text.c_str(), (i32)n->text.size());
    return SL_OK;
}

i32 sim_slitmd(void* handle, i32 index, double* out) {
    SL_ENTER(slitmd);
    List* l = store().by_handle(handle);
    if (!l) return SL_NOLIST;
    Node* n = store().at(l, index);
    if (!n) return SL_NOITEM;
    if (!is_numeric(n->rec.type)) return SL_WRONGTYPE;
    if (out) *out = item_number(n);
    return SL_OK;
}

i32 sim_slitml(void* handle, i32 index, i32* id_out) {
    SL_ENTER(slitml);
    List* l = store().by_handle(handle);
    if (!l) return SL_NOLIST;
    Node* n = store().at(l, index);
    if (!n) return SL_NOITEM;
    if (!is_list(n->rec.type)) return SL_WRONGTYPE;
    if (id_out) *id_out = n->rec.value.list;
    return SL_OK;
}

i32 sim_slsnc(void* handle, const char* text, i32 text_length, const char* name, i32 length,
              i32 occurrence, i32 mode) {
    SL_ENTER(slsnc);
    std::string_view t;
    if (!store().by_handle(handle)) return SL_NOLIST;
    if (!text_arg(text, text_length, &t)) return SL_BADARG;
    std::string copy(t);  // the text may lie in the item being replaced
    return set_named(handle, name, length, occurrence,
                     [&](Node* n) { Store::set_text(n, copy, 'C'); }, 'C');
}

i32 sim_slsnd(void* handle, double value, const char* name, i32 length, i32 occurrence,
              i32 mode) {
    SL_ENTER(slsnd);
    return set_named(handle, name, length, occurrence,
                     [&](Node* n) { Store::set_number(n, value); }, 'N');
}

i32 sim_slsnl(void* handle, i32 id, const char* name, i32 length, i32 occurrence, i32 mode) {
    SL_ENTER(slsnl);
    if (!store().by_handle(handle)) return SL_NOLIST;
    if (!store().by_id(id)) return SL_BADARG;
    return set_named(handle, name, length, occurrence,
                     [&](Node* n) { Store::set_list(n, id, 'L'); }, 'L');
}

i32 sim_slni(void* handle, i32 index, const char** name_out, i32* length_out) {
    SL_ENTER(slni);
    if (name_out) *name_out = nullptr;
    if (length_out) *length_out = 0;
    List* l = store().by_handle(handle);
    if (!l) return SL_NOLIST;
    Node* n = store().at(l, index);
    if (!n) return SL_NOITEM;
    if (name_out) *name_out = n->named ? n->name.c_str() : "";
    if (length_out) *length_out = (i32)n->name.size();
    return SL_OK;
}

i32 sim_sltype(void* handle, i32 index) {
    SL_ENTER_NOFORCE(sltype);
    List* l = store().by_handle(handle);
    if (!l) return 0;
    Node* n = store().at(l, index);
    return n ? n->rec.type : 0;
}

std::string_view strip_right(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

i32 sim_slsrchc(void* handle, const char* text, i32 length, i32 start) {
    SL_ENTER_NOFORCE(slsrchc);
    List* l = store().by_handle(handle);
    std::string_view t;
    if (!l || !text_arg(text, length, &t)) return 0;
    t = strip_right(t);
    for (size_t i = start > 1 ? (size_t)start - 1 : 0; i < l->items.size(); ++i) {
        Node* n = l->items[i];
        if (is_text(n->rec.type) && strip_right(n->text) == t) return (i32)i + 1;
    }
    return 0;
}

u64 sim_slstrng(const void* item) {
    SL_ENTER_NOFORCE(slstrng);
    Node* n = store().node(item);
    if (!n || !is_text(n->rec.type)) return sl_text_answer(nullptr, 0);
    return sl_text_answer(n->text.c_str(), (i16)n->text.size());
}

double sim_slgetnv(const void* item, i32 flags) {
    SL_ENTER_NOFORCE(slgetnv);
    Node* n = store().node(item);
    if (!n || !is_numeric(n->rec.type)) return host().missing();
    return item_number(n);
}

// --- dumps ----------------------------------------------------------------

void dump_list(List* l, int depth, std::set<i32>& seen, std::vector<std::string>& out) {
    std::string pad((size_t)depth * 2, ' ');
    for (Node* n : l->items) {
        std::string line = pad + "[" + std::to_string(n->pos + 1) + "] ";
        line += n->named ? n->name : "(unnamed)";
        line += " ";
        line += (char)n->rec.type;
        line += " ";
        u8 t = n->rec.type;
        if (is_text(t)) {
            line += "'" + n->text + "'";
        } else if (is_numeric(t)) {
            line += format("%.17g", item_number(n));
        } else if (is_list(t)) {
            i32 sub = n->rec.value.list;
            line += "list " + std::to_string(sub);
            List* sl = store().by_id(sub);
            if (!sl) line += " (freed)";
            else if (seen.count(sub)) line += " (shown above)";
            out.push_back(line);
            if (sl && seen.insert(sub).second) dump_list(sl, depth + 1, seen, out);
            continue;
        }
        out.push_back(line);
    }
}

std::vector<std::string> dump_lines(List* l) {
    std::vector<std::string> out;
    out.push_back("list " + std::to_string(l->id) + ", " + std::to_string(l->items.size()) +
                  " items");
    std::set<i32> seen{l->id};
    dump_list(l, 1, seen, out);
    return out;
}

i32 sim_slput(void* handle, const char* title, i32 title_length, i32 mode) {
    SL_ENTER(slput);
    List* l = store().by_handle(handle);
    if (!l) return SL_NOLIST;
    std::string_view t;
    if (!text_arg(title, title_length, &t)) t = {};
    auto lines = dump_lines(l);
    lines[0] = std::string(t) + lines[0];
    for (auto& s : lines) h.add_log(s, false);
    return SL_OK;
}

ListItem view(const Node* n) {
    ListItem it;
    it.type = (char)n->rec.type;
    if (n->named) it.name = n->name;
    if (is_numeric(n->rec.type)) it.number = item_number(n);
    if (is_text(n->rec.type)) it.text = n->text;
    if (is_list(n->rec.type)) it.list = n->rec.value.list;
    return it;
}

i32 add(i32 id, std::string_view name, i32 position, u8 type,
        const std::function<void(Node*)>& fill) {
    SL_LOCK;
    List* l = store().by_id(id);
    if (!l) return SL_NOLIST;
    if (name.size() > (size_t)kSlMaxText) return SL_BADARG;
    return insert_node(l, position, name, false, fill, type);
}

}  // namespace

// --- the C++ side ---------------------------------------------------------

i32 list_new(i32 code) {
    SL_LOCK;
    List* l = store().make(code, false);
    return l ? l->id : 0;
}

VlistHandle* list_handle(i32 id) {
    SL_LOCK;
    List* l = store().by_id(id);
    return l ? l->handle : nullptr;
}

bool list_exists(i32 id) { return list_handle(id) != nullptr; }

bool list_free(i32 id, bool sublists) {
    SL_LOCK;
    if (!store().by_id(id)) return false;
    store().free_lists({id}, sublists);
    return true;
}

i32 list_add_number(i32 id, std::string_view name, double value, i32 position) {
    return add(id, name, position, 'N', [&](Node* n) { Store::set_number(n, value); });
}

i32 list_add_text(i32 id, std::string_view name, std::string_view text, char type, i32 position) {
    if (!is_text((u8)type) || text.size() > (size_t)kSlMaxText) return SL_BADARG;
    return add(id, name, position, (u8)type, [&](Node* n) { Store::set_text(n, text, (u8)type); });
}

i32 list_add_list(i32 id, std::string_view name, i32 sublist, char type, i32 position) {
    if (!is_list((u8)type)) return SL_BADARG;
    SL_LOCK;
    if (!store().by_id(sublist)) return SL_BADARG;
    return add(id, name, position, (u8)type, [&](Node* n) { Store::set_list(n, sublist, (u8)type); });
}

i32 list_add_integer(i32 id, std::string_view name, i32 value, i32 position) {
    return add(id, name, position, 'I', [&](Node* n) { n->rec.value.integer = value; });
}

i32 list_add_short(i32 id, std::string_view name, i16 value, i32 position) {
    return add(id, name, position, 'S', [&](Node* n) { n->rec.value.shortint = value; });
}

i32 list_add_byte(i32 id, std::string_view name, u8 value, i32 position) {
    return add(id, name, position, 'B', [&](Node* n) { n->rec.value.byte = value; });
}

i32 list_add_variable(i32 id, std::string_view name, double value, i32 position) {
    return add(id, name, position, '#', [&](Node* n) {
        n->var = value;
        n->rec.value.var = &n->var;
    });
}

i32 list_set_number(i32 id, std::string_view name, double value) {
    SL_LOCK;
    List* l = store().by_id(id);
    if (!l) return SL_NOLIST;
    if (Node* n = store().find(l, name, 1)) {
        Store::set_number(n, value);
        return SL_OK;
    }
    return insert_number(l, value, -1, name, false);
}

i32 list_set_text(i32 id, std::string_view name, std::string_view text) {
    SL_LOCK;
    List* l = store().by_id(id);
    if (!l) return SL_NOLIST;
    if (text.size() > (size_t)kSlMaxText) return SL_BADARG;
    if (Node* n = store().find(l, name, 1)) {
        std::string copy(text);
        Store::set_text(n, copy, 'C');
        return SL_OK;
    }
    return insert_text(l, text, -1, name, 'C', false);
}

i32 list_clear(i32 id, bool sublists) {
    SL_LOCK;
    List* l = store().by_id(id);
    if (!l) return SL_NOLIST;
    std::vector<i32> subs;
    while (!l->items.empty()) store().remove(l, l->items.size() - 1, sublists ? &subs : nullptr);
    if (sublists) store().free_lists(subs, true, l->id);
    return SL_OK;
}

i32 list_copy(i32 from, i32 to) {
    SL_LOCK;
    List* f = store().by_id(from);
    List* t = store().by_id(to);
    if (!f || !t) return SL_NOLIST;
    std::map<i32, i32> made;
    return copy_items(f, t, true, made);
}

i32 list_size(i32 id) {
    SL_LOCK;
    List* l = store().by_id(id);
    return l ? (i32)l->items.size() : -1;
}

std::vector<ListItem> list_items(i32 id) {
    SL_LOCK;
    std::vector<ListItem> out;
    if (List* l = store().by_id(id))
        for (Node* n : l->items) out.push_back(view(n));
    return out;
}

std::optional<ListItem> list_item(i32 id, i32 index) {
    SL_LOCK;
    List* l = store().by_id(id);
    Node* n = l ? store().at(l, index) : nullptr;
    if (!n) return std::nullopt;
    return view(n);
}

std::optional<ListItem> list_find(i32 id, std::string_view name) {
    SL_LOCK;
    List* l = store().by_id(id);
    Node* n = l ? store().find(l, name, 1) : nullptr;
    if (!n) return std::nullopt;
    return view(n);
}

std::string list_dump(i32 id) {
    SL_LOCK;
    List* l = store().by_id(id);
    if (!l) return "no list " + std::to_string(id) + "\n";
    std::string s;
    for (auto& line : dump_lines(l)) s += line + "\n";
    return s;
}

size_t open_lists() {
    SL_LOCK;
    return store().count();
}

std::vector<i32> open_list_ids() {
    SL_LOCK;
    return store().ids();
}

std::vector<std::string> list_problems() {
    SL_LOCK;
    std::vector<std::string> out;
    for (i32 id : store().ids())
        out.push_back("list still open: id " + std::to_string(id) + " (" +
                      std::to_string(store().by_id(id)->items.size()) + " items)");
    return out;
}

// A new host starts with no lists.
void bind_list_routines(Host& h) {
    {
        SL_LOCK;
        store().clear();
    }
    KORSIM_BIND(h, slclear, &sim_slclear);
    KORSIM_BIND(h, slcopy, &sim_slcopy);
    KORSIM_BIND(h, slgnc, &sim_slgnc);
    KORSIM_BIND(h, slgnd, &sim_slgnd);
    KORSIM_BIND(h, slgnl, &sim_slgnl);
    KORSIM_BIND(h, slgns, &sim_slgns);
    KORSIM_BIND(h, slinsc, &sim_slinsc);
    KORSIM_BIND(h, slinsd, &sim_slinsd);
    KORSIM_BIND(h, slinsl, &sim_slinsl);
    KORSIM_BIND(h, slinss, &sim_slinss);
    KORSIM_BIND(h, slitmc, &sim_slitmc);
    KORSIM_BIND(h, slitmd, &sim_slitmd);
    KORSIM_BIND(h, slitml, &sim_slitml);
    KORSIM_BIND(h, slnewl, &sim_slnewl);
    KORSIM_BIND(h, slfree, &sim_slfree);
    KORSIM_BIND(h, vlistp, &sim_vlistp);
    KORSIM_BIND(h, slput, &sim_slput);
    KORSIM_BIND(h, slsnc, &sim_slsnc);
    KORSIM_BIND(h, slsnd, &sim_slsnd);
    KORSIM_BIND(h, slsnl, &sim_slsnl);
    KORSIM_BIND(h, slni, &sim_slni);
    KORSIM_BIND(h, sltype, &sim_sltype);
    KORSIM_BIND(h, slsrchc, &sim_slsrchc);
    KORSIM_BIND(h, slstrng, &sim_slstrng);
    KORSIM_BIND(h, slgetnv, &sim_slgetnv);
}

}  // namespace korsim
