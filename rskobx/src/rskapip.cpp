// The translation handle, one call's set-up and clean-up, and the hand-over
// of the calling task's "__DPD_ROOT" nodes.
#include "kor/dtden.h"
#include "kor/frame.h"
#include "kor/host.h"
#include "kor/obx.h"
#include "kor/rskobx.h"

namespace {

const char kNoHandle[] = "%1zUnable to create control structure for OBX.";

// The host's name-table type of "__DPD_ROOT".
constexpr i32 kDpdType = 2;

// The head word of the calling task's "__DPD_ROOT" list, or null.
DpdNode** dpd_root(u32 task) {
    Gcb* g = v_global_gcb_anchor;
    HostTask* t = g ? kor_task_block(g, task) : nullptr;
    u32* env = t ? (u32*)t->task_env : nullptr;
    void* names = env ? (void*)(uintptr_t)env[3] : nullptr;
    if (!names) return nullptr;
    void* root = nullptr;
    if (host::xytngp(names, kDpdType, "__DPD_ROOT", 10, &root, 0) != 0) return nullptr;
    return (DpdNode**)root;
}

// Notes a node the running call took over; false when there is no room and
// none can be had.
bool note_taken(RskObxHandle* h, DpdNode* n) {
    if (h->taken_count >= h->taken_capacity) {
        QJPool* p = h->context ? h->context->pool : nullptr;
        i32 cap = h->taken_capacity * 2;
        if (!p || cap <= h->taken_capacity || (u32)cap > 0x3FFFFFFFu) return false;
        auto** grown = (DpdNode**)p->alloc(p, (u32)cap * (u32)sizeof(DpdNode*), 0);
        if (!grown) return false;
        for (i32 i = 0; i < h->taken_count; ++i) grown[i] = h->taken[i];
        if (h->taken != h->taken_inline) p->free(p, h->taken);
        h->taken = grown;
        h->taken_capacity = cap;
    }
    h->taken[h->taken_count++] = n;
    return true;
}

bool was_taken(const RskObxHandle* h, const DpdNode* n) {
    for (i32 i = 0; i < h->taken_count; ++i)
        if (h->taken[i] == n) return true;
    return false;
}

}  // namespace

extern "C" {

RskObxHandle* getRskObxHandle(RiskComponentContext* ctx) {
    if (!ctx) return nullptr;
    if (ctx->obx) return ctx->obx;
    QJPool* p = ctx->pool;
    auto* h = p ? (RskObxHandle*)p->alloc(p, sizeof(RskObxHandle), POOL_ZERO) : nullptr;
    ctx->obx = h;
    if (!h) {
        host::xpslog(kNoHandle);
        return nullptr;
    }
    h->apiHandle = ctx->api;
    h->context = ctx;
    h->taken = h->taken_inline;
    h->taken_capacity = RSKOBX_TAKEN_INLINE;
    h->poolManager = qjpmgr_default();
    // Without its lock the handle cannot keep calls on the context apart.
    if (!h->poolManager || host::wtsini(h->lock) != 0) {
        if (h->poolManager) qjpmgr_free(h->poolManager);
        host::xpslog(kNoHandle);
        ctx->obx = nullptr;
        p->free(p, h);
        return nullptr;
    }
    return h;
}

i32 rskobx_lock(RskObxHandle* h) {
    if (!h) return 1;
    i32 rc = host::vtsgt(h->lock, 3);
    if (rc == 0) return 0;
    // The calling task holds it already: a call inside a call on the same
    // context would share its pool manager and owner words.
    if ((u32)rc == OBX_LOCK_AGAIN) host::vtsfr(h->lock);
    return 1;
}

void rskobx_unlock(RskObxHandle* h) {
    if (h) host::vtsfr(h->lock);
}

i32 setupRskOBX(RskObxHandle* h, RskObxHandle* copy) {
    if (!h || !copy) return 3;
    i32 failures = setfmcomp_tmp(h->context);
    copy->apiHandle = h->apiHandle;
    copy->poolManager = h->poolManager;
    copy->context = h->context;
    copy->callPool = (QJPool*)qjpmgr_check_out(h->poolManager, E_QJPOOL);
    if (!copy->callPool) ++failures;
    copy->callBuffer = (sbuff*)qjpmgr_check_out(h->poolManager, E_SBUFF);
    if (!copy->callBuffer) ++failures;
    return failures;
}

i32 unsetupRskOBX(RskObxHandle* h, RskObxHandle* copy) {
    if (!h || !copy) return 1;
    i32 r = unsetfmcomp_tmp(h->context);
    qjpmgr_check_in(h->poolManager, copy->callPool);
    copy->callPool = nullptr;
    qjpmgr_check_in(h->poolManager, copy->callBuffer);
    copy->callBuffer = nullptr;
    return r;
}

// The context's owner word is read once: every node that carries it moves
// to the calling task, and the owner from before is saved once.  With the
// context's handle the moved nodes are recorded, so the give-back returns
// exactly those and leaves any node the calling task held already alone.
i32 setfmcomp_tmp(RiskComponentContext* ctx) {
    if (!ctx) return 1;
    u32 v = kor_task_word(v_global_gcb_anchor);
    DpdNode** root = dpd_root(v);
    if (!root || !*root) return 1;
    RskObxHandle* rec = ctx->obx;
    if (rec) rec->taken_count = 0;
    u32 original = ctx->owner;
    i32 moved = 0;
    bool complete = true;
    for (DpdNode* n = *root; n; n = n->next) {
        if (n->owner != original) continue;
        if (rec && !note_taken(rec, n)) {
            complete = false;  // the rest stay with the context
            break;
        }
        n->owner = v;
        ++moved;
    }
    if (moved > 0) {
        ctx->saved_owner = original;
        ctx->owner = v;
    }
    return moved > 0 && complete ? 0 : 1;
}

i32 unsetfmcomp_tmp(RiskComponentContext* ctx) {
    if (!ctx) return 1;
    u32 v = kor_task_word(v_global_gcb_anchor);
    RskObxHandle* rec = ctx->obx;
    DpdNode** root = dpd_root(v);
    i32 returned = 0;
    if (root) {
        for (DpdNode* n = *root; n; n = n->next) {
            bool ours = rec ? was_taken(rec, n) : n->owner == ctx->owner;
            if (!ours || n->owner != v) continue;
            n->owner = ctx->saved_owner;
            ++returned;
        }
    }
    bool handed = rec ? rec->taken_count > 0 : returned > 0;
    if (rec) rec->taken_count = 0;
    if (!handed) return 1;
    // The context's owner goes back even when a node left the list meanwhile.
    ctx->owner = ctx->saved_owner;
    ctx->saved_owner = v;
    return returned > 0 ? 0 : 1;
}

}  // extern "C"
