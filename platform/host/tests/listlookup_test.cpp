// Named lookups answer the first item of the name, whatever order the calls
// come in: the lookup that tries the place after the last item found first
// must not answer a later item of the same name.
#include "kor/host.h"
#include "korsim/lists.h"
#include "korsim/testing.h"

namespace {

class ListLookupTest : public korsim::HostTest {
protected:
    void TearDown() override {
        for (i32 id : korsim::open_list_ids()) korsim::list_free(id, false);
        HostTest::TearDown();
    }
    double get(void* h, const char* name) {
        auto slgnd = (korsim::sig::slgnd_t*)this->h().routine(232, 70);
        double v = -1;
        EXPECT_EQ(slgnd(h, name, -999, 1, 1, &v, -1), 0) << name;
        return v;
    }
};

TEST_F(ListLookupTest, SequentialLookupsFindTheFirstItemOfTheName) {
    i32 id = korsim::list_new();
    korsim::list_add_number(id, "A", 1);
    korsim::list_add_number(id, "B", 2);
    korsim::list_add_number(id, "A", 3);
    void* l = korsim::list_handle(id);
    // After B the next place holds the second A.
    EXPECT_EQ(get(l, "A"), 1);
    EXPECT_EQ(get(l, "B"), 2);
    EXPECT_EQ(get(l, "A"), 1);
    // A new A in front becomes the first; the one that was first is not any more.
    auto slinsd = (korsim::sig::slinsd_t*)h().routine(232, 77);
    ASSERT_EQ(slinsd(l, 0, 1, "A", 1), 0);
    EXPECT_EQ(get(l, "B"), 2);
    EXPECT_EQ(get(l, "A"), 0);
    EXPECT_EQ(get(l, "A"), 0);
    // The set routine replaces the first A too.
    auto slsnd = (korsim::sig::slsnd_t*)h().routine(232, 107);
    EXPECT_EQ(get(l, "B"), 2);
    ASSERT_EQ(slsnd(l, 9, "A", 1, 1, 1), 0);
    auto items = korsim::list_items(id);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].number, 9);
    EXPECT_EQ(items[3].number, 3);
}

}  // namespace
