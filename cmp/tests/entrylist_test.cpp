// Entry lists: placing, removing and finding entries while every slot s
// holds the entry whose index is s; growth, gaps and clean failures.
#include <algorithm>
#include <climits>
#include <random>
#include <vector>

#include "maplist_fixture.h"

using namespace mltest;

namespace {

class EntryLists : public PoolTest {
protected:
    entry* number(double d) { return e_create(pool(), nullptr, -1, &d, E_NUMBER); }
    entry* text(const char* t) { return e_create(pool(), nullptr, -1, t, E_STRING); }
    // The list equals the model, and every slot s holds an entry of index s.
    void check(const entrylist* l, const std::vector<entry*>& model) {
        ASSERT_EQ(l_get_size(l), (i32)model.size());
        ASSERT_GE(l->capacity, l->size);
        for (i32 s = 0; s < l->size; ++s) {
            ASSERT_EQ(l->slots[s], model[(size_t)s]) << "slot " << s;
            if (l->slots[s]) {
                ASSERT_EQ(l->slots[s]->index, s) << "slot " << s;
            }
        }
    }
};

TEST_F(EntryLists, RandomPlacingAndRemovingKeepsEverySlotsIndex) {
    entrylist* l = l_create(pool(), 0);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->capacity, 1);
    std::vector<entry*> model;
    std::vector<entry*> removed;
    std::mt19937 rng(12345);
    i32 capacity = l->capacity;
    for (int step = 0; step < 3000; ++step) {
        int op = (int)(rng() % 10);
        if (op < 6) {
            entry* e = number(step);
            ASSERT_NE(e, nullptr);
            // At the end, inside, or past the end (leaving gaps).
            i32 size = (i32)model.size();
            i32 at = op == 0 ? -1 : (i32)(rng() % (size_t)(size + 3));
            ASSERT_EQ(l_add_entry_by_index(l, e, at), e);
            if (at < 0) at = size;
            if (at > size) model.resize((size_t)at, nullptr);
            model.insert(model.begin() + at, e);
        } else if (op < 9 && !model.empty()) {
            entry* e = model[rng() % model.size()];
            if (!e) continue;
            ASSERT_EQ(l_remove_entry(l, e), e);
            i32 at = (i32)(std::find(model.begin(), model.end(), e) - model.begin());
            EXPECT_EQ(e->index, at);  // a removed entry keeps its index
            model.erase(model.begin() + at);
            removed.push_back(e);
        } else if (!removed.empty()) {
            // Removed entries, even when their old slot is taken again, and
            // foreign ones remove nothing.
            entry* gone = removed[rng() % removed.size()];
            EXPECT_EQ(l_remove_entry(l, gone), nullptr);
            EXPECT_EQ(l_remove_entry(l, number(-1)), nullptr);
        }
        check(l, model);
        if (HasFatalFailure()) return;
        ASSERT_GE(l->capacity, capacity);  // capacities never shrink
        capacity = l->capacity;
    }
    l_free(l);
}

TEST_F(EntryLists, PlacingPastTheEndOrAtTheFront) {
    entrylist* l = l_create(pool(), 1);
    entry* a = number(1);
    entry* b = number(2);
    l_add_entry(l, a);
    l_add_entry(l, b);
    entry* c = number(3);
    ASSERT_EQ(l_add_entry_by_index(l, c, 5), c);
    check(l, {a, b, nullptr, nullptr, nullptr, c});
    EXPECT_EQ(l_get_entry_by_index(l, 3), nullptr);
    entry* d = number(4);
    ASSERT_EQ(l_add_entry_by_index(l, d, 0), d);
    check(l, {d, a, b, nullptr, nullptr, nullptr, c});
    EXPECT_EQ(a->index, 1);
    EXPECT_EQ(b->index, 2);
    // An entry the list holds already, a null entry: nothing placed.
    EXPECT_EQ(l_add_entry_by_index(l, a, 0), nullptr);
    EXPECT_EQ(l_add_entry(l, nullptr), nullptr);
    check(l, {d, a, b, nullptr, nullptr, nullptr, c});
    // Out of range reads.
    EXPECT_EQ(l_get_entry_by_index(l, -1), nullptr);
    EXPECT_EQ(l_get_entry_by_index(l, 7), nullptr);
}

TEST_F(EntryLists, RemovingChecksTheSlotHoldsTheEntry) {
    entrylist* l = l_create(pool(), 4);
    entry* a = text("A");
    entry* b = text("B");
    entry* twin = text("A");
    l_add_entry(l, a);
    l_add_entry(l, b);
    // A foreign entry whose index names a taken slot, and one with the text
    // of an entry in the list, remove nothing.
    twin->index = 0;
    EXPECT_EQ(l_remove_entry(l, twin), nullptr);
    twin->index = -1;
    EXPECT_EQ(l_remove_entry(l, twin), nullptr);
    check(l, {a, b});
    // An entry of the list whose index was lost is still found.
    a->index = -1;
    EXPECT_EQ(l_remove_entry(l, a), a);
    check(l, {b});
    EXPECT_EQ(l_remove_entry(nullptr, b), nullptr);
}

TEST_F(EntryLists, IndexOfFindsTextsByTextAndOthersByIdentity) {
    entrylist* l = l_create(pool(), 1);
    entry* n1 = number(7);
    entry* abc = text("ABC");
    l_add_entry(l, n1);
    l_add_entry(l, abc);
    EXPECT_EQ(l_index_of(l, text("ABC  ")), 1);  // trailing blanks do not count
    EXPECT_EQ(l_index_of(l, text("abc")), -1);
    EXPECT_EQ(l_index_of(l, number(7)), -1);     // an equal number is another entry
    EXPECT_EQ(l_index_of(l, n1), 0);
    EXPECT_EQ(l_index_of(l, nullptr), -1);
    entry* probe = text("ABC");
    EXPECT_EQ(l_get_entry(l, probe), abc);
    probe->index = 0;
    EXPECT_EQ(l_get_entry(l, probe), n1);  // by index first
}

TEST_F(EntryLists, GrowthFailuresAndOverflowsPlaceNothing) {
    entrylist* l = l_create(pool(), 1);
    entry* a = number(1);
    l_add_entry(l, a);
    h().fail_allocation(1);
    EXPECT_EQ(l_add_entry(l, number(2)), nullptr);  // the entry itself cannot be made
    h().fail_allocation(0);
    entry* b = number(2);
    h().fail_allocation(1);
    EXPECT_EQ(l_add_entry(l, b), nullptr);  // the slots cannot grow
    h().fail_allocation(0);
    check(l, {a});
    EXPECT_EQ(l->capacity, 1);
    // Slot counts whose byte size or index + 1 cannot be counted.
    EXPECT_EQ(l_add_entry_by_index(l, b, INT_MAX), nullptr);
    EXPECT_EQ(l_add_entry_by_index(l, b, 0x20000000), nullptr);
    check(l, {a});
    EXPECT_EQ(l_create(pool(), 0x40000000), nullptr);
    // Every allocation of l_create failing in turn answers null.
    for (long n = 1; n <= 2; ++n) {
        h().fail_allocation(n, true);
        EXPECT_EQ(l_create(pool(), 4), nullptr) << n;
    }
    h().fail_allocation(0);
    EXPECT_EQ(l_get_size(nullptr), 0);
}

}  // namespace
