/*
 * Passes a table of pointers and a new block of one 4-byte word per slot to the host, then records
 * the count and block for the caller.
 */
#include "kor/routines_entry.h"

#include "kor/frame.h"
#include "kor/host.h"

// Answers 0 also when flag is 0 or io is null. An answer of 1 with refusal 0 means the block could
// not be allocated.
u32 kor_routine_entry(u32 flag, void** io, void* const* table, i32 count, i32* refusal) {
    if (refusal) *refusal = 0;
    if (flag == 0 || io == nullptr) return 0;
    Gcb* g = v_global_gcb_anchor;
    void* block = vmalloc_handler(g->memory, 4u * (u32)count, VM_F2004);
    if (!block) return 1;
    HostTask* task = gcb_current_task(g);
    i32 rc = host::virv2g((void*)table, block, count, task ? task->task_env : nullptr,
                          v_global_pidb_anchor);
    i32* status = (i32*)io[1];
    if (rc != 0) {
        if (status) *status = rc;
        if (refusal) *refusal = rc;
        // The host did not take the block: give it back.
        vmfree_handler(g->memory, block, 0, VM_FREE_UNSIZED);
        return 1;
    }
    if (status) *status = 0;
    u32* rec = (u32*)io[0];
    if (rec) {
        rec[0] = (u32)count;
        rec[1] = (u32)(uintptr_t)block;
    }
    return 0;
}
