// Host lists (vector 232): records as module code reads them, positions,
// named and indexed access, sublists, copying, freeing and failures.
#include <cmath>
#include <cstring>

#include "korsim/lists.h"
#include "korsim/testing.h"

using namespace korsim;

namespace {

// A list routine as a module reaches it: through the vector's table.
#define SL(name) (reinterpret_cast<sig::name##_t*>(h().routine(sig::name##_v, sig::name##_s)))

// Builds lists through the vector 232 routines or the korsim list_ calls and checks them through
// the other side, through the handle's links or through raw bytes. A list goes by two references:
// an integer id, which frees and sublist items use, and a handle, which the item routines take.
// make() yields both, and chain() turns the links into text that a test can compare. Several tests
// compare open_lists() with exact counts, so a list left behind earlier in such a test shows up as
// a failure there.
class Lists : public HostTest {
protected:
    // A new list through slnewl; its handle in *handle.
    i32 make(VlistHandle** handle = nullptr) {
        void* hd = nullptr;
        i32 id = SL(slnewl)(&hd, nullptr, 84);
        EXPECT_NE(id, 0);
        // The id is the return value and the handle comes back through the pointer; vlistp has to
        // lead from the id to that same handle.
        EXPECT_EQ(hd, SL(vlistp)(id, nullptr));
        if (handle) *handle = static_cast<VlistHandle*>(hd);
        return id;
    }
    // Item names along the chain from the handle, as module code walks it.
    static std::string chain(const VlistHandle* hd) {
        std::string s;
        i32 n = 0;
        // The walk ends at a null next, so n is the real length of the chain. Comparing it with
        // the stored count catches an insert or clear that updates only one of the two.
        for (const VlistItem* it = hd->first; it; it = it->next, ++n) {
            if (!s.empty()) s += ",";
            // A null name record is written as "-", while a record with an empty text adds
            // nothing, so the two stay distinct.
            s += it->name ? it->name->text : "-";
        }
        EXPECT_EQ(n, hd->count);
        return s;
    }
};

// Reads four bytes at a byte offset; the copy needs no alignment and breaks no aliasing rule.
// Pointers read this way are widened from 32 bits, so the callers depend on addresses that fit in
// 32 bits.
u32 word_at(const void* base, size_t off) {
    u32 w;
    std::memcpy(&w, (const char*)base + off, 4);
    return w;
}

// Fixes the byte layout of handle, item and name record. It reads by offset and not by field name,
// because a moved field would still compile here but would break code that relies on the offsets.
TEST_F(Lists, RecordsReadAsModuleCodeReadsThem) {
    VlistHandle* hd;
    i32 id = make(&hd);
    i32 sub = list_new();
    ASSERT_EQ(SL(slinsc)(hd, "abc", 3, -1, "TEXT", 4), 0);
    // Position -1 appends, and name length -999 takes the name up to its NUL, here three
    // characters.
    ASSERT_EQ(SL(slinsd)(hd, 2.5, -1, "NUM", -999), 0);
    ASSERT_EQ(SL(slinsl)(hd, sub, -1, "SUB", 3), 0);
    // 70000 does not fit in 16 bits, so this proves that the value is kept in 32. The null name
    // with length 0 gives an item without a name record.
    ASSERT_EQ(SL(slinss)(hd, 70000, -1, nullptr, 0), 0);
    ASSERT_EQ(list_add_short(id, "S", -7), 0);
    ASSERT_EQ(list_add_byte(id, "B", 200), 0);
    ASSERT_EQ(list_add_variable(id, "V", 9.75), 0);

    EXPECT_EQ(word_at(hd, 0x08), 7u);
    EXPECT_EQ((i32)word_at(hd, 0x18), id);
    // Starts at the first item, at 0x04 of the handle, and follows the link at 0x00 of each item;
    // item(2) follows two links. The index counts from 0, unlike the positions the routines take.
    auto item = [&](int i) {
        const u8* it = (const u8*)(uintptr_t)word_at(hd, 0x04);
        while (i-- > 0) it = (const u8*)(uintptr_t)word_at(it, 0x00);
        return it;
    };
    // The word at 0x0C of an item leads to its name record, whose word at 0x04 leads to the text.
    // Zero at 0x0C means no name, so it must be tested before the second read.
    auto name = [&](const u8* it) -> std::string {
        u32 rec = word_at(it, 0x0C);
        return rec ? (const char*)(uintptr_t)word_at((const void*)(uintptr_t)rec, 0x04) : "-";
    };
    // Type letters in the order of the inserts above: text, number, list, integer, short, byte,
    // variable.
    const char types[] = "CNLISB#";
    const char* names[] = {"TEXT", "NUM", "SUB", "-", "S", "B", "V"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(item(i)[0x08], (u8)types[i]) << i;
        EXPECT_EQ(name(item(i)), names[i]) << i;
    }
    // The value starts at 0x10 for these kinds and only its width differs: 8 bytes for a number, 4
    // for a list id or integer, 2 for a short, 1 for a byte.
    double d;
    std::memcpy(&d, item(1) + 0x10, 8);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ((i32)word_at(item(2), 0x10), sub);
    EXPECT_EQ((i32)word_at(item(3), 0x10), 70000);
    i16 s;
    std::memcpy(&s, item(4) + 0x10, 2);
    EXPECT_EQ(s, -7);
    EXPECT_EQ(item(5)[0x10], 200);
    EXPECT_EQ(word_at(item(6), 0x00), 0u);  // the last item ends the chain

    // Texts and variables through the item routines.
    u64 t = SL(slstrng)(item(0));
    // One 64-bit answer carries both the text pointer and its length, and the two helpers take it
    // apart.
    EXPECT_EQ(std::string(sl_answer_text(t), (size_t)sl_answer_length(t)), "abc");
    EXPECT_EQ(SL(slgetnv)(item(6), 0), 9.75);
    EXPECT_EQ(SL(slgetnv)(item(3), 0), 70000.0);
    // The wrong kind of item is told by the answer itself: a null text for a number, NaN for a
    // text.
    EXPECT_EQ(sl_answer_text(SL(slstrng)(item(1))), nullptr);
    EXPECT_TRUE(std::isnan(SL(slgetnv)(item(0), 0)));

    EXPECT_TRUE(list_free(id, true));
    EXPECT_FALSE(list_exists(sub));
}

// Inserts at the end, in front and in the middle, then reads the same list by links, by name and
// by position, since all three have to agree after an insert.
TEST_F(Lists, InsertPositionsKeepChainIndexAndNamesInStep) {
    VlistHandle* hd;
    i32 id = make(&hd);
    ASSERT_EQ(SL(slinsd)(hd, 1, -1, "A", 1), 0);   // A
    ASSERT_EQ(SL(slinsd)(hd, 2, 1, "B", 1), 0);    // B A
    ASSERT_EQ(SL(slinsd)(hd, 3, 2, "A", 1), 0);    // B A3 A1
    ASSERT_EQ(SL(slinsd)(hd, 4, 4, "C", 1), 0);    // B A3 A1 C (count + 1 appends)
    // With four items the positions 1 to 5 and -1 are valid, so 0, 6 and -2 are refused and the
    // list stays as it was.
    EXPECT_EQ(SL(slinsd)(hd, 5, 0, "X", 1), SL_BADARG);
    EXPECT_EQ(SL(slinsd)(hd, 5, 6, "X", 1), SL_BADARG);
    EXPECT_EQ(SL(slinsd)(hd, 5, -2, "X", 1), SL_BADARG);
    EXPECT_EQ(chain(hd), "B,A,A,C");
    EXPECT_EQ(hd->last->name->text, std::string("C"));

    // Occurrences of a name follow the list order, whatever the insert order.
    double v;
    // The A holding 3 was inserted after the A holding 1 but stands before it, so it is occurrence
    // 1.
    EXPECT_EQ(SL(slgnd)(hd, "A", 1, 1, 1, &v, 0), 0);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(SL(slgnd)(hd, "A", 1, 2, 1, &v, 0), 0);
    EXPECT_EQ(v, 1);
    // A missing occurrence still writes the output: the default -1 arrives together with
    // SL_NOITEM.
    EXPECT_EQ(SL(slgnd)(hd, "A", 1, 3, 1, &v, -1), SL_NOITEM);
    EXPECT_EQ(v, -1);
    const double order[] = {2, 3, 1, 4};
    for (i32 i = 1; i <= 4; ++i) {
        EXPECT_EQ(SL(slitmd)(hd, i, &v), 0);
        EXPECT_EQ(v, order[i - 1]);
    }
    EXPECT_EQ(SL(slitmd)(hd, 5, &v), SL_NOITEM);
    EXPECT_EQ(SL(slitmd)(hd, 0, &v), SL_NOITEM);
    list_free(id);
}

// Runs four typed reads over the same names. A read converts only where the value survives it: 12
// fits a short, while 0.5 has a fraction and 40000 is above 32767, so both are SL_WRONGTYPE for
// slgns though slgnd reads them.
TEST_F(Lists, NamedReadsConvertOrAnswerTheDefault) {
    VlistHandle* hd;
    i32 id = make(&hd);
    i32 sub = list_new();
    list_add_number(id, "N", 12);
    list_add_number(id, "HALF", 0.5);
    list_add_number(id, "BIG", 40000);
    list_add_text(id, "T", "text");
    list_add_list(id, "L", sub);
    list_add_number(id, "a", 1);

    struct Case {
        const char* name;
        i32 d, s, l, c;  // answers of slgnd, slgns, slgnl, slgnc
    } cases[] = {
        {"N", 0, 0, SL_WRONGTYPE, SL_WRONGTYPE},
        {"HALF", 0, SL_WRONGTYPE, SL_WRONGTYPE, SL_WRONGTYPE},
        {"BIG", 0, SL_WRONGTYPE, SL_WRONGTYPE, SL_WRONGTYPE},
        {"T", SL_WRONGTYPE, SL_WRONGTYPE, SL_WRONGTYPE, 0},
        {"L", SL_WRONGTYPE, SL_WRONGTYPE, 0, SL_WRONGTYPE},
        {"A", SL_NOITEM, SL_NOITEM, SL_NOITEM, SL_NOITEM},  // case counts
        {"N ", SL_NOITEM, SL_NOITEM, SL_NOITEM, SL_NOITEM},  // so do blanks
        {"", SL_NOITEM, SL_NOITEM, SL_NOITEM, SL_NOITEM},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The outputs start at -5, which differs from the defaults passed below, so a read that
        // fails without storing its default is noticed.
        double d = -5;
        i16 s = -5;
        i32 l = -5;
        VlistText t{};
        EXPECT_EQ(SL(slgnd)(hd, c.name, -999, 1, 1, &d, 99.0), c.d);
        EXPECT_EQ(SL(slgns)(hd, c.name, -999, 1, 1, &s, 32767), c.s);
        EXPECT_EQ(SL(slgnl)(hd, c.name, -999, 1, 1, &l, 7), c.l);
        EXPECT_EQ(SL(slgnc)(hd, c.name, -999, 1, 1, &t, "I", 1), c.c);
        if (c.d) { EXPECT_EQ(d, 99.0); }
        if (c.s) { EXPECT_EQ(s, 32767); }
        if (c.l) { EXPECT_EQ(l, 7); }
        if (c.c) { EXPECT_EQ(std::string(t.text, (size_t)t.length), "I"); }
    }
    i16 s;
    EXPECT_EQ(SL(slgns)(hd, "N", 1, 1, 1, &s, 0), 0);
    EXPECT_EQ(s, 12);
    VlistText t;
    EXPECT_EQ(SL(slgnc)(hd, "T", 1, 1, 1, &t, nullptr, 0), 0);
    EXPECT_EQ(std::string(t.text, (size_t)t.length), "text");
    // The length does not count the NUL, but one follows the text.
    EXPECT_EQ(t.text[t.length], 0);
    i32 l;
    EXPECT_EQ(SL(slgnl)(hd, "L", 1, 1, 1, &l, 0), 0);
    EXPECT_EQ(l, sub);
    // Bad names and modes are refused.
    double d;
    // Refused in turn: a null name with a length, a negative length other than -999, a length of
    // 40000, and occurrence 0, as occurrences count from 1.
    EXPECT_EQ(SL(slgnd)(hd, nullptr, 3, 1, 1, &d, 0), SL_BADARG);
    EXPECT_EQ(SL(slgnd)(hd, "N", -1, 1, 1, &d, 0), SL_BADARG);
    EXPECT_EQ(SL(slgnd)(hd, "N", 40000, 1, 1, &d, 0), SL_BADARG);
    EXPECT_EQ(SL(slgnd)(hd, "N", 1, 0, 1, &d, 0), SL_BADARG);
    list_free(id);
}

// A set looks the name up first: RC exists and keeps its place, TOPIC does not and goes to the
// end. The refused sets must add nothing, which the chain of three names confirms.
TEST_F(Lists, NamedSetsReplaceInPlaceOrAppend) {
    VlistHandle* hd;
    i32 id = make(&hd);
    i32 sub = list_new();
    list_add_text(id, "DESC", "old");
    list_add_number(id, "RC", 5);
    ASSERT_EQ(SL(slsnd)(hd, 0, "RC", 2, 1, 1), 0);
    ASSERT_EQ(SL(slsnc)(hd, "METHOD2", 7, "TOPIC", 5, 1, 1), 0);
    ASSERT_EQ(SL(slsnl)(hd, sub, "DESC", 4, 1, 1), 0);  // kind changes in place
    // A text set from the item's own text.
    VlistText t;
    ASSERT_EQ(SL(slgnc)(hd, "TOPIC", 5, 1, 1, &t, nullptr, 0), 0);
    // The source lies inside the text being replaced: three characters from the second of
    // "METHOD2" give "ETH". The routine must take the new text before it lets go of the old one.
    ASSERT_EQ(SL(slsnc)(hd, t.text + 1, 3, "TOPIC", 5, 1, 1), 0);
    EXPECT_EQ(SL(slsnd)(hd, 1, "", 0, 1, 1), SL_BADARG);
    // A list item must name an open list; 9999 is not one here.
    EXPECT_EQ(SL(slsnl)(hd, 9999, "X", 1, 1, 1), SL_BADARG);

    EXPECT_EQ(chain(hd), "DESC,RC,TOPIC");
    auto items = list_items(id);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].type, 'L');
    EXPECT_EQ(items[0].list, sub);
    EXPECT_EQ(items[1].number, 0);
    EXPECT_EQ(items[2].text, "ETH");
    list_free(id);
}

// Passes bad lists to the routines one after another. Those with a status answer SL_NOLIST, while
// sltype and slsrchc have no room for one in their result and answer 0.
TEST_F(Lists, EveryRoutineRefusesANullOrStaleList) {
    VlistHandle* stale;
    i32 gone = make(&stale);
    list_add_number(gone, "A", 1);
    ASSERT_EQ(SL(slfree)(gone, 0, nullptr), 0);
    // The freed handle reads as an empty list, never as another list.
    EXPECT_EQ(stale->count, 0);
    EXPECT_EQ(stale->first, nullptr);
    EXPECT_EQ(SL(vlistp)(gone, nullptr), nullptr);
    EXPECT_EQ(SL(vlistp)(0, nullptr), nullptr);
    EXPECT_EQ(SL(slfree)(gone, 1, nullptr), SL_NOLIST);
    i32 live = list_new();
    VlistHandle* ok = list_handle(live);

    // Three kinds of bad handle: null, one whose list was freed, and the address of an integer
    // that never was a list. The last two are not null, so a null test alone would let them
    // through.
    for (void* hd : {(void*)nullptr, (void*)stale, (void*)&live}) {
        double d;
        i16 s;
        i32 l;
        VlistText t;
        const char* nm;
        EXPECT_EQ(SL(slclear)(hd, 128, nullptr), SL_NOLIST);
        EXPECT_EQ(SL(slcopy)(hd, ok, 1, nullptr), SL_NOLIST);
        // The copy checks its target as well as its source.
        EXPECT_EQ(SL(slcopy)(ok, hd, 1, nullptr), SL_NOLIST);
        EXPECT_EQ(SL(slgnc)(hd, "A", 1, 1, 1, &t, nullptr, 0), SL_NOLIST);
        EXPECT_EQ(SL(slgnd)(hd, "A", 1, 1, 1, &d, 0), SL_NOLIST);
        EXPECT_EQ(SL(slgnl)(hd, "A", 1, 1, 1, &l, 0), SL_NOLIST);
        EXPECT_EQ(SL(slgns)(hd, "A", 1, 1, 1, &s, 0), SL_NOLIST);
        EXPECT_EQ(SL(slinsc)(hd, "x", 1, -1, "A", 1), SL_NOLIST);
        EXPECT_EQ(SL(slinsd)(hd, 1, -1, "A", 1), SL_NOLIST);
        EXPECT_EQ(SL(slinsl)(hd, live, -1, "A", 1), SL_NOLIST);
        EXPECT_EQ(SL(slinss)(hd, 1, -1, "A", 1), SL_NOLIST);
        EXPECT_EQ(SL(slitmc)(hd, 1, &t), SL_NOLIST);
        EXPECT_EQ(SL(slitmd)(hd, 1, &d), SL_NOLIST);
        EXPECT_EQ(SL(slitml)(hd, 1, &l), SL_NOLIST);
        EXPECT_EQ(SL(slsnc)(hd, "x", 1, "A", 1, 1, 1), SL_NOLIST);
        EXPECT_EQ(SL(slsnd)(hd, 1, "A", 1, 1, 1), SL_NOLIST);
        EXPECT_EQ(SL(slsnl)(hd, live, "A", 1, 1, 1), SL_NOLIST);
        EXPECT_EQ(SL(slni)(hd, 1, &nm, &l), SL_NOLIST);
        EXPECT_EQ(SL(sltype)(hd, 1), 0);
        EXPECT_EQ(SL(slsrchc)(hd, "x", 1, 1), 0);
        EXPECT_EQ(SL(slput)(hd, "t", 1, 2), SL_NOLIST);
    }
    // A stale id is no sublist.
    EXPECT_EQ(SL(slinsl)(ok, gone, -1, "A", 1), SL_BADARG);
    // Items that are not items.
    EXPECT_EQ(sl_answer_text(SL(slstrng)(&live)), nullptr);
    EXPECT_TRUE(std::isnan(SL(slgetnv)(nullptr, 0)));
    list_free(live);
}

// The links run from id to a, from a to b, and from b back to both a and id, with id also holding
// itself. Freeing sublists by plain recursion would never end or would free a list twice.
TEST_F(Lists, ClearAndFreeTakeSublistsAlongAndEndOnCycles) {
    VlistHandle* top;
    i32 id = make(&top);
    i32 a = list_new(), b = list_new(), kept = list_new();
    list_add_list(id, "A", a);
    list_add_list(a, "B", b);
    list_add_list(b, "BACK", a);   // a cycle below the list
    list_add_list(b, "TOP", id);   // and one through it
    list_add_list(id, "SELF", id);
    // Without the sublist bit, clearing leaves the sublists alive.
    list_add_list(kept, "A", a);
    // Flag 0 drops only the item that refers to a. Emptying kept here also means it holds no stale
    // id when a is freed below.
    ASSERT_EQ(SL(slclear)(list_handle(kept), 0, nullptr), 0);
    EXPECT_TRUE(list_exists(a));
    EXPECT_EQ(list_size(kept), 0);

    // Flag 128 takes the sublists too. The walk meets id again through TOP and SELF, yet must
    // leave it open and only empty it.
    ASSERT_EQ(SL(slclear)(top, 128, nullptr), 0);
    EXPECT_TRUE(list_exists(id));  // the cleared list itself stays
    EXPECT_EQ(top->count, 0);
    EXPECT_EQ(top->first, nullptr);
    EXPECT_FALSE(list_exists(a));
    EXPECT_FALSE(list_exists(b));

    a = list_new();
    list_add_list(id, "A", a);
    list_add_list(a, "UP", id);
    // For slfree the second argument 1 asks for the sublists; here the item UP leads back to the
    // list being freed.
    ASSERT_EQ(SL(slfree)(id, 1, nullptr), 0);
    EXPECT_FALSE(list_exists(a));
    list_free(kept);
    EXPECT_EQ(open_lists(), 0u);
}

// A deep copy must map a source list to one copy however often it is met. Otherwise S1 and S2
// would part ways and the link UP would recurse without end.
TEST_F(Lists, CopyWithSublistsKeepsSharingAndCycles) {
    i32 from = list_new(), to = list_new(), shared = list_new();
    list_add_text(from, "T", "x", '$');
    list_add_variable(from, "V", 4);
    list_add_list(from, "S1", shared);
    list_add_list(from, "S2", shared);
    list_add_list(shared, "UP", from);
    list_add_number(shared, "N", 1);
    list_add_list(from, "OBJ", shared, 'O');
    size_t before = open_lists();
    ASSERT_EQ(SL(slcopy)(list_handle(from), list_handle(to), 1, nullptr), 0);
    auto items = list_items(to);
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].type, '$');
    EXPECT_EQ(items[0].text, "x");
    EXPECT_EQ(items[1].number, 4);
    i32 copy = items[2].list;
    EXPECT_NE(copy, shared);
    EXPECT_EQ(items[3].list, copy);     // shared once, copied once
    EXPECT_EQ(items[4].list, shared);   // objects keep their id
    // The copy's back link leads to a copy of `from`, which leads back to it.
    auto up = list_find(copy, "UP");
    ASSERT_TRUE(up);
    EXPECT_NE(up->list, from);
    EXPECT_EQ(list_find(up->list, "S1")->list, copy);
    // Two new lists: the copy of shared, and the copy of from that its UP item needs. The target
    // itself is not used for that back link, and it was already counted in before.
    EXPECT_EQ(open_lists(), before + 2);

    // Without sublists every list item shares its id; a list copies onto itself.
    ASSERT_EQ(SL(slcopy)(list_handle(shared), list_handle(shared), 0, nullptr), 0);
    // Copying appends, so the two items of shared become four. A self copy must stop at the items
    // that were there at the start, or it would chase its own additions.
    EXPECT_EQ(list_size(shared), 4);
    EXPECT_EQ(list_item(shared, 3)->list, from);

    list_free(to);
    list_free(from);
    EXPECT_EQ(open_lists(), 0u);
}

// A copy that runs out of memory part way leaves every list it made below
// the target: freeing the target with its sublists leaves none.
TEST_F(Lists, ACopyThatFailsLeavesItsListsBelowTheTarget) {
    // The item AGAIN refers to a second time, so a failure can also strike while a shared list is
    // being copied.
    i32 from = list_new(), a = list_new(), b = list_new();
    list_add_list(from, "A", a);
    list_add_number(a, "N", 1);
    list_add_list(a, "B", b);
    list_add_text(b, "T", "x");
    list_add_list(from, "AGAIN", a);
    const size_t before = open_lists();
    // Each round makes a later allocation fail, from the first onwards, until a copy gets through
    // without reaching the failing one. That covers the failure points without knowing how many
    // there are.
    for (long n = 1;; ++n) {
        SCOPED_TRACE(n);
        i32 to = list_new();
        h().fail_allocation(n);
        const i32 rc = SL(slcopy)(list_handle(from), list_handle(to), 1, nullptr);
        // The failure is switched off before the cleanup, so that it cannot spill into the next
        // round.
        h().fail_allocation(0);
        list_free(to);
        EXPECT_EQ(open_lists(), before);
        if (rc == 0) break;
        EXPECT_EQ(rc, SL_NOMEM);
        // Ends the test if the copy never succeeds, where the loop would otherwise run on.
        ASSERT_LT(n, 20);
    }
    list_free(from);
}

// Positions count from 1 here, and a position past the end gives SL_NOITEM from slni but type 0
// from sltype.
TEST_F(Lists, ItemNamesTypesAndTextSearch) {
    VlistHandle* hd;
    i32 id = make(&hd);
    list_add_text(id, "", "AB");
    list_add_text(id, "X", "AC  ");
    list_add_number(id, "Y", 1);
    list_add_text(id, "Z", "AC");
    const char* nm;
    i32 len;
    ASSERT_EQ(SL(slni)(hd, 1, &nm, &len), 0);
    // An empty name is answered as an empty text with length 0, not as a null pointer.
    EXPECT_STREQ(nm, "");
    EXPECT_EQ(len, 0);
    ASSERT_EQ(SL(slni)(hd, 2, &nm, &len), 0);
    EXPECT_EQ(std::string(nm, (size_t)len), "X");
    EXPECT_EQ(SL(slni)(hd, 5, &nm, &len), SL_NOITEM);
    EXPECT_EQ(SL(sltype)(hd, 3), 'N');
    EXPECT_EQ(SL(sltype)(hd, 5), 0);
    // The last argument is the position to start from. From 1 the search finds "AC  " at 2; from 3
    // it passes over the number and finds "AC" at 4. A miss answers 0, as for "ab", since case
    // counts.
    EXPECT_EQ(SL(slsrchc)(hd, "AC", 2, 1), 2);   // trailing blanks do not count
    EXPECT_EQ(SL(slsrchc)(hd, "AC ", 3, 3), 4);
    EXPECT_EQ(SL(slsrchc)(hd, "ab", 2, 1), 0);
    VlistText t;
    EXPECT_EQ(SL(slitmc)(hd, 3, &t), SL_WRONGTYPE);
    ASSERT_EQ(SL(slitmc)(hd, 1, &t), 0);
    EXPECT_EQ(std::string(t.text, (size_t)t.length), "AB");
    // Texts beyond 16-bit lengths are refused.
    std::string big(40000, 'x');
    // 32767 is the largest 16-bit signed length: 40000 is refused whole, not cut, while the same
    // buffer with length 32767 is taken.
    EXPECT_EQ(SL(slinsc)(hd, big.data(), (i32)big.size(), -1, nullptr, 0), SL_BADARG);
    EXPECT_EQ(SL(slinsc)(hd, big.data(), 32767, -1, nullptr, 0), 0);
    list_free(id);
}

// Allocations keep failing from the first one until the call with 0, so several routines can be
// tried in a row. An insert that fails must leave links, count and names untouched.
TEST_F(Lists, ExhaustionLeavesListsAsTheyWere) {
    VlistHandle* hd;
    i32 id = make(&hd);
    list_add_number(id, "A", 1);
    h().fail_allocation(1);
    // Starts as a pointer that is not null, to show that a failed slnewl clears the handle.
    void* none = &none;
    EXPECT_EQ(SL(slnewl)(&none, nullptr, 84), 0);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(SL(slinsd)(hd, 2, 1, "B", 1), SL_NOMEM);
    EXPECT_EQ(SL(slsnd)(hd, 3, "C", 1, 1, 1), SL_NOMEM);
    EXPECT_EQ(SL(slsnd)(hd, 4, "A", 1, 1, 1), 0);  // a replacement takes nothing
    h().fail_allocation(0);
    EXPECT_EQ(chain(hd), "A");
    EXPECT_EQ(list_item(id, 1)->number, 4);
    EXPECT_EQ(open_lists(), 1u);
    list_free(id);
}

// A deep copy failing at each of its allocations in turn leaves no list
// that nothing holds: what it hung in `to` goes with `to`.
TEST_F(Lists, FailedDeepCopyLeavesNoListBehind) {
    // The source and its three sublists are four lists, the count that must remain after each
    // round.
    i32 from = list_new();
    for (int k = 0; k < 3; ++k) {
        i32 point = list_new();
        list_add_number(point, "X", k);
        list_add_number(point, "Y", k);
        list_add_list(from, "P", point);
    }
    for (long n = 1;; ++n) {
        SCOPED_TRACE(n);
        i32 to = list_new();
        h().fail_allocation(n);
        const i32 rc = SL(slcopy)(list_handle(from), list_handle(to), 1, nullptr);
        h().fail_allocation(0);
        // The target is freed even when the copy failed, because the sublists already made hang
        // from it and have no other holder.
        list_free(to, true);
        EXPECT_EQ(open_lists(), 4u);
        if (rc == 0) break;
        ASSERT_LT(n, 100);
    }
    list_free(from);
}

// The two lists refer to each other, so the report must count each once and the dump must not
// follow the links for ever.
TEST_F(Lists, ListsLeftOpenAreReportedAndDumpsReachTheLog) {
    i32 id = list_new();
    i32 sub = list_new();
    list_add_list(id, "SUB", sub);
    list_add_list(sub, "UP", id);
    list_add_text(sub, "T", "hello");
    auto p = h().problems();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_NE(p[0].find("list still open"), std::string::npos);

    // 18 is the length of the heading with its trailing blank, which the first log line has to
    // start with.
    ASSERT_EQ(SL(slput)(list_handle(id), "The invalid list: ", 18, 2), 0);
    ASSERT_GE(h().log().size(), 4u);
    EXPECT_EQ(h().log()[0].text.rfind("The invalid list: list ", 0), 0u);
    std::string all;
    for (auto& l : h().log()) all += l.text + "\n";
    EXPECT_NE(all.find("'hello'"), std::string::npos);
    // When the dump comes back to a list already printed, it writes this note in place of the
    // items.
    EXPECT_NE(all.find("(shown above)"), std::string::npos);
    // Freeing id reaches sub as well, which is why no problem remains.
    list_free(id);
    EXPECT_TRUE(h().problems().empty());
}

}  // namespace
