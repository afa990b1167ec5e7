// The stand-in host's tasks: the baton, task locks and wait objects.
#include <string>
#include <vector>

#include "korsim/obxtesting.h"

using namespace korsim;

namespace {

using Tasks = ObxTest;

template <class T>
T* routine(Host& h, int v, int s) {
    // The cast is unchecked, so T has to be the signature that belongs to vector v, slot s; a
    // mismatched pair still compiles.
    return (T*)h.routine(v, s);
}

TEST_F(Tasks, OneTaskRunsAtATimeAndTheBatonPassesInOrder) {
    std::vector<std::string> order;
    bool cell_names_runner = true;
    std::vector<SimTask*> ts;
    for (int i = 1; i <= 3; ++i) {
        ts.push_back(spawn_task("t" + std::to_string(i), [&, i] {
            // The &= keeps a mismatch seen by one task from being hidden by a later match.
            cell_names_runner &= kor_task_word(h().gcb()) == task_word(current_task());
            order.push_back(std::to_string(i) + "a");
            // Each task gives up the baton between its two entries, so all three "a" entries come
            // before the first "b".
            yield_task();
            order.push_back(std::to_string(i) + "b");
        }));
    }
    EXPECT_TRUE(order.empty()) << "spawned tasks wait for the baton";
    for (SimTask* t : ts) join_task(t);
    EXPECT_EQ(order, (std::vector<std::string>{"1a", "2a", "3a", "1b", "2b", "3b"}));
    EXPECT_TRUE(cell_names_runner);
    EXPECT_EQ(kor_task_word(h().gcb()), task_word(main_task()));
}

TEST_F(Tasks, HostLockWaitsForItsHolderAndCountsRetakes) {
    auto take = routine<sig::vtsgt_t>(h(), 0, 196);
    auto release = routine<sig::vtsfr_t>(h(), 0, 195);
    ObxCallLock lock;
    init_call_lock(&lock);
    std::vector<std::string> order;
    SimTask* a = spawn_task("A", [&] {
        EXPECT_EQ(take(&lock, 3), 0);
        // A retake by the holder answers OBX_LOCK_AGAIN instead of waiting and adds to the count,
        // so two releases are needed before main can have the lock.
        EXPECT_EQ(take(&lock, 3), (i32)OBX_LOCK_AGAIN);
        order.push_back("A holds");
        yield_task();
        EXPECT_EQ(release(&lock), 0);
        order.push_back("A still holds");
        yield_task();
        EXPECT_EQ(release(&lock), 0);
        order.push_back("A released");
    });
    // Lets A run first, so the lock is already held twice when main tries to release it.
    yield_task();
    EXPECT_NE(release(&lock), 0) << "only the holder releases";
    // Main waits here through A's first release, which only lowers the count from 2 to 1.
    EXPECT_EQ(take(&lock, 3), 0);
    order.push_back("main holds");
    EXPECT_EQ(release(&lock), 0);
    join_task(a);
    EXPECT_EQ(order, (std::vector<std::string>{"A holds", "A still holds", "A released", "main holds"}));
    EXPECT_EQ(lock.attached, nullptr);
    // Clearing the state makes the lock look as if init_call_lock had never run; take must then
    // refuse it.
    lock.state = 0;
    EXPECT_NE(take(&lock, 3), 0) << "a lock that was never made";
}

TEST_F(Tasks, APostBeforeTheWaitIsNotLost) {
    auto reg = routine<sig::wtforev_t>(h(), 0, 149);
    auto wait = routine<sig::wtgwait_t>(h(), 0, 171);
    u32 block[3] = {};
    u32 area[5] = {};
    u32* list[1] = {area};
    ASSERT_EQ(reg(block, area), 0);
    QJWaitAttr attr = {0, block, {0, 0}};
    QJWait* w = qj_create_wait(h().kernel(), &attr, "test");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->post(w, 0), 0);
    // Starting at 9 shows that the wait itself stored index 0, the only entry in the list.
    u32 which = 9;
    EXPECT_EQ(wait(&which, 1, 1, list), 0);
    EXPECT_EQ(which, 0u);
    EXPECT_EQ(w->destroy(w), 0);
}

}  // namespace
