// shash against std::unordered_map: building a table from empty, looking up
// every key (in shuffled order), and walking every item, at 10^3 to 10^6
// keys.  Ratios are shash time / unordered_map time.
//
// Two kinds of table:
//   text   zero-terminated 16-character names of letters and digits in a
//          case-blind table made by shash_init_table(pool, keys, -1): the
//          sizing the risk API base uses (size hint keys / 20) with
//          charHashU, whose sums of weighted characters spread over a few
//          thousand buckets at most, so large tables grow long chains;
//          against unordered_map<string_view, void*>.
//   int    int32 keys with intHash and intComp and a size hint of the key
//          count (chains of about one node); against unordered_map<int32_t,
//          void*>.
// Neither side is told the key count in advance beyond what its creation
// takes: unordered_map grows as it goes, shash never rehashes.  Queries look
// up every key in shuffled order, at most 100000 of them per round.  After
// each shash table its shape is printed: buckets, buckets in use, longest
// chain.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bench.h"
#include "kor/shash.h"

using korbench::keep;
using korbench::report;
using korbench::seconds;

namespace {

int g_items[1];
void* item() { return g_items; }

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "shash_bench: %s\n", what);
    std::exit(1);
}

long reps_for(long n) { return std::max(1L, 300000L / n); }

constexpr size_t kMaxQueries = 100000;

void print_shape(const shash* t) {
    std::printf("%-22s %9u  buckets %u, in use %u, longest chain %d\n", "", shash_get_num_items(t),
                shash_get_num_buckets(t), shash_get_num_buckets(t) - (u32)t->empty_buckets, t->max_depth);
}

struct Times {
    double insert = 0, query = 0, iterate = 0;
};

// Builds, queries and walks a shash `reps` times over `keys`.
template <class Make>
Times run_shash(Make make, const std::vector<const void*>& keys, const std::vector<size_t>& order,
                long reps, const shash** shape) {
    Times t;
    shash* table = nullptr;
    for (long r = 0; r < reps; ++r) {
        if (table) shash_delete_table(table);
        t.insert += seconds([&] {
            table = make();
            if (!table) fail("no table");
            for (const void* k : keys)
                if (shash_insert_item(table, k, item()) != 0) fail("insert failed");
        });
    }
    if (shash_get_num_items(table) != keys.size()) fail("item count wrong");
    long found = 0;
    t.query = seconds([&] {
        for (long r = 0; r < reps; ++r)
            for (size_t i : order) found += shash_query_item(table, keys[i]) != nullptr;
    });
    if (found != reps * (long)order.size()) fail("a key was not found");
    shashi* it = shash_create_iterator(table);
    if (!it) fail("no iterator");
    long walked = 0;
    t.iterate = seconds([&] {
        for (long r = 0; r < reps; ++r)
            for (void* p = shashi_first_item(it); p; p = shashi_next_item(it)) ++walked;
    });
    if (walked != reps * (long)keys.size()) fail("walk missed items");
    shash_delete_iterator(it);
    *shape = table;  // deleted by the caller once printed
    return t;
}

template <class Map, class Key>
Times run_map(const std::vector<Key>& keys, const std::vector<size_t>& order, long reps) {
    Times t;
    Map map;
    for (long r = 0; r < reps; ++r) {
        Map fresh;
        t.insert += seconds([&] {
            for (const Key& k : keys) fresh[k] = item();
        });
        map.swap(fresh);  // the old one is destroyed outside the timing
    }
    long found = 0;
    t.query = seconds([&] {
        for (long r = 0; r < reps; ++r)
            for (size_t i : order) {
                auto f = map.find(keys[i]);
                found += f != map.end() && f->second != nullptr;
            }
    });
    if (found != reps * (long)order.size()) fail("map lost a key");
    long walked = 0;
    t.iterate = seconds([&] {
        for (long r = 0; r < reps; ++r)
            for (auto& kv : map) {
                keep(kv.second);
                ++walked;
            }
    });
    if (walked != reps * (long)keys.size()) fail("map walk missed items");
    return t;
}

void print(const char* what, long n, long queries, long reps, const Times& s, const Times& m,
           const shash* shape) {
    report(what, n, "insert", s.insert, m.insert, n * reps);
    report(what, n, "query", s.query, m.query, queries * reps);
    report(what, n, "iterate", s.iterate, m.iterate, n * reps);
    print_shape(shape);
    shash_delete_table(const_cast<shash*>(shape));
}

}  // namespace

int main() {
    korbench::BenchHost bench("SHASHBENCH");
    QJPool* pool = bench.pool();
    std::mt19937 rng(20240601);

    std::printf("ns per operation; ratio = shash / unordered_map\n");
    korbench::report_header("shash", "u_map");
    for (long n : {1000L, 10000L, 100000L, 1000000L}) {
        long reps = reps_for(n);
        std::vector<size_t> order(n);
        std::iota(order.begin(), order.end(), size_t{0});
        std::shuffle(order.begin(), order.end(), rng);
        std::vector<size_t> queries(order.begin(), order.begin() + std::min(order.size(), kMaxQueries));
        long nq = (long)queries.size();
        const shash* shape = nullptr;

        // Text keys: distinct random names.
        static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        std::uniform_int_distribution<int> pick(0, 61);
        std::vector<std::string> texts(n);
        for (long i = 0; i < n; ++i) {
            // Nine random characters, then the index: distinct names.
            char t[17];
            for (int j = 0; j < 9; ++j) t[j] = alphabet[pick(rng)];
            std::snprintf(t + 9, 8, "%07d", (int)(i % 10000000));
            texts[i] = t;
        }
        std::vector<const void*> tkeys(n);
        std::vector<std::string_view> views(n);
        for (long i = 0; i < n; ++i) tkeys[i] = texts[i].c_str(), views[i] = texts[i];
        Times ts = run_shash([&] { return shash_init_table(pool, (i32)n, -1); }, tkeys, queries, reps, &shape);
        Times tm = run_map<std::unordered_map<std::string_view, void*>>(views, queries, reps);
        print("text (init_table)", n, nq, reps, ts, tm, shape);

        // Integer keys, inserted in shuffled order.
        std::vector<int32_t> ints(n);
        for (long i = 0; i < n; ++i) ints[i] = (int32_t)order[i];
        std::vector<const void*> ikeys(n);
        for (long i = 0; i < n; ++i) ikeys[i] = &ints[i];
        Times is = run_shash(
            [&] {
                hash_config c = {pool, 0, (i32)n, (i32)n, &intHash, &intComp, 0};
                return shash_create_table(&c);
            },
            ikeys, queries, reps, &shape);
        Times im = run_map<std::unordered_map<int32_t, void*>>(ints, queries, reps);
        print("int (hint = keys)", n, nq, reps, is, im, shape);
        std::fflush(stdout);
    }
    return 0;
}
