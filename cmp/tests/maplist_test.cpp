// Maplists and entries: lookups by key, varstring key and index, fresh
// missing entries, duplicates and removal, 16-bit limits, exhaustion.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "maplist_fixture.h"

using namespace mltest;

namespace {

class Maplists : public PoolTest {
protected:
    maplist* make() {
        maplist* ml = ml_create(pool());
        EXPECT_NE(ml, nullptr);
        return ml;
    }
    static void expect_fresh_missing(const entry* e) {
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->datatype, E_MISSING);
        EXPECT_EQ(e->index, -1);
        EXPECT_EQ(e->key.length, 0);
        EXPECT_EQ(e->key.text, nullptr);
    }
};

TEST_F(Maplists, LookupsByKeyVkeyAndIndex) {
    maplist* ml = make();
    entry* upper = ml_add_number(ml, "A", 1);
    entry* lower = ml_add_number(ml, "a", 2);
    entry* blank = ml_add_number(ml, "A ", 3);
    entry* long_key = ml_add_string(ml, "LONGER KEY", "text");
    entry* keyless1 = ml_add_number(ml, nullptr, 4);
    entry* keyless2 = ml_add_number(ml, "", 5);
    ASSERT_EQ(ml_get_size(ml), 6);

    struct Case {
        const char* key;
        i32 length;  // of the varstring key
        entry* want;
    } cases[] = {
        {"A", 1, upper},
        {"a", 1, lower},
        {"A ", 2, blank},          // trailing blanks count
        {"A  ", 3, nullptr},
        {"LONGER KEY", 10, long_key},
        {"LONGER", 6, nullptr},    // a prefix is another key
        {"B", 1, nullptr},
        {"", 0, keyless2},         // the empty key finds the newest keyless entry
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.key);
        varstring vk = vs_of(c.key, c.length);
        entry* by_v = ml_get_entry_by_vkey(ml, &vk);
        entry* by_k = ml_get_entry_by_key(ml, c.key);
        if (c.want) {
            EXPECT_EQ(by_v, c.want);
            EXPECT_EQ(by_k, c.want);
        } else {
            expect_fresh_missing(by_v);
            expect_fresh_missing(by_k);
        }
    }
    // A null key is the empty key by text, no key at all as a varstring.
    EXPECT_EQ(ml_get_entry_by_key(ml, nullptr), keyless2);
    EXPECT_EQ(ml_get_entry_by_vkey(ml, nullptr), nullptr);
    // A varstring key of length 0 is the empty key, even when its text
    // carries no terminator (none is looked for).
    std::unique_ptr<char[]> bytes(new char[3]{'A', 'B', 'C'});
    varstring empty = vs_of(bytes.get(), 0);
    EXPECT_EQ(ml_get_entry_by_vkey(ml, &empty), keyless2);
    varstring ab = vs_of(bytes.get(), 2);
    expect_fresh_missing(ml_get_entry_by_vkey(ml, &ab));
    // By index: slots in order, -1 null, at or past the end a fresh missing entry.
    EXPECT_EQ(ml_get_entry_by_index(ml, 0), upper);
    EXPECT_EQ(ml_get_entry_by_index(ml, 4), keyless1);
    EXPECT_EQ(ml_get_entry_by_index(ml, -1), nullptr);
    expect_fresh_missing(ml_get_entry_by_index(ml, 6));
    EXPECT_EQ(ml_get_size(ml), 6);
}

TEST_F(Maplists, MissesAnswerFreshMissingEntriesAndAddNothing) {
    maplist* ml = make();
    ml_add_number(ml, "A", 1);
    entry* m1 = ml_get_entry_by_key(ml, "Z");
    entry* m2 = ml_get_entry_by_key(ml, "Z");
    expect_fresh_missing(m1);
    EXPECT_NE(m1, m2);
    EXPECT_TRUE(std::isnan(e_get_dvalue(m1)));
    EXPECT_EQ(ml_get_size(ml), 1);
    // A gap left by placing past the end reads as null, the end as missing.
    entry* far = e_create(pool(), "FAR", 3, nullptr, E_STRING);
    ASSERT_EQ(ml_add_entry(ml, far), far);
    EXPECT_EQ(ml_get_size(ml), 4);
    EXPECT_EQ(ml_get_entry_by_index(ml, 1), nullptr);
    EXPECT_EQ(ml_get_entry_by_key(ml, "FAR"), far);
    // No memory: a miss answers null rather than a missing entry.
    h().fail_allocation(1);
    EXPECT_EQ(ml_get_entry_by_key(ml, "Z"), nullptr);
    EXPECT_EQ(ml_get_entry_by_key(ml, "A")->value.number, 1);
    h().fail_allocation(0);
    // Null maplists.
    EXPECT_EQ(ml_get_size(nullptr), -1);
    EXPECT_EQ(ml_get_entry_by_key(nullptr, "A"), nullptr);
    EXPECT_EQ(ml_get_entry_by_index(nullptr, 0), nullptr);
    EXPECT_EQ(ml_add_number(nullptr, "A", 1), nullptr);
    EXPECT_EQ(ml_get_poolh(nullptr), nullptr);
}

TEST_F(Maplists, DuplicateKeysSurviveRemoval) {
    for (int older_first : {0, 1}) {
        SCOPED_TRACE(older_first ? "older removed first" : "newer removed first");
        maplist* ml = make();
        entry* old_a = ml_add_number(ml, "A", 1);
        ml_add_number(ml, "B", 9);
        entry* new_a = ml_add_number(ml, "A", 2);
        EXPECT_EQ(ml_get_size(ml), 3);
        EXPECT_EQ(ml_get_entry_by_key(ml, "A"), new_a);
        EXPECT_EQ(ml_get_entry_by_index(ml, 0), old_a);

        entry* first = older_first ? old_a : new_a;
        entry* second = older_first ? new_a : old_a;
        ASSERT_EQ(ml_remove_entry(ml, first), first);
        // The removed entry may be changed afterwards; the index does not lean on it.
        e_copy(first, ml_get_entry_by_key(ml, "B"));
        EXPECT_EQ(ml_get_entry_by_key(ml, "A"), second);
        EXPECT_EQ(ml_remove_entry(ml, first), nullptr);  // already removed
        ASSERT_EQ(ml_remove_entry(ml, second), second);
        expect_fresh_missing(ml_get_entry_by_key(ml, "A"));
        EXPECT_EQ(ml_get_entry_by_key(ml, "B")->value.number, 9);
        EXPECT_EQ(ml_get_size(ml), 1);
        ml_free(ml);
    }
}

TEST_F(Maplists, KeylessDuplicatesAndForeignEntries) {
    maplist* ml = make();
    entry* k1 = ml_add_string(ml, nullptr, "one");
    entry* k2 = ml_add_string(ml, nullptr, "two");
    EXPECT_EQ(ml_get_entry_by_key(ml, ""), k2);
    ASSERT_EQ(ml_remove_entry(ml, k2), k2);
    EXPECT_EQ(ml_get_entry_by_key(ml, ""), k1);
    // A foreign entry with the same text removes nothing.
    entry* foreign = e_create(pool(), nullptr, 0, "one", E_STRING);
    EXPECT_EQ(ml_remove_entry(ml, foreign), nullptr);
    EXPECT_EQ(ml_get_size(ml), 1);
    EXPECT_EQ(ml_get_entry_by_key(ml, ""), k1);
}

TEST_F(Maplists, AddersStoreByTheirRules) {
    maplist* ml = make();
    maplist* sub = make();
    char text[] = "shared";
    varstring vs = vs_of(text, 3);
    entry* n = ml_add_number(ml, "N", 2.5);
    entry* s = ml_add_string(ml, "S", text);
    entry* v = ml_add_varstring(ml, "V", &vs);
    entry* m = ml_add_maplist(ml, "M", sub);
    varstring vkey = vs_of("VK", 2);
    entry* nv = ml_add_number_v(ml, &vkey, 7);
    ASSERT_TRUE(n && s && v && m && nv);
    vs.length = 1;  // the varstring was copied by value ...
    text[0] = 'S';  // ... the texts are the caller's
    EXPECT_EQ(e_get_dvalue(n), 2.5);
    EXPECT_STREQ((const char*)e_get_value(s), "Shared");
    EXPECT_EQ(e_get_vvalue(v)->length, 3);
    EXPECT_EQ(e_get_vvalue(v)->text, text);
    EXPECT_EQ(e_get_value(m), sub);
    EXPECT_EQ(key_of(ml_get_entry_by_key(ml, "VK")), "VK");
    const int types[] = {E_NUMBER, E_STRING, E_VARSTRING, E_MAPLIST, E_NUMBER};
    for (i32 i = 0; i < 5; ++i) EXPECT_EQ(e_get_datatype(ml_get_entry_by_index(ml, i)), types[i]);
    EXPECT_EQ(e_is_number(n) + e_is_string(s) + e_is_varstring(v) + e_is_maplist(m), 4);
    EXPECT_TRUE(e_is_missing(nullptr));
    // Five appends: capacities 1, 2, 4, 8.
    EXPECT_EQ(ml->list->capacity, 8);
    // Setters keep to their datatype.
    EXPECT_EQ(e_set_dvalue(s, 1.0), nullptr);
    EXPECT_EQ(e_set_vvalue(n, &vs), nullptr);
    EXPECT_EQ(e_get_vvalue(n), nullptr);
    EXPECT_EQ(e_set_vvalue2(v, "abcd"), v);
    EXPECT_EQ(e_get_vvalue(v)->length, 4);
    EXPECT_EQ(e_get_vvalue(v)->size, 5);
    EXPECT_EQ(e_get_index(nullptr), -1);
    EXPECT_EQ(e_get_key(nullptr), nullptr);
    EXPECT_EQ(e_get_key(n)->length, 1);
    // An entry with a copy of its key in its own block.
    char key[] = "KEYED";
    double d = 4;
    entry* c = e_create_copy(pool(), key, 3, -1, &d, E_NUMBER);
    ASSERT_NE(c, nullptr);
    key[0] = 'X';
    EXPECT_EQ(key_of(c), "KEY");
    EXPECT_EQ(c->key.text[3], 0);
    EXPECT_EQ(c->key.text, (char*)(c + 1));
    EXPECT_EQ(e_get_dvalue(c), 4);
    ASSERT_EQ(ml_add_entry(ml, c), c);
    EXPECT_EQ(ml_get_entry_by_key(ml, "KEY"), c);
    entry* keyless = e_create_copy(pool(), key, 0, -1, nullptr, E_STRING);
    ASSERT_NE(keyless, nullptr);
    EXPECT_EQ(keyless->key.text, nullptr);
    std::string over(32768, 'k');
    EXPECT_EQ(e_create_copy(pool(), over.c_str(), 32768, -1, nullptr, E_STRING), nullptr);
    EXPECT_EQ(e_create_copy(pool(), nullptr, 2, -1, nullptr, E_STRING), nullptr);
}

TEST_F(Maplists, SixteenBitLengthsAreRefusedNotWrapped) {
    maplist* ml = make();
    std::string at_limit(32767, 'k');
    std::string over(32768, 'k');
    EXPECT_EQ(ml_add_number(ml, over.c_str(), 1), nullptr);
    ASSERT_NE(ml_add_number(ml, at_limit.c_str(), 2), nullptr);
    EXPECT_EQ(ml_get_size(ml), 1);
    EXPECT_EQ(ml_get_entry_by_key(ml, at_limit.c_str())->value.number, 2);
    expect_fresh_missing(ml_get_entry_by_key(ml, over.c_str()));
    // A varstring whose length wrapped negative is no key and no value.
    varstring wrapped = vs_of(over.c_str(), 0);
    wrapped.length = (i16)(u16)32768;
    EXPECT_EQ(ml_add_number_v(ml, &wrapped, 3), nullptr);
    EXPECT_EQ(ml_add_varstring(ml, "W", &wrapped), nullptr);
    expect_fresh_missing(ml_get_entry_by_vkey(ml, &wrapped));
    // A zero-terminated varstring value holds up to the same limit; the
    // size of the longest cannot count its terminator.
    entry* v = ml_add_varstring(ml, "V", nullptr);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(e_set_vvalue2(v, over.c_str()), nullptr);
    EXPECT_EQ(e_get_vvalue(v)->length, 0);
    EXPECT_EQ(e_set_vvalue2(v, at_limit.c_str()), v);
    EXPECT_EQ(e_get_vvalue(v)->length, 32767);
    EXPECT_EQ(e_get_vvalue(v)->size, 32767);
    EXPECT_EQ(e_set_vvalue2(v, at_limit.c_str() + 1), v);
    EXPECT_EQ(e_get_vvalue(v)->size, 32767);
    EXPECT_EQ(ml_get_size(ml), 2);
}

TEST_F(Maplists, ExhaustionAnswersCleanly) {
    // Fail the n-th allocation of a small session, for every n it makes.
    for (long n = 1; n <= 40; ++n) {
        SCOPED_TRACE(n);
        h().fail_allocation(n, true);
        maplist* ml = ml_create(pool());
        if (!ml) continue;
        std::vector<entry*> added;
        static const char* const keys[] = {"K0", "K1", "K2", "K3"};  // keys are not copied
        for (int i = 0; i < 6; ++i) {
            entry* e = ml_add_number(ml, keys[i % 4], i);
            if (e) added.push_back(e);
        }
        h().fail_allocation(0);
        // What was added is in place; each key finds its newest entry,
        // unless its index node was the allocation that failed.
        ASSERT_EQ(ml_get_size(ml), (i32)added.size());
        for (i32 s = 0; s < ml_get_size(ml); ++s) EXPECT_EQ(ml_get_entry_by_index(ml, s)->index, s);
        for (entry* e : added) {
            entry* found = ml_get_entry_by_key(ml, key_of(e).c_str());
            ASSERT_NE(found, nullptr);
            EXPECT_TRUE(e_is_missing(found) || key_of(found) == key_of(e));
        }
        ml_free(ml);
    }
    // ml_create itself, failing at each of its allocations.
    for (long n = 1; n <= 6; ++n) {
        h().fail_allocation(n, true);
        maplist* ml = ml_create(pool());
        h().fail_allocation(0);
        if (ml) ml_free(ml);
    }
}

TEST_F(Maplists, PrintWalksNestedAndCyclicMaplistsByKeyLength) {
    maplist* ml = make();
    maplist* sub = make();
    std::unique_ptr<char[]> key(new char[2]{'K', 'Y'});  // no terminator
    varstring vk = vs_of(key.get(), 2);
    ml_add_number_v(ml, &vk, 1);
    ml_add_maplist(ml, "SUB", sub);
    ml_add_number(sub, "X", 1);
    ml_add_number(sub, nullptr, 2);
    ml_add_maplist(sub, "BACK", ml);  // a cycle
    long before = h().calls(30, 79);
    ml_print(ml);
    EXPECT_EQ(h().calls(30, 79) - before, 4);  // KY, SUB, X, BACK: each once
    EXPECT_TRUE(h().log().empty());
    ml_print(nullptr);
}

}  // namespace
