// The entry/exit request runner (see kor/dtden.h).
#include "kor/dtden.h"

#include <string.h>

#include "kor/frame.h"
#include "kor/host.h"
#include "kor/qjl.h"
#include "kor/qjxml.h"

namespace {

const char kWaitName[] = "OBXENCall";
// Holds one u32 per character; dtdENInit passes length 7, which leaves out the closing zero.
const u32 kObxenName[] = {'q', 'j', 'o', 'b', 'x', 'e', 'n', 0};

// Null until mcn_main has stored the handle; callers take null as tracing off.
QJTraceBlock* trace_block() {
    return Exported_QJHandle ? (QJTraceBlock*)Exported_QJHandle->trace : nullptr;
}

// The caller's tracing monitor while tracing is on, else 0.
u32 current_monitor() {
    // Mode 3 asks the block's own routine for the monitor, other modes read the host's tracing
    // word. A missing routine or word gives 0, and dtdENCall then leaves rq->monitor as it was.
    QJTraceBlock* tb = trace_block();
    if (!tb || !tb->on) return 0;
    if (tb->mode == 3) return tb->current ? tb->current(tb, 1, 0) : 0;
    u32* w = kor_main_tracing_word(v_global_gcb_anchor);
    return w ? *w : 0;
}

}  // namespace

extern "C" {

// Starts the request through the service, then blocks until its event is signalled. Answers 1 for
// a missing service or request and for a failed host step, 3 when storage runs out, start's own
// non-zero code when it refuses, and otherwise rq->result.
i32 dtdENCall(void* serviceCell, en_request* rq) {
    en_service* svc = serviceCell ? *(en_service**)serviceCell : nullptr;
    if (!svc || !rq) return 1;
    Gcb* g = v_global_gcb_anchor;

    // The tracing monitor travels with the request.
    if (u32 mon = current_monitor()) rq->monitor = mon;

    // The caller's thread identity, when the service carries it.
    if (svc->flags & 1) {
        void* value = nullptr;
        i32 rc = host::wtidtgt(1, &value);
        if (rc != 0) {
            // A code that equals DTDEN_NO_IDENTITY under the mask is no failure: the request goes
            // on and rq->identity is left alone.
            if (((u32)rc & DTDEN_NO_IDENTITY_MASK) != DTDEN_NO_IDENTITY) {
                host::xprrlog(0, (u32)rc);
                qjlStatusToJnl(svc->journal, QJJNL_ERROR, DTDEN_IDENTITY_FAILED);
                return 1;
            }
        } else {
            EnIdentity* id = nullptr;
            // Without an identity maker made is 1, so a service with flag bit 0 set but no maker
            // refuses the request. A failed make may still have filled id, hence the release
            // below.
            i32 made = svc->identity ? svc->identity->make(svc->identity, value, &id, svc->journal) : 1;
            if (made != 0) {
                qjlStatusToJnl(svc->journal, QJJNL_ERROR, DTDEN_IDENTITY_FAILED);
                if (id) id->release(id);
                return 1;
            }
            rq->identity = id;
        }
    }

    // Everything the done label looks at is declared before the first goto, because a jump may not
    // enter the scope of an initialised variable; later locals sit in their own braces for the
    // same reason.
    i32 answer = 0;
    en_call* call = nullptr;
    u32* anchor = nullptr;
    EnCookie* cookie = nullptr;
    void* block = nullptr;
    QJWait* wait = nullptr;
    // Set once the service may still signal the wait object: from then on
    // the wait object, the event block, the call record and the identity
    // stay with the request.
    bool in_flight = false;
    vm_handler* vm = kor_process_memory(g);

    call = (en_call*)svc->alloc(svc, sizeof(en_call));
    if (!call) {
        answer = 3;
        goto done;
    }
    memset(call, 0, sizeof *call);
    // The record points into itself, so it must not be copied or moved.
    call->list = call->area;

    {
        EnExitRecord* rec = kor_task_enexit(g);
        if (!rec || !vm) {
            answer = 1;
            goto done;
        }
        // The word is made on the task's first call and reused by later ones, so the exit hook is
        // registered once per word. It enters rec only after the hook is in place.
        anchor = rec->anchor;
        if (!anchor) {
            anchor = (u32*)vmalloc_handler(vm, 4, VM_ZERO);
            if (!anchor) {
                answer = 3;
                goto done;
            }
            if (host::xytexit(&dtdENCallExit) != 0) {
                // No hook would ever give it back: give it back now.
                vmfree_handler(vm, anchor, 4, VM_FREE_SIZED);
                anchor = nullptr;
                answer = 1;
                goto done;
            }
            rec->anchor = anchor;
        }
    }

    // The task is already waiting for a request: refuse, and leave that
    // request's cookie where it is.
    if (*anchor) {
        anchor = nullptr;
        answer = 1;
        goto done;
    }

    block = vmalloc_handler(vm, 12, VM_ZERO);
    if (!block) {
        answer = 3;
        goto done;
    }
    if (host::wtforev(block, call->area) != 0) {
        answer = 1;
        goto done;
    }
    call->area[4] &= DTDEN_AREA_BITS;

    {
        QJWaitAttr attr = {0, block, {0, 0}};
        wait = qj_create_wait(Exported_QJHandle, &attr, kWaitName);
        if (!wait) {
            answer = 1;
            goto done;
        }
    }

    // On refusal done frees the wait object, the block and the call record, so a service that
    // answers non-zero must not signal them later. A cookie it handed out is still released.
    answer = svc->start(svc, rq, wait, &cookie);
    if (answer != 0) goto done;

    // While the cookie is stored, dtdENCallExit can release it if the task ends, and a second call
    // from this task is refused.
    if (cookie) *anchor = (u32)(uintptr_t)cookie;
    {
        u32 out = 0;
        if (host::wtgwait(&out, 1, 1, call) != 0) {
            in_flight = true;
            answer = 1;
            goto done;
        }
    }
    answer = rq->result != 0 ? rq->result : 0;

done:
    // Still set only when dtdENCallEntry has not taken the identity over, since that clears the
    // field.
    if (!in_flight && rq->identity) {
        rq->identity->release(rq->identity);
        rq->identity = nullptr;
    }
    if (anchor && cookie && *anchor == (u32)(uintptr_t)cookie) *anchor = 0;
    if (cookie) cookie->release(cookie);
    if (!in_flight) {
        // The wait object was created over block, so it goes first.
        if (wait) wait->destroy(wait);
        if (block) vmfree_handler(vm, block, 12, VM_FREE_SIZED);
        if (call) svc->free(svc, call);
    }
    return answer;
}

// Releases a cookie left by an unfinished dtdENCall and frees the word. With rec->anchor null
// again, a second run does nothing and a later dtdENCall registers the hook anew.
void dtdENCallExit(void) {
    Gcb* g = v_global_gcb_anchor;
    EnExitRecord* rec = kor_task_enexit(g);
    if (!rec || !rec->anchor) return;
    u32* anchor = rec->anchor;
    if (*anchor) {
        EnCookie* c = (EnCookie*)(uintptr_t)*anchor;
        *anchor = 0;
        c->release(c);
    }
    vm_handler* vm = kor_process_memory(g);
    if (vm) vmfree_handler(vm, anchor, 4, VM_FREE_SIZED);
    rec->anchor = nullptr;
}

// Moves the monitor and identity that dtdENCall stored in the request to where the running side
// looks for them; dtdENCallReturn ends both.
void dtdENCallEntry(void* serviceCell, en_request* rq) {
    en_service* svc = serviceCell ? *(en_service**)serviceCell : nullptr;
    if (!svc || !rq) return;
    QJTraceBlock* tb = trace_block();
    if (tb && tb->on && rq->monitor) {
        if (tb->mode == 3) {
            if (tb->adopt) tb->adopt(tb, 1, rq->monitor, 0);
        } else if (u32* w = kor_main_tracing_word(v_global_gcb_anchor)) {
            *w = rq->monitor;
        }
    }
    if (svc->flags & 1) {
        host::wtidtst(1, rq->identity);
        // The thread holds the identity now; clearing the field keeps dtdENCall from releasing it
        // as well.
        rq->identity = nullptr;
    }
}

void dtdENCallReturn(void* serviceCell, en_request* rq) {
    en_service* svc = serviceCell ? *(en_service**)serviceCell : nullptr;
    if (!svc || !rq) return;
    QJTraceBlock* tb = trace_block();
    if (tb && tb->on && rq->monitor && tb->end) {
        u32 v = tb->end();
        if (v && tb->report) tb->report(v);
    }
    // Copied before done runs, which may let the waiting caller go on and drop the request; rq is
    // not touched afterwards.
    i32 result = rq->result;
    if (rq->completion) rq->completion->done(rq->completion, 0);
    // Result 2 leaves the identity set on the thread; any other result releases it and clears the
    // slot.
    if (result != 2 && (svc->flags & 1)) {
        void* id = nullptr;
        if (host::wtidtgt(1, &id) == 0 && id) ((EnIdentity*)id)->release((EnIdentity*)id);
        host::wtidtst(1, nullptr);
    }
}

// Also accepts a half-built context from dtdENInit: its storage starts zeroed, so steps not
// reached are null and skipped.
void dtdENTerm(en_context* c) {
    if (!c) return;
    vm_handler* vm = kor_process_memory(v_global_gcb_anchor);
    for (int i = 0; i < 3; ++i) {
        if (c->waits[i]) c->waits[i]->destroy(c->waits[i]);
        if (c->blocks[i] && vm) vmfree_handler(vm, c->blocks[i], 12, VM_FREE_SIZED);
    }
    if (c->event_block && vm) vmfree_handler(vm, c->event_block, 12, VM_FREE_SIZED);
    if (c->extension) c->extension->release(c->extension);
    if (vm) vmfree_handler(vm, c, sizeof *c, VM_FREE_SIZED);
}

// Until the extension is loaded a failure frees just the record; after that each failure goes
// through dtdENTerm.
en_context* dtdENInit(void) {
    Gcb* g = v_global_gcb_anchor;
    vm_handler* vm = kor_process_memory(g);
    QJHandle* k = Exported_QJHandle;
    if (!vm || !k) return nullptr;
    en_context* c = (en_context*)vmalloc_handler(vm, sizeof(en_context), VM_ZERO);
    if (!c) return nullptr;
    qj_load_extension_fn load = (qj_load_extension_fn)k->load_extension;
    c->extension = load ? (QJObxExtension*)load(k, kObxenName, 7, nullptr) : nullptr;
    if (!c->extension) {
        vmfree_handler(vm, c, sizeof *c, VM_FREE_SIZED);
        return nullptr;
    }
    c->event_block = vmalloc_handler(vm, 12, VM_ZERO);
    if (!c->event_block || host::wtgclr(c->area) != 0 || host::wtforev(c->event_block, c->area) != 0) {
        dtdENTerm(c);
        return nullptr;
    }
    c->area[4] &= DTDEN_AREA_BITS;
    for (int i = 0; i < 3; ++i) {
        c->blocks[i] = vmalloc_handler(vm, 12, VM_ZERO);
        if (!c->blocks[i] || host::wtgclr(c->areas[i]) != 0 ||
            host::wtforev(c->blocks[i], c->areas[i]) != 0) {
            dtdENTerm(c);
            return nullptr;
        }
        c->areas[i][4] &= DTDEN_AREA_BITS;
        QJWaitAttr attr = {0, c->blocks[i], {0, 0}};
        c->waits[i] = qj_create_wait(k, &attr, nullptr);
        if (!c->waits[i]) {
            dtdENTerm(c);
            return nullptr;
        }
    }
    i32 encoding = g && g->encoding ? *(i32*)(g->encoding + 0x2C) : 0;
    // The extension is handed the event block and wait objects, but the context still owns them
    // and dtdENTerm gives them back.
    if (c->extension->init(c->extension, encoding, c->event_block, c->waits) != 0) {
        dtdENTerm(c);
        return nullptr;
    }
    return c;
}

}  // extern "C"
