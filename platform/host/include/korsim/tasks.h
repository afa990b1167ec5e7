// The stand-in host's tasks, task locks, events, wait objects, task slots,
// recovery frames, task-exit hooks and named anchors.
//
// Host tasks are OS threads with a baton: the gcb has one current-task
// cell, so only the task holding the baton runs.  The baton passes only
// inside blocking host calls (a lock wait in vtsgt, wtgwait, yield_task,
// join_task) and when a task ends, always to the longest-waiting ready
// task, so interleavings are deterministic.  The test's own thread is the
// main task.  A task that waits for something only a thread outside the
// tasks can give (a service worker posting a wait object) lets the baton
// lie until that post arrives.
//
// Routines served: vector 0 wradle 132, vtsgtfr 148, wtforev 149, wtgclr
// 164, wtgwait 171, vtsfr 195, vtsgt 196, wtsini 199, wtidtgt 349, wtidtst
// 350; vector 1 vtrcset 22; vector 30 xytexit 120, xytngp 167;
// kernel +0x34 qj_create_wait.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kor/abi.h"
#include "kor/dtden.h"
#include "kor/gcb.h"
#include "kor/obx.h"

namespace korsim {

struct SimTask;

// --- tasks ------------------------------------------------------------------

// Starts a host task running fn; it first runs when the running task
// blocks, yields or joins.
SimTask* spawn_task(const std::string& name, std::function<void()> fn);
// Hands the baton to the next ready task (tasks whose wait is over first);
// returns at once when no other task is ready.
void yield_task();
// The running task waits until t has ended.
void join_task(SimTask* t);
bool task_done(SimTask* t);
SimTask* current_task();
SimTask* main_task();
u32 task_word(SimTask* t);          // the word the current-task cell holds for t
HostTask* task_record(SimTask* t);
std::string task_name(SimTask* t);
// Joins every task, then runs the main task's exit hooks (a test's end).
void end_tasks();

// Called on the waiting task at each wtgwait before it blocks (nested work
// the host dispatches to a task that waits); null: none.
void set_wait_hook(std::function<void()> fn);

// Task slots (wtidtgt / wtidtst) and recovery frames of a task.
void* task_slot(SimTask* t, int slot);
void set_task_slot(SimTask* t, int slot, void* value);
void* recovery_frame(SimTask* t);
long recovery_frame_sets();
// Exit hooks registered by a task and not yet run.
size_t exit_hooks(SimTask* t);

// --- named anchors (xytngp) ----------------------------------------------------

// The process name table (gcb +0x60 -> +0x14), and a task's (task_env
// +0x0C).  An anchor is a word the host keeps; xytngp answers its address.
KorNameTable* process_names();
void* task_names(SimTask* t);
u32* set_anchor(void* table, int type, const std::string& name, u32 value);
void remove_anchor(void* table, int type, const std::string& name);

// --- locks -----------------------------------------------------------------------

// Lock-wait records made by vtsgtfr (or by vtsgt itself), and how many lie
// on the gcb free list now.
long lockwait_records_made();
size_t lockwait_free_count();
// Tasks now waiting in vtsgt.
size_t lock_waiters();
// Makes a component reference's call lock as the host does.
void init_call_lock(ObxCallLock* lock);
// Task locks initialised by wtsini.
long task_locks_initialised();

// --- events and wait objects -----------------------------------------------------------

struct WaitRecord {
    u32 area_word10 = 0;   // the waited area's word +0x10 when the wait began
    std::string task;
    i32 answer = 0;
};
std::vector<WaitRecord> waits();
// Wait objects made by qj_create_wait and not destroyed.
struct WaitObjectInfo {
    QJWait* wait;
    std::string name;
    void* event_block;
    long posts;
};
std::vector<WaitObjectInfo> live_wait_objects();
long wait_objects_made();
// Posts a wait object from any thread (what a service does when a request
// is done).
void post_wait(QJWait* w);
// Destroys wait objects a test deliberately left behind.
void destroy_wait_object(QJWait* w);

// Return codes reported with wradle.
std::vector<u32> reported_codes();

// --- installation (routines.cpp, host.cpp) --------------------------------------------------

std::vector<std::string> task_problems();

}  // namespace korsim
