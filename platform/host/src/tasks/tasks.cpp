// The stand-in host's tasks and their routines (see korsim/tasks.h).
#include "korsim/tasks.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "korsim/host.h"

namespace korsim {

// Runs tasks as real threads that take turns: a task's thread goes on only while State::running
// names it, and the baton moves when that task blocks, yields or ends. Blocked tasks carry a
// predicate that is re-tested at each hand-over and after a post, and those whose predicate holds
// join a first-in first-out ready queue. Host locks, event waits, task slots, exit hooks and name
// anchors build on this and share one State and its mutex. install_tasks creates that State;
// end_tasks must join the spawned threads before uninstall_tasks deletes it.
struct SimNameTable {
    KorNameTable api{};  // +0x18: the memory handler (process table)
    std::map<std::pair<int, std::string>, std::unique_ptr<u32>> anchors;
};

// Held by unique_ptr in State::tasks until the host ends, so a SimTask pointer stays valid after
// the task is done. The address of rec, cut to 32 bits, is the word that names the task.
struct SimTask {
    int id = 0;
    std::string name;
    HostTask own{};               // the record of a spawned task
    HostTask* rec = nullptr;      // own, or the host's main task
    EnExitRecord enx{};
    u32 env[16] = {};             // task_env: +0x0C the task's name table
    SimNameTable names;
    enum State { Ready, Running, Blocked, Done } state = Ready;
    // Set only while the task is blocked; it is called with the State mutex held and so must not
    // lock it.
    std::function<bool()> ready;
    std::function<void()> fn;
    std::thread th;
    bool joined = false;
    std::vector<void (*)(void)> exit_hooks;
    void* slots[8] = {};
    void* frame = nullptr;
};

namespace {

constexpr u32 kWaitMagic = 0x57414954u;  // "WAIT"
constexpr u32 kPosted = 0x40000000u;     // event area word 0: posted
constexpr u32 kFreshBits = 0x50000000u;  // set on registration, cleared by the caller

// api comes first because the QJWait pointer given to callers is cast back to SimWait. A destroyed
// object stays in the list, so a late post or second destroy finds the flag and is recorded as a
// fault.
struct SimWait {
    QJWait api;
    std::string name;
    void* block = nullptr;
    bool destroyed = false;
    long posts = 0;
};

struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::unique_ptr<SimTask>> tasks;
    SimTask* main = nullptr;
    SimTask* running = nullptr;
    // Tasks that could run, oldest first; the running task is not in it.
    std::deque<SimTask*> ready;
    std::vector<SimTask*> blocked;
    // Starts at 1 because the main task has id 0.
    int next_id = 1;
    std::function<void()> wait_hook;
    long frame_sets = 0;
    // Process environment.
    KorProcessEnv process{};
    SimNameTable process_names;
    // Locks.
    std::vector<std::unique_ptr<ObxLockWait>> lockwaits;
    // Tasks blocked in vtsgt at this moment, not a running total.
    size_t lock_waiting = 0;
    long task_locks = 0;
    // Events.
    std::map<void*, std::vector<u32*>> registrations;  // event block -> areas
    std::vector<std::unique_ptr<SimWait>> wait_objects;
    std::vector<WaitRecord> waits;
    std::vector<u32> codes;
    std::vector<std::string> faults;
};

State* g = nullptr;

// Nearly all entry points go through here, so a call before install_tasks or after uninstall_tasks
// aborts with a message.
State& st() {
    if (!g) {
        std::fprintf(stderr, "korsim: tasks used with no host running\n");
        std::abort();
    }
    return *g;
}

// Mirrors the baton into the host's current-task cell, if the host has one.
void set_current_cell(SimTask* t) {
    Gcb* gcb = host().gcb();
    if (gcb->current_task) *gcb->current_task = t ? t->rec : nullptr;
}

// Re-tests the blocked tasks: those whose wait is over become ready.
void wake_locked() {
    State& s = st();
    for (auto it = s.blocked.begin(); it != s.blocked.end();) {
        SimTask* t = *it;
        if (t->ready && t->ready()) {
            t->state = SimTask::Ready;
            // Dropping the predicate also frees what it captured.
            t->ready = nullptr;
            s.ready.push_back(t);
            it = s.blocked.erase(it);
        } else {
            ++it;
        }
    }
}

// The running task lets go of the baton; the next ready task takes it.
void pass_locked() {
    State& s = st();
    // Done before a successor is picked, so a task whose wait the caller has just ended can be
    // chosen at once.
    wake_locked();
    // Stays null if no task is ready; then nothing runs until outside_change_locked hands the
    // baton out.
    s.running = nullptr;
    if (!s.ready.empty()) {
        s.running = s.ready.front();
        s.ready.pop_front();
        s.running->state = SimTask::Running;
        set_current_cell(s.running);
    }
    // All tasks wait on one condition variable, so waking a single thread might miss the one now
    // named by running.
    s.cv.notify_all();
}

void wait_turn(std::unique_lock<std::mutex>& l, SimTask* me) {
    State& s = st();
    while (s.running != me) {
        // Each wake-up starts a new 30 s wait. running is tested again because the baton may
        // arrive just as the time runs out.
        if (s.cv.wait_for(l, std::chrono::seconds(30)) == std::cv_status::timeout && s.running != me) {
            std::fprintf(stderr, "korsim: task %s waited 30 s for the baton (deadlock?)\n",
                         me->name.c_str());
            std::abort();
        }
    }
    set_current_cell(me);
}

// Blocks the running task until ready() holds.
void block_locked(std::unique_lock<std::mutex>& l, std::function<bool()> ready) {
    State& s = st();
    SimTask* me = s.running;
    // A condition that already holds costs no hand-over; the caller keeps the baton.
    if (ready()) return;
    if (!me) {
        std::fprintf(stderr, "korsim: a blocking host call outside the tasks\n");
        std::abort();
    }
    me->state = SimTask::Blocked;
    me->ready = std::move(ready);
    s.blocked.push_back(me);
    pass_locked();
    // Other tasks may have run between the predicate turning true and this return, so a caller
    // that needs the condition to hold now must test it again, as vtsgt does.
    wait_turn(l, me);
}

// An outside thread changed what blocked tasks wait for.
void outside_change_locked() {
    State& s = st();
    wake_locked();
    // If a task has the baton it keeps it, and the woken ones wait in the queue until it lets go.
    if (!s.running && !s.ready.empty()) {
        s.running = s.ready.front();
        s.ready.pop_front();
        s.running->state = SimTask::Running;
        set_current_cell(s.running);
    }
    s.cv.notify_all();
}

SimTask* task_of_word(u32 w) {
    for (auto& t : st().tasks)
        if ((u32)(uintptr_t)t->rec == w) return t.get();
    return nullptr;
}

void run_exit_hooks(SimTask* t) {
    std::vector<void (*)(void)> hooks;
    {
        std::lock_guard<std::mutex> l(st().mu);
        // The list is taken out under the mutex and the hooks run without it, so a hook may call
        // routines that lock it. Hooks run in the order they were registered.
        hooks.swap(t->exit_hooks);
    }
    for (auto h : hooks) h();
}

void task_main(SimTask* t) {
    {
        std::unique_lock<std::mutex> l(st().mu);
        // The thread exists from spawn_task on, but the task's function starts only when the baton
        // reaches it.
        wait_turn(l, t);
    }
    t->fn();
    run_exit_hooks(t);
    std::unique_lock<std::mutex> l(st().mu);
    // Set before the hand-over, whose re-test then finds a waiting join_task satisfied.
    t->state = SimTask::Done;
    pass_locked();
}

SimTask* new_task_locked(const std::string& name) {
    State& s = st();
    auto t = std::make_unique<SimTask>();
    t->id = s.next_id++;
    t->name = name;
    t->rec = &t->own;
    t->enx = {};
    t->rec->enexit_slot = &t->enx;
    t->rec->task_env = t->env;
    // Word 3 is byte offset 12, the 0x0C where the environment holds the name table.
    t->env[3] = (u32)(uintptr_t)&t->names.api;
    s.tasks.push_back(std::move(t));
    return s.tasks.back().get();
}

// --- lock-wait free list (gcb +0x120): the atomic stack, link at word 0 ---

void free_push(ObxLockWait* r) {
    void** head = &host().gcb()->lockwait_free;
    for (;;) {
        // Bit 0 of the head marks a pop in progress and is masked off to get the record's address.
        uintptr_t t = (uintptr_t)__atomic_load_n(head, __ATOMIC_SEQ_CST) & ~(uintptr_t)1;
        r->link = (ObxLockWait*)t;
        void* expected = (void*)t;
        // The expected value has bit 0 clear, so the exchange fails and the loop retries while a
        // pop holds the mark.
        if (__atomic_compare_exchange_n(head, &expected, (void*)r, false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST))
            return;
    }
}

ObxLockWait* free_pop() {
    void** head = &host().gcb()->lockwait_free;
    for (;;) {
        uintptr_t t = (uintptr_t)__atomic_load_n(head, __ATOMIC_SEQ_CST) & ~(uintptr_t)1;
        if (!t) return nullptr;
        void* expected = (void*)t;
        // Marking the head first keeps other pushes and pops away while r->link is read; otherwise
        // the head could change and the link be stale by the time it is stored.
        if (__atomic_compare_exchange_n(head, &expected, (void*)(t | 1), false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST)) {
            ObxLockWait* r = (ObxLockWait*)t;
            // One store both makes the next record the head and clears the mark.
            __atomic_store_n(head, (void*)r->link, __ATOMIC_SEQ_CST);
            return r;
        }
    }
}

// Records belong to State until the host ends; a released one goes to the free list, not back to
// the heap.
ObxLockWait* new_lockwait_locked() {
    auto r = std::make_unique<ObxLockWait>();
    std::memset(r.get(), 0, sizeof *r);
    r->state = OBX_LOCKWAIT_STATE;
    st().lockwaits.push_back(std::move(r));
    return st().lockwaits.back().get();
}

// Declares h and may return at once, so it goes first, before the mutex is taken or anything
// changes. Routines that return a pointer spell the steps out instead.
#define SIM_ENTER(name)                                                  \
    Host& h = host();                                                    \
    h.note_call(sig::name##_v, sig::name##_s);                           \
    if (auto forced_ = h.forced(sig::name##_v, sig::name##_s)) return *forced_

constexpr u32 kLockNotReady = 0x3004u;
constexpr u32 kLockNotHeld = 0x3005u;
constexpr u32 kLockNotOwner = 0x3006u;

void attach_locked(ObxCallLock* lk, u32 owner) {
    ObxLockWait* r = free_pop();
    if (!r) r = new_lockwait_locked();
    r->self = r;
    r->owner = owner;
    r->lock = lk;
    r->busy = 0;
    r->state = OBX_LOCKWAIT_STATE;
    r->hold = 1;
    // Stored last, so whoever sees the record attached finds its fields filled in.
    __atomic_store_n(&lk->attached, r, __ATOMIC_SEQ_CST);
}

i32 sim_vtsgt(void* lock, i32 mode) {
    SIM_ENTER(vtsgt);
    auto* lk = (ObxCallLock*)lock;
    std::unique_lock<std::mutex> l(st().mu);
    if (!lk || lk->state != OBX_LOCK_READY) return (i32)kLockNotReady;
    u32 me = kor_task_word(h.gcb());
    ObxLockWait* r = __atomic_load_n(&lk->attached, __ATOMIC_SEQ_CST);
    // The owner takes the lock again without waiting: hold goes from 1 to 2, and two calls of
    // vtsfr are then needed to free it.
    if (r && r->hold > 0 && r->owner == me) {
        ++r->hold;
        return (i32)OBX_LOCK_AGAIN;
    }
    // Wait until the holder's record is detached; the lock may be taken
    // again before this task runs, so test once more each time.
    while (r && r->hold > 0) {
        ++r->busy;
        ++st().lock_waiting;
        // The test is for a different record, not for a free lock. If the holder frees and retakes
        // the lock before the re-test, free_pop can return the same record and this task rightly
        // stays blocked.
        block_locked(l, [lk, r] { return __atomic_load_n(&lk->attached, __ATOMIC_SEQ_CST) != r; });
        --st().lock_waiting;
        r = __atomic_load_n(&lk->attached, __ATOMIC_SEQ_CST);
    }
    attach_locked(lk, kor_task_word(h.gcb()));
    return (i32)lk->status;
}

i32 sim_vtsfr(void* lock) {
    SIM_ENTER(vtsfr);
    auto* lk = (ObxCallLock*)lock;
    std::unique_lock<std::mutex> l(st().mu);
    if (!lk) return (i32)kLockNotHeld;
    ObxLockWait* r = __atomic_load_n(&lk->attached, __ATOMIC_SEQ_CST);
    if (!r || r->hold <= 0) return (i32)kLockNotHeld;
    if (r->owner != kor_task_word(h.gcb())) return (i32)kLockNotOwner;
    // An inner release only lowers the count; the record stays attached.
    if (--r->hold > 0) return 0;
    // Detached before it goes on the free list, so a record taken from there is not still on this
    // lock. Nothing is woken here: waiters are re-tested at the next hand-over or post.
    __atomic_store_n(&lk->attached, (ObxLockWait*)nullptr, __ATOMIC_SEQ_CST);
    r->state = OBX_LOCKWAIT_STATE;
    r->busy = 0;
    free_push(r);
    return 0;
}

// The new record is neither attached nor on the free list. A forced answer gives null whatever its
// value.
void* sim_vtsgtfr(void) {
    Host& h = host();
    h.note_call(sig::vtsgtfr_v, sig::vtsgtfr_s);
    if (h.forced(sig::vtsgtfr_v, sig::vtsgtfr_s)) return nullptr;
    std::lock_guard<std::mutex> l(st().mu);
    return new_lockwait_locked();
}

i32 sim_wtsini(void* lock) {
    SIM_ENTER(wtsini);
    if (!lock) return 1;
    std::lock_guard<std::mutex> l(st().mu);
    u32* w = (u32*)lock;
    std::memset(w, 0, 24);
    // A task lock is the host lock vtsgt and vtsfr take and give back, in
    // the state a component reference's call lock starts in.
    init_call_lock((ObxCallLock*)lock);
    ++st().task_locks;
    return 0;
}

i32 sim_wtgclr(void* area) {
    SIM_ENTER(wtgclr);
    if (!area) return 1;
    // 20 bytes are five words, so both the posted bit in word 0 and the bits wtforev sets in word
    // 4 go.
    std::memset(area, 0, 20);
    return 0;
}

i32 sim_wtforev(void* block, void* area) {
    SIM_ENTER(wtforev);
    if (!block || !area) return 1;
    std::lock_guard<std::mutex> l(st().mu);
    u32* a = (u32*)area;
    a[4] |= kFreshBits;
    // One block can have several areas, and a post marks each. The pointers are kept until a wait
    // object on the block is destroyed, so the areas must live that long.
    st().registrations[block].push_back(a);
    return 0;
}

// The lowest posted index wins and null entries are passed over; out is left alone when none is
// posted.
bool any_posted(u32** list, i32 count, u32* out) {
    for (i32 i = 0; i < count; ++i)
        if (list[i] && (list[i][0] & kPosted)) {
            if (out) *out = (u32)i;
            return true;
        }
    return false;
}

i32 sim_wtgwait(u32* out, i32 count, i32 mode, void* list) {
    SIM_ENTER(wtgwait);
    if (!list || count <= 0) return 1;
    u32** areas = (u32**)list;
    std::function<void()> hook;
    WaitRecord rec;
    {
        std::lock_guard<std::mutex> l(st().mu);
        // Copied under the mutex and called without it, so the hook can itself post a wait object.
        hook = st().wait_hook;
        // Taken before the hook and the wait, so it shows the area as the caller passed it; the
        // record is added to waits only once the wait has ended.
        rec.area_word10 = areas[0] ? areas[0][4] : 0;
        rec.task = st().running ? st().running->name : "";
    }
    if (hook) hook();
    std::unique_lock<std::mutex> l(st().mu);
    block_locked(l, [areas, count] { return any_posted(areas, count, nullptr); });
    u32 which = 0;
    any_posted(areas, count, &which);
    if (out) *out = which;
    // Uses up this one post. With areas 1 and 3 posted, this call answers 1 and leaves 3 for the
    // next.
    areas[which][0] &= ~kPosted;
    st().waits.push_back(rec);
    return 0;
}

i32 sim_wtidtgt(i32 slot, void** value) {
    SIM_ENTER(wtidtgt);
    if (slot < 0 || slot >= 8 || !value) return 1;
    std::lock_guard<std::mutex> l(st().mu);
    // With no task holding the baton, the call counts as the main task's.
    SimTask* t = st().running ? st().running : st().main;
    *value = t->slots[slot];
    return 0;
}

i32 sim_wtidtst(i32 slot, void* value) {
    SIM_ENTER(wtidtst);
    if (slot < 0 || slot >= 8) return 1;
    std::lock_guard<std::mutex> l(st().mu);
    SimTask* t = st().running ? st().running : st().main;
    t->slots[slot] = value;
    return 0;
}

void* sim_vtrcset(u32 task_word, void* frame, void* local) {
    Host& h = host();
    h.note_call(sig::vtrcset_v, sig::vtrcset_s);
    std::lock_guard<std::mutex> l(st().mu);
    // Counted before the lookup, so a call with an unknown word is included.
    ++st().frame_sets;
    SimTask* t = task_of_word(task_word);
    if (!t) {
        st().faults.push_back("vtrcset for a word that names no task");
        return nullptr;
    }
    // The earlier frame is returned, so the caller can put it back later.
    void* prev = t->frame;
    t->frame = frame;
    return prev;
}

i32 sim_xytexit(void (*hook)(void)) {
    SIM_ENTER(xytexit);
    if (!hook) return 1;
    std::lock_guard<std::mutex> l(st().mu);
    SimTask* t = st().running ? st().running : st().main;
    t->exit_hooks.push_back(hook);
    return 0;
}

i32 sim_wradle(u32 code) {
    SIM_ENTER(wradle);
    {
        std::lock_guard<std::mutex> l(st().mu);
        st().codes.push_back(code);
    }
    h.add_log(format("return code 0x%08x", code), true);
    return 0;
}

i32 sim_xytngp(void* table, i32 type, const char* name, i32 length, void** out, i32) {
    SIM_ENTER(xytngp);
    if (!table || !name || !out) return 1;
    // A negative length means the name ends at its zero byte; otherwise exactly length bytes are
    // used.
    std::string n = length < 0 ? std::string(name) : std::string(name, (size_t)length);
    std::lock_guard<std::mutex> l(st().mu);
    // Works because api is the first member of SimNameTable, so both have the same address.
    SimNameTable* t = (SimNameTable*)table;
    auto it = t->anchors.find({type, n});
    // A missing anchor answers 4 and leaves *out unchanged.
    if (it == t->anchors.end()) return 4;
    *out = it->second.get();
    return 0;
}

// --- wait objects (kernel +0x34) ---

i32 wait_destroy(QJWait* w) {
    std::lock_guard<std::mutex> l(st().mu);
    auto* sw = (SimWait*)w;
    if (!sw || sw->api.magic != kWaitMagic || sw->destroyed) {
        st().faults.push_back("wait object destroyed twice or not a wait object");
        return 1;
    }
    sw->destroyed = true;
    // Ends the block's registrations, so no later post writes into their areas.
    st().registrations.erase(sw->block);
    return 0;
}

i32 wait_post_locked(SimWait* sw) {
    if (sw->api.magic != kWaitMagic || sw->destroyed) {
        st().faults.push_back("post of a destroyed wait object");
        return 1;
    }
    ++sw->posts;
    auto it = st().registrations.find(sw->block);
    if (it != st().registrations.end())
        for (u32* a : it->second) a[0] |= kPosted;
    // The poster may be a thread without the baton, and if all tasks are blocked only this call
    // gets one going again.
    outside_change_locked();
    return 0;
}

i32 wait_post(QJWait* w, u32) {
    std::lock_guard<std::mutex> l(st().mu);
    return wait_post_locked((SimWait*)w);
}

QJWait* create_wait(QJHandle*, const QJWaitAttr* attr, const char* name) {
    Host& h = host();
    if (h.fail().check()) return nullptr;
    std::lock_guard<std::mutex> l(st().mu);
    auto w = std::make_unique<SimWait>();
    w->api = {};
    w->api.magic = kWaitMagic;
    w->api.destroy = &wait_destroy;
    w->api.post = &wait_post;
    w->name = name ? name : "";
    // With no block a post still counts but marks nothing, because wtforev refuses a null block.
    w->block = attr ? attr->event_block : nullptr;
    st().wait_objects.push_back(std::move(w));
    return &st().wait_objects.back()->api;
}

}  // namespace

// --- public -------------------------------------------------------------------------

SimTask* spawn_task(const std::string& name, std::function<void()> fn) {
    std::lock_guard<std::mutex> l(st().mu);
    SimTask* t = new_task_locked(name);
    t->fn = std::move(fn);
    t->state = SimTask::Ready;
    st().ready.push_back(t);
    // The mutex is held until th is assigned; the new thread locks it first and so cannot
    // overtake. The caller keeps the baton, and the new task waits its turn in the queue.
    t->th = std::thread(&task_main, t);
    return t;
}

void yield_task() {
    std::unique_lock<std::mutex> l(st().mu);
    State& s = st();
    SimTask* me = s.running;
    if (!me) return;
    wake_locked();
    // With nobody else ready the caller simply goes on; otherwise it queues behind those already
    // waiting.
    if (s.ready.empty()) return;
    me->state = SimTask::Ready;
    s.ready.push_back(me);
    pass_locked();
    wait_turn(l, me);
}

void join_task(SimTask* t) {
    if (!t) return;
    {
        std::unique_lock<std::mutex> l(st().mu);
        // Passes the baton on until the task is done. Joining the thread directly would keep the
        // baton from the very task being waited for.
        block_locked(l, [t] { return t->state == SimTask::Done; });
    }
    if (!t->joined && t->th.joinable()) {
        t->th.join();
        t->joined = true;
    }
}

bool task_done(SimTask* t) {
    std::lock_guard<std::mutex> l(st().mu);
    return t && t->state == SimTask::Done;
}

SimTask* current_task() {
    std::lock_guard<std::mutex> l(st().mu);
    return st().running;
}

SimTask* main_task() { return st().main; }

u32 task_word(SimTask* t) { return t ? (u32)(uintptr_t)t->rec : 0; }
HostTask* task_record(SimTask* t) { return t ? t->rec : nullptr; }
std::string task_name(SimTask* t) { return t ? t->name : ""; }

void end_tasks() {
    std::vector<SimTask*> all;
    {
        std::lock_guard<std::mutex> l(st().mu);
        // The pointers are copied first because join_task locks the mutex itself. The main task's
        // exit hooks run last, on the calling thread.
        for (auto& t : st().tasks)
            if (t.get() != st().main) all.push_back(t.get());
    }
    for (SimTask* t : all) join_task(t);
    run_exit_hooks(st().main);
}

void set_wait_hook(std::function<void()> fn) {
    std::lock_guard<std::mutex> l(st().mu);
    st().wait_hook = std::move(fn);
}

void* task_slot(SimTask* t, int slot) { return t && slot >= 0 && slot < 8 ? t->slots[slot] : nullptr; }
void set_task_slot(SimTask* t, int slot, void* value) {
    if (t && slot >= 0 && slot < 8) t->slots[slot] = value;
}
void* recovery_frame(SimTask* t) {
    std::lock_guard<std::mutex> l(st().mu);
    return t ? t->frame : nullptr;
}
long recovery_frame_sets() {
    std::lock_guard<std::mutex> l(st().mu);
    return st().frame_sets;
}
size_t exit_hooks(SimTask* t) {
    std::lock_guard<std::mutex> l(st().mu);
    return t ? t->exit_hooks.size() : 0;
}

KorNameTable* process_names() { return &st().process_names.api; }
void* task_names(SimTask* t) { return t ? &t->names.api : nullptr; }

u32* set_anchor(void* table, int type, const std::string& name, u32 value) {
    std::lock_guard<std::mutex> l(st().mu);
    auto* t = (SimNameTable*)table;
    auto& slot = t->anchors[{type, name}];
    // Setting an existing anchor changes its value in place, so pointers already given out stay
    // good until remove_anchor.
    if (!slot) slot = std::make_unique<u32>(0);
    *slot = value;
    return slot.get();
}

void remove_anchor(void* table, int type, const std::string& name) {
    std::lock_guard<std::mutex> l(st().mu);
    ((SimNameTable*)table)->anchors.erase({type, name});
}

long lockwait_records_made() {
    std::lock_guard<std::mutex> l(st().mu);
    return (long)st().lockwaits.size();
}

size_t lockwait_free_count() {
    std::lock_guard<std::mutex> l(st().mu);
    size_t n = 0;
    // Bit 0 of the head is masked off, as in free_pop, before the links are followed.
    for (auto* r = (ObxLockWait*)((uintptr_t)host().gcb()->lockwait_free & ~(uintptr_t)1); r; r = r->link) ++n;
    return n;
}

size_t lock_waiters() {
    std::lock_guard<std::mutex> l(st().mu);
    return st().lock_waiting;
}

void init_call_lock(ObxCallLock* lock) {
    lock->state = OBX_LOCK_READY;
    lock->status = 0;
    lock->attached = nullptr;
}

long task_locks_initialised() {
    std::lock_guard<std::mutex> l(st().mu);
    return st().task_locks;
}

std::vector<WaitRecord> waits() {
    std::lock_guard<std::mutex> l(st().mu);
    return st().waits;
}

std::vector<WaitObjectInfo> live_wait_objects() {
    std::lock_guard<std::mutex> l(st().mu);
    std::vector<WaitObjectInfo> out;
    for (auto& w : st().wait_objects)
        if (!w->destroyed) out.push_back({&w->api, w->name, w->block, w->posts});
    return out;
}

// Includes destroyed objects, which live_wait_objects leaves out.
long wait_objects_made() {
    std::lock_guard<std::mutex> l(st().mu);
    return (long)st().wait_objects.size();
}

void post_wait(QJWait* w) { wait_post(w, 0); }

void destroy_wait_object(QJWait* w) { wait_destroy(w); }

std::vector<u32> reported_codes() {
    std::lock_guard<std::mutex> l(st().mu);
    return st().codes;
}

// --- installation -----------------------------------------------------------------------

void install_tasks(Host& h) {
    delete g;
    g = new State;
    State& s = st();
    auto m = std::make_unique<SimTask>();
    m->id = 0;
    m->name = "main";
    // The main task uses the host's own record, so only the exit slot and, if there is an
    // environment, its name table are set in it.
    m->rec = *h.gcb()->main_task;
    m->rec->enexit_slot = &m->enx;
    if (m->rec->task_env) ((u32*)m->rec->task_env)[3] = (u32)(uintptr_t)&m->names.api;
    m->state = SimTask::Running;
    s.main = m.get();
    // The installing code starts out as the main task and holds the baton; spawned tasks run when
    // it blocks or yields.
    s.running = m.get();
    s.tasks.push_back(std::move(m));

    s.process_names.api.memory = h.memory();
    s.process.names = &s.process_names.api;
    h.gcb()->process_env = &s.process;
    // Free records belonged to the State just deleted, so the list must start empty.
    h.gcb()->lockwait_free = nullptr;
    h.kernel()->create_wait = (void*)static_cast<qj_create_wait_fn>(&create_wait);

    KORSIM_BIND(h, vtsgt, &sim_vtsgt);
    KORSIM_BIND(h, vtsfr, &sim_vtsfr);
    KORSIM_BIND(h, vtsgtfr, &sim_vtsgtfr);
    KORSIM_BIND(h, wtsini, &sim_wtsini);
    KORSIM_BIND(h, wtgclr, &sim_wtgclr);
    KORSIM_BIND(h, wtforev, &sim_wtforev);
    KORSIM_BIND(h, wtgwait, &sim_wtgwait);
    KORSIM_BIND(h, wtidtgt, &sim_wtidtgt);
    KORSIM_BIND(h, wtidtst, &sim_wtidtst);
    KORSIM_BIND(h, vtrcset, &sim_vtrcset);
    KORSIM_BIND(h, xytexit, &sim_xytexit);
    KORSIM_BIND(h, wradle, &sim_wradle);
    KORSIM_BIND(h, xytngp, &sim_xytngp);
}

void uninstall_tasks(Host& h) {
    if (!g) return;
    for (auto& t : g->tasks) {
        // Destroying a joinable std::thread would end the process without a word; this names the
        // task first.
        if (t->th.joinable()) {
            std::fprintf(stderr, "korsim: task %s still running when the host ends\n", t->name.c_str());
            std::abort();
        }
    }
    // The slot, the process environment and the free list lead into State, so they are cleared
    // before it is deleted.
    if (g->main && g->main->rec) g->main->rec->enexit_slot = nullptr;
    if (h.gcb()->process_env == &g->process) h.gcb()->process_env = nullptr;
    h.gcb()->lockwait_free = nullptr;
    if (h.gcb()->current_task) *h.gcb()->current_task = nullptr;
    h.kernel()->create_wait = nullptr;
    delete g;
    g = nullptr;
}

std::vector<std::string> task_problems() {
    std::vector<std::string> out;
    // Tests g itself instead of calling st(), which would abort with no host running.
    if (!g) return out;
    std::lock_guard<std::mutex> l(g->mu);
    out = g->faults;
    for (auto& w : g->wait_objects)
        if (!w->destroyed) out.push_back("wait object " + w->name + " not destroyed");
    // The main task is left out because it is never set to Done.
    for (auto& t : g->tasks)
        if (t->state != SimTask::Done && t.get() != g->main)
            out.push_back("task " + t->name + " has not ended");
    return out;
}

}  // namespace korsim
