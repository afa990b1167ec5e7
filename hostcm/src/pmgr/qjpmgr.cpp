// The pool manager.
//
// Buffers lent by one manager share one host pool "CMPSBUFF", and so do its
// blocks ("CMPMBLOCK") when their configuration names no pool.  The manager
// makes such a shared pool itself and keeps it until the manager is given
// back, so destroying one object (a trim) never takes the memory of another
// object, lent or idle, away.  An object that cannot be recorded is
// destroyed at once rather than handed out untracked.
#include "kor/qjpmgr.h"

#include <string.h>

#include "kor/frame.h"

namespace {

QJPool* new_pool(const char* name, const QJPoolAttr* attr) {
    QJHandle* k = Exported_QJHandle;
    if (!k || !k->pool_create) return nullptr;
    QJPoolAttr a = attr ? *attr : QJPoolAttr{0, 0, 0};
    return k->pool_create(k, &a, 0, name);
}

void destroy_object(i32 kind, void* obj) {
    switch (kind) {
        case E_QJPOOL: ((QJPool*)obj)->destroy((QJPool*)obj); break;
        case E_MBLOCK: mblock_destroy((mblock*)obj); break;
        case E_SBUFF: sbuff_destroy((sbuff*)obj); break;
        default: break;
    }
}

void reset_object(i32 kind, void* obj) {
    switch (kind) {
        case E_QJPOOL: ((QJPool*)obj)->reset((QJPool*)obj); break;
        case E_MBLOCK: mblock_reset((mblock*)obj); break;
        case E_SBUFF: sbuff_reset((sbuff*)obj); break;
        default: break;
    }
}

bool lendable(i32 kind) { return kind == E_QJPOOL || kind == E_MBLOCK || kind == E_SBUFF; }

entry* find_object(entrylist* l, void* obj) {
    for (i32 i = 0; i < l_get_size(l); ++i) {
        entry* e = l_get_entry_by_index(l, i);
        if (e && e->value.ptr == obj) return e;
    }
    return nullptr;
}

// The shared pool a creation record names: the manager's own one, made
// when the record names none, so that no lent object owns it.
QJPool* shared_pool(QJPool** named, QJPool** kept, const char* name) {
    if (!*named) {
        if (!*kept) {
            QJPoolAttr a = {POOL_ZERO, 0, 0};
            *kept = new_pool(name, &a);
            if (!*kept) return nullptr;
        }
        *named = *kept;
    }
    return *named;
}

// Gives back a shared pool the manager made, once nothing uses it; the
// record that named it names no pool again.
void release_shared_pool(QJPool** named, QJPool** kept) {
    if (!*kept) return;
    if (named && *named == *kept) *named = nullptr;
    (*kept)->destroy(*kept);
    *kept = nullptr;
}

void* make_object(qjpmgr* m, i32 kind) {
    QJPool* p = m->pool;
    switch (kind) {
        case E_QJPOOL:
            if (!m->pool_attributes) {
                m->pool_attributes = (QJPoolAttr*)p->alloc(p, sizeof(QJPoolAttr), POOL_ZERO);
                if (!m->pool_attributes) return nullptr;
            }
            return new_pool("RSKQJPOOLMGR", m->pool_attributes);
        case E_MBLOCK:
            if (!m->block_config) {
                m->block_config = (mblock_config*)p->alloc(p, sizeof(mblock_config), POOL_ZERO);
                if (!m->block_config) return nullptr;
                m->block_config->pool = p;
            }
            if (!shared_pool(&m->block_config->pool, &m->block_pool, "CMPMBLOCK")) return nullptr;
            return mblock_init(m->block_config);
        case E_SBUFF:
            if (!m->buffer_config) {
                m->buffer_config = (sbuff_config*)p->alloc(p, sizeof(sbuff_config), POOL_ZERO);
                if (!m->buffer_config) return nullptr;
            }
            if (!shared_pool(&m->buffer_config->pool, &m->buffer_pool, "CMPSBUFF")) return nullptr;
            return sbuff_init(m->buffer_config);
        default:
            return nullptr;
    }
}

qjpmgr* make_manager(QJPool* pool, QJPoolAttr* pa, sbuff_config* bc, mblock_config* mc) {
    auto* m = (qjpmgr*)pool->alloc(pool, sizeof(qjpmgr), POOL_ZERO);
    if (!m) return nullptr;
    m->pool = pool;
    m->pool_attributes = pa;
    m->buffer_config = bc;
    m->block_config = mc;
    m->checked_in = l_create(pool, 5);
    m->checked_out = m->checked_in ? l_create(pool, 5) : nullptr;
    m->returned = m->checked_out ? l_create(pool, 5) : nullptr;
    if (!m->returned) {
        pool->free(pool, m);
        return nullptr;
    }
    return m;
}

}  // namespace

extern "C" {

qjpmgr* qjpmgr_default(void) {
    QJPoolAttr a = {POOL_ZERO, 0, 0};
    QJPool* pool = new_pool("RSKQJPOOLMGR", &a);
    if (!pool) return nullptr;
    qjpmgr* m = make_manager(pool, nullptr, nullptr, nullptr);
    if (!m) {
        pool->destroy(pool);
        return nullptr;
    }
    m->owns_pool = 1;
    return m;
}

qjpmgr* qjpmgr_create(QJPool* pool, QJPoolAttr* pa, sbuff_config* bc, mblock_config* mc) {
    return pool ? make_manager(pool, pa, bc, mc) : nullptr;
}

void garbage_collect(qjpmgr* m) {
    if (!m) return;
    for (i32 i = l_get_size(m->returned) - 1; i >= 0; --i) {
        entry* e = l_get_entry_by_index(m->returned, i);
        if (!e) continue;
        l_remove_entry(m->returned, e);
        e->index = -1;
        if (!l_add_entry(m->checked_in, e)) {
            // No room to keep it idle: it cannot be lent again, so it goes.
            destroy_object(e->datatype, e->value.ptr);
        }
    }
}

void* qjpmgr_check_out(qjpmgr* m, i32 kind) {
    if (!m) return nullptr;
    garbage_collect(m);
    if (!lendable(kind)) return nullptr;
    for (i32 i = 0; i < l_get_size(m->checked_in); ++i) {
        entry* e = l_get_entry_by_index(m->checked_in, i);
        if (!e || e->datatype != kind) continue;
        l_remove_entry(m->checked_in, e);
        e->index = -1;
        if (!l_add_entry(m->checked_out, e)) {
            destroy_object(kind, e->value.ptr);
            return nullptr;
        }
        reset_object(kind, e->value.ptr);
        return e->value.ptr;
    }
    void* obj = make_object(m, kind);
    if (!obj) return nullptr;
    entry* e = e_create(m->pool, nullptr, -1, obj, kind);
    if (!e || !l_add_entry(m->checked_out, e)) {
        destroy_object(kind, obj);
        return nullptr;
    }
    return obj;
}

void qjpmgr_check_in(qjpmgr* m, void* obj) {
    if (!m || !obj) return;
    entry* e = find_object(m->checked_out, obj);
    if (!e) return;
    l_remove_entry(m->checked_out, e);
    e->index = -1;
    if (!l_add_entry(m->returned, e)) destroy_object(e->datatype, obj);
}

i32 qjpmgr_is_checked_out(qjpmgr* m, void* obj) {
    if (!m) return 0;
    garbage_collect(m);
    return find_object(m->checked_out, obj) ? 1 : 0;
}

i32 qjpmgr_size(qjpmgr* m, i32 kind) {
    if (!m) return 0;
    garbage_collect(m);
    i32 n = 0;
    entrylist* lists[] = {m->checked_in, m->checked_out};
    for (entrylist* l : lists)
        for (i32 i = 0; i < l_get_size(l); ++i) {
            entry* e = l_get_entry_by_index(l, i);
            if (e && e->datatype == kind) ++n;
        }
    return n;
}

void qjpmgr_trim_to_size(qjpmgr* m) {
    if (!m) return;
    garbage_collect(m);
    for (i32 i = l_get_size(m->checked_in) - 1; i >= 0; --i) {
        entry* e = l_get_entry_by_index(m->checked_in, i);
        if (!e) continue;
        l_remove_entry(m->checked_in, e);
        destroy_object(e->datatype, e->value.ptr);
    }
}

entrylist* qjpmgr_free(qjpmgr* m) {
    if (!m) return nullptr;
    qjpmgr_trim_to_size(m);
    if (l_get_size(m->checked_out) > 0) return m->checked_out;
    // Every object is gone: the shared pools can go too.
    release_shared_pool(m->buffer_config ? &m->buffer_config->pool : nullptr, &m->buffer_pool);
    release_shared_pool(m->block_config ? &m->block_config->pool : nullptr, &m->block_pool);
    QJPool* p = m->pool;
    if (m->owns_pool) {
        p->destroy(p);
    } else {
        p->free(p, m);
    }
    return nullptr;
}

}  // extern "C"
