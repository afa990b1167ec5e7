// Hash tables: bucket counts, the hash and compare functions, insert,
// replace, lookup and remove, case-blind keys, iteration, diagnostics and
// clean failure answers.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "kor/frame.h"
#include "kor/shash.h"
#include "korsim/testing.h"
#include "counting_pool.h"

using namespace korsim;

// The test executable carries the frame but is no deliverable: an empty
// module-record list satisfies the image record.  Weak, so that another test
// source of this executable may define the list as well.
extern "C" __attribute__((weak)) const ModuleRecord* const mcn_pcns[2] = {nullptr, nullptr};

namespace {


struct VS {
    i16 size;
    i16 length;
    const char* text;
};
static_assert(sizeof(VS) == 8);
VS vs(const char* t) { return VS{(i16)std::strlen(t), (i16)std::strlen(t), t}; }

class ShashTest : public CountingPoolTest {
protected:
    shash* make(i32 hint, shash_hash_fn hf, shash_comp_fn cf, i32 case_blind = 0, i32 user = 0,
                i32 nodes = 10) {
        hash_config c = {pool(), user, hint, nodes, hf, cf, case_blind};
        return shash_create_table(&c);
    }
    shash* int_table() { return make(0, &intHash, &intComp); }  // 29 buckets
};

int items[8];

TEST(SharedPrimes, LargerPrimeForHints) {
    struct Case {
        i32 hint;
        u32 count;
        i32 rc;
    } cases[] = {{28, 29, 0},          {29, 37, 0},          {-1, 29, 0},
                 {INT_MIN, 29, 0},     {8009, 12007, 0},     {2097221722, 2097221723u, 0},
                 {2097221723, 2097221723u, 1}, {INT_MAX, 2097221723u, 1}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.hint);
        u32 count = 0;
        EXPECT_EQ(get_larger_prime(c.hint, &count), c.rc);
        EXPECT_EQ(count, c.count);
    }
    EXPECT_EQ(rskprimes[45], 2505);  // used as it stands, though not prime
}

TEST_F(ShashTest, HashFunctionsAnswerTheirValuesAndStayInsideTheTable) {
    const u32 big = 2097221723u;
    EXPECT_EQ(zhash("abc", 29, 3), 4u);
    EXPECT_EQ(zhash("abc", 29, 0), 0u);
    EXPECT_EQ(zhash("abc", 29, -4), 0u);
    EXPECT_EQ(zhash("abcde", big, 5), 0x61626364u ^ 0x65u);  // big-endian chunks, tail in the low byte
    EXPECT_EQ(charHash("abc", 29, 0), 4u);                   // zero-terminated length
    EXPECT_EQ(charHash("abcdef", 29, 3), 4u);                // fixed length
    VS k = vs("abc");
    EXPECT_EQ(varstringHash(&k, 29, 0), 4u);
    // Sum of upper(c) * ((L - 1 - j) XOR 31).
    EXPECT_EQ(charHashU("abc", big, 0), 65u * 29 + 66u * 30 + 67u * 31);
    EXPECT_EQ(charHashU("aBc", 29, 0), charHashU("AbC", 29, 0));
    EXPECT_EQ(varstringHashU(&k, 29, 0), charHashU("ABC", 29, 0));
    EXPECT_EQ(charHashU("", 29, 0), 0u);

    // Keys whose sums pass 2^31 and negative integers still land in range.
    std::string longkey(6000, '\xFF');
    i32 neg[] = {-1, INT_MIN, -29, -30};
    for (i32 p : rskprimes) {
        EXPECT_LT(charHashU(longkey.c_str(), (u32)p, 0), (u32)p);
        for (i32 v : neg) EXPECT_LT(intHash(&v, (u32)p, 0), (u32)p) << v;
    }
}

TEST_F(ShashTest, CompareFunctions) {
    struct Case {
        shash_comp_fn f;
        const char* a;
        const char* b;
        i32 length;
        bool equal;
    } cases[] = {
        {&charComp, "abc", "abc", 0, true},   {&charComp, "abc", "ABC", 0, false},
        {&charComp, "ab", "ab  ", 0, true},   {&charComp, "abc", "abd", 0, false},
        {&charComp, "abX", "abY", 2, true},   {&charComp, "abc", "abd", -1, false},
        {&charCompU, "abc", "ABC", 0, true},  {&charCompU, "ab", "ab ", 0, false},
        {&charCompU, "abX", "ABY", 2, true},  {&charCompU, "abc", "abd", 0, false},
        {&charCompU, "abc", "abd", -1, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + "/" + c.b + "/" + std::to_string(c.length));
        EXPECT_EQ(c.f(c.a, c.b, c.length) == 0, c.equal);
    }
    EXPECT_EQ(charCompU("ab", "abc", 0), -1);
    EXPECT_EQ(charCompU("abc", "ab", 0), 1);

    VS a = vs("abc"), A = vs("ABC"), ab = vs("ab");
    EXPECT_EQ(varstringComp(&a, &a, 0), 0);
    EXPECT_NE(varstringComp(&a, &A, 0), 0);
    EXPECT_EQ(varstringComp(&ab, &a, 0), -1);
    EXPECT_EQ(varstringComp(&a, &ab, 0), 1);
    EXPECT_EQ(varstringCompU(&a, &A, 0), 0);
    EXPECT_EQ(varstringCompU(&ab, &A, 0), -1);
    VS none{0, 0, nullptr};
    EXPECT_EQ(varstringComp(&none, &none, 0), 0);  // keyless entries share the empty key

    i32 x = 7, y = 7, z = -7;
    EXPECT_EQ(intComp(&x, &y, 0), 0);
    EXPECT_EQ(intComp(&x, &z, 0), 1);
}

TEST_F(ShashTest, InsertReplaceQueryRemove) {
    shash* t = make(0, nullptr, nullptr, 0);  // charHash, charComp
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(shash_get_num_buckets(t), 29u);
    EXPECT_EQ(t->hash, &charHash);
    EXPECT_EQ(t->compare, &charComp);
    EXPECT_EQ(t->empty_buckets, 29);
    const char* keys[] = {"alpha", "beta", "gamma"};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(shash_insert_item(t, keys[i], &items[i]), 0);
    EXPECT_EQ(shash_get_num_items(t), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(shash_query_item(t, keys[i]), &items[i]);
    EXPECT_EQ(shash_query_item(t, "ALPHA"), nullptr);
    EXPECT_EQ(shash_query_item(t, "delta"), nullptr);

    // An equal key (another pointer) replaces the item and takes no node.
    char beta2[] = "beta";
    u32 left = t->nodes->left;
    EXPECT_EQ(shash_insert_item(t, beta2, &items[5]), 0);
    EXPECT_EQ(shash_get_num_items(t), 3u);
    EXPECT_EQ(t->nodes->left, left);
    EXPECT_EQ(shash_query_item(t, "beta"), &items[5]);

    EXPECT_EQ(shash_remove_item(t, "beta"), &items[5]);
    EXPECT_EQ(shash_remove_item(t, "beta"), nullptr);
    EXPECT_EQ(shash_query_item(t, "beta"), nullptr);
    EXPECT_EQ(shash_get_num_items(t), 2u);
    EXPECT_EQ(shash_remove_item(t, "alpha"), &items[0]);
    EXPECT_EQ(shash_remove_item(t, "gamma"), &items[2]);
    EXPECT_EQ(shash_get_num_items(t), 0u);
    EXPECT_EQ(t->empty_buckets, 29);  // each bucket counts as empty again

    // Null arguments.
    EXPECT_EQ(shash_insert_item(nullptr, "k", &items[0]), 1);
    EXPECT_EQ(shash_insert_item(t, nullptr, &items[0]), 1);
    EXPECT_EQ(shash_insert_item(t, "k", nullptr), 1);
    EXPECT_EQ(shash_query_item(t, nullptr), nullptr);
    EXPECT_EQ(shash_query_item(nullptr, "k"), nullptr);
    EXPECT_EQ(shash_remove_item(nullptr, "k"), nullptr);
    EXPECT_EQ(shash_remove_item(t, nullptr), nullptr);
    EXPECT_EQ(shash_get_num_items(nullptr), 0u);
    EXPECT_EQ(shash_get_num_buckets(nullptr), 0u);
    shash_delete_table(t);
    shash_delete_table(nullptr);
    EXPECT_EQ(pool_->live, 0);
}

TEST_F(ShashTest, ChainsKeepInsertionOrderAndReplacedItemsKeepTheirPlace) {
    shash* t = int_table();
    ASSERT_NE(t, nullptr);
    i32 keys[] = {0, 29, 58, 5, -29};  // 0, 29, 58 and -29 share bucket 0 with 29 buckets
    for (int i = 0; i < 5; ++i) ASSERT_EQ(shash_insert_item(t, &keys[i], &items[i]), 0);
    EXPECT_EQ(t->max_depth, 3);
    EXPECT_EQ(t->empty_buckets, 29 - 3);  // -29 lands in a bucket of its own
    for (int i = 0; i < 5; ++i) EXPECT_EQ(shash_query_item(t, &keys[i]), &items[i]);

    i32 again = 29;
    ASSERT_EQ(shash_insert_item(t, &again, &items[7]), 0);
    shashi* it = shash_create_iterator(t);
    ASSERT_NE(it, nullptr);
    std::vector<void*> walk;
    for (void* p = shashi_first_item(it); p; p = shashi_next_item(it)) walk.push_back(p);
    ASSERT_GE(walk.size(), 3u);
    EXPECT_EQ(walk[0], &items[0]);
    EXPECT_EQ(walk[1], &items[7]);  // the replaced item, at the first key's place
    EXPECT_EQ(walk[2], &items[2]);
    EXPECT_EQ(walk.size(), 5u);

    // Removing the middle and then the head of a chain keeps the rest reachable.
    EXPECT_EQ(shash_remove_item(t, &keys[1]), &items[7]);
    EXPECT_EQ(shash_remove_item(t, &keys[0]), &items[0]);
    EXPECT_EQ(shash_query_item(t, &keys[2]), &items[2]);
    EXPECT_EQ(t->buckets[0]->key, &keys[2]);
    EXPECT_EQ(t->max_depth, 3);  // never lowered
    EXPECT_EQ(shashi_first_key(it), &keys[2]);
    shash_delete_iterator(it);
    shash_delete_iterator(nullptr);
    shash_delete_table(t);
    EXPECT_EQ(pool_->live, 0);
}

TEST_F(ShashTest, CaseBlindTablesFindKeysWhateverTheirCase) {
    // shash_init_table: case-blind text keys.
    shash* u = shash_init_table(pool(), 0, -1);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->hash, &charHashU);
    EXPECT_EQ(u->compare, &charCompU);
    EXPECT_EQ(u->case_blind, 1);
    EXPECT_EQ(shash_insert_item(u, "abc", &items[0]), 0);
    EXPECT_EQ(shash_query_item(u, "ABC"), &items[0]);
    EXPECT_EQ(shash_insert_item(u, "AbC", &items[1]), 0);  // the same key: a replace
    EXPECT_EQ(shash_get_num_items(u), 1u);
    EXPECT_EQ(shash_remove_item(u, "aBc"), &items[1]);

    // A positive user data is a fixed key length.
    shash* f = shash_init_table(pool(), 0, 3);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->user, 3);
    EXPECT_EQ(shash_insert_item(f, "abcX", &items[0]), 0);
    EXPECT_EQ(shash_query_item(f, "ABCY"), &items[0]);

    // The case-sensitive pair does not match another case.
    shash* s = make(0, nullptr, nullptr, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(shash_insert_item(s, "abc", &items[0]), 0);
    EXPECT_EQ(shash_query_item(s, "ABC"), nullptr);

    // varstring keys, case-blind.
    shash* v = shash_init_varU_table(pool(), 100);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->case_blind, 0);
    VS k1 = vs("Counterparty"), k2 = vs("COUNTERPARTY"), k3 = vs("Counter");
    EXPECT_EQ(shash_insert_item(v, &k1, &items[0]), 0);
    EXPECT_EQ(shash_query_item(v, &k2), &items[0]);
    EXPECT_EQ(shash_query_item(v, &k3), nullptr);

    for (shash* t : {u, f, s, v}) shash_delete_table(t);
    EXPECT_EQ(pool_->live, 0);
}

TEST_F(ShashTest, InitTableSizesBucketsAndNodeBlocksFromTheExpectedCount) {
    struct Case {
        i32 expected;
        u32 buckets;
        u32 node_block;
    } cases[] = {{1000, 59, 12000}, {100, 29, 1200}, {0, 29, 1000}, {-100, 29, 1000}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.expected);
        shash* t = shash_init_table(pool(), c.expected, -1);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->num_buckets, c.buckets);
        EXPECT_EQ(t->user, 0);
        EXPECT_EQ(t->nodes->block_size, c.node_block);
        EXPECT_EQ(t->nodes->zero, 1);
        shash_delete_table(t);
    }
    // The raised node count is written back into the config.
    hash_config c = {pool(), 0, 0, 3, nullptr, nullptr, 1};
    shash* t = shash_create_table(&c);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(c.nodes_per_block, 10);
    shash_delete_table(t);
    EXPECT_EQ(pool_->live, 0);
}

TEST_F(ShashTest, SizeProductsThatWouldOverflowAreRefusedOrClamped) {
    // 2097221723 buckets of 4 bytes do not fit in 32 bits.
    EXPECT_EQ(make(2000000000, &intHash, &intComp), nullptr);
    // A huge node count asks for the largest node block.
    shash* t = make(0, &intHash, &intComp, 0, 0, INT_MAX);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->nodes->block_size, 100000u);
    shash_delete_table(t);
}

TEST_F(ShashTest, IteratorsWalkItemsAndKeys) {
    shash* t = int_table();
    ASSERT_NE(t, nullptr);
    shashi* it = shash_create_iterator(t);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(shashi_first_item(it), nullptr);
    EXPECT_EQ(shashi_next_item(it), nullptr);
    EXPECT_EQ(shashi_first_key(it), nullptr);
    EXPECT_EQ(shashi_current_item(it), nullptr);

    i32 keys[] = {11, 3, 40};  // buckets 11, 3, 11
    for (int i = 0; i < 3; ++i) ASSERT_EQ(shash_insert_item(t, &keys[i], &items[i]), 0);
    std::vector<void*> want = {&items[1], &items[0], &items[2]};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::vector<void*> got;
        for (void* p = shashi_first_item(it); p; p = shashi_next_item(it)) {
            got.push_back(p);
            EXPECT_EQ(shashi_current_item(it), p);
        }
        EXPECT_EQ(got, want);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(shashi_next_item(it), nullptr);
    }
    std::vector<const void*> gotk;
    for (const void* k = shashi_first_key(it); k; k = shashi_next_key(it)) {
        gotk.push_back(k);
        EXPECT_EQ(shashi_current_key(it), k);
    }
    EXPECT_EQ(gotk, (std::vector<const void*>{&keys[1], &keys[0], &keys[2]}));
    // Items and keys walk the same nodes and may be mixed.
    EXPECT_EQ(shashi_first_key(it), &keys[1]);
    EXPECT_EQ(shashi_next_item(it), &items[0]);

    EXPECT_EQ(shashi_first_item(nullptr), nullptr);
    EXPECT_EQ(shashi_next_key(nullptr), nullptr);
    EXPECT_EQ(shashi_current_key(nullptr), nullptr);
    shashi orphan{};
    EXPECT_EQ(shashi_first_item(&orphan), nullptr);
    EXPECT_EQ(shash_create_iterator(nullptr), nullptr);
    shash_delete_iterator(it);
    shash_delete_table(t);
    EXPECT_EQ(pool_->live, 0);
}

TEST_F(ShashTest, ExhaustedMemoryGivesCleanFailureAnswers) {
    // Table record, bucket array, node mblock record, its array, its first
    // block: each failure answers null.
    for (long n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        h().fail_allocation(n);
        EXPECT_EQ(int_table(), nullptr);
        h().fail_allocation(0);
    }
    long left_behind = pool_->live;  // failed creations leave their pieces in the pool
    shash* t = int_table();  // node blocks of 1000 bytes: 62 nodes
    ASSERT_NE(t, nullptr);
    std::vector<i32> keys(63);
    for (int i = 0; i < 62; ++i) {
        keys[i] = i;
        ASSERT_EQ(shash_insert_item(t, &keys[i], &items[0]), 0);
    }
    keys[62] = 62;  // bucket 4, already in use
    i32 empty_buckets = t->empty_buckets, max_depth = t->max_depth;
    h().fail_allocation(1);
    EXPECT_EQ(shash_insert_item(t, &keys[62], &items[1]), 2);
    EXPECT_EQ(shash_get_num_items(t), 62u);
    EXPECT_EQ(shash_query_item(t, &keys[62]), nullptr);
    EXPECT_EQ(t->empty_buckets, empty_buckets);
    EXPECT_EQ(t->max_depth, max_depth);
    // A replace needs no node, so it still succeeds.
    EXPECT_EQ(shash_insert_item(t, &keys[4], &items[2]), 0);
    EXPECT_EQ(shash_query_item(t, &keys[4]), &items[2]);
    EXPECT_EQ(shash_create_iterator(t), nullptr);
    h().fail_allocation(0);
    EXPECT_EQ(shash_insert_item(t, &keys[62], &items[1]), 0);
    EXPECT_EQ(shash_get_num_items(t), 63u);
    shash_delete_table(t);
    EXPECT_EQ(pool_->live, left_behind);
}

TEST_F(ShashTest, DiagnosticsPrintTheTableShape) {
    shash* t = int_table();
    ASSERT_NE(t, nullptr);
    i32 keys[] = {0, 29, 2};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(shash_insert_item(t, &keys[i], &items[i]), 0);
    shash_print_detailed_diagnostics(t);
    const auto& lines = h().print_lines();
    ASSERT_EQ(lines.size(), 5u + 1 + 29);
    EXPECT_EQ(lines[0], "Printing hashtable diagnostics");
    EXPECT_EQ(lines[1], "No. of elements: 3");
    EXPECT_EQ(lines[2], "No. of hash keys/buckets: 29");
    EXPECT_EQ(lines[3], "Maximum depth of any bucket: 2");
    EXPECT_EQ(lines[4], "No. of empty buckets: 27");
    EXPECT_EQ(lines[5], "Bucket No.\tDepth");
    EXPECT_EQ(lines[6], "0\t2");
    EXPECT_EQ(lines[7], "1\t0");
    EXPECT_EQ(lines[8], "2\t1");
    EXPECT_EQ(lines[34], "28\t0");
    shash_print_summary_diagnostics(nullptr);
    EXPECT_EQ(lines.size(), 35u);
    shash_delete_table(t);
}

}  // namespace
