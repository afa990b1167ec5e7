// Maplist key lookup against std::unordered_map<std::string, entry*>: every
// key looked up in shuffled order, by zero-terminated key and by varstring
// key, and lookups of absent keys (which make a fresh missing entry each),
// at 10 to 10^4 keys.  Ratios are maplist time / unordered_map time.
//
// A maplist's index has a fixed 29 buckets: it is made for the small lists
// of requests and replies, so its chains grow with the key count, while the
// unordered_map rehashes as it grows.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench.h"
#include "kor/maplist.h"

using korbench::keep;
using korbench::report;
using korbench::seconds;

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "maplist_bench: %s\n", what);
    std::exit(1);
}

constexpr long kLookups = 200000;  // per measurement, spread over the keys

QJPool* new_pool(korsim::Host& h, const char* name) {
    QJPoolAttr attr = {POOL_ZERO, 0, 0};
    QJPool* p = h.kernel()->pool_create(h.kernel(), &attr, 0, name);
    if (!p) fail("no pool");
    return p;
}

}  // namespace

int main() {
    korbench::BenchHost bench("MLBENCH");
    std::mt19937 rng(20240611);
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
    std::uniform_int_distribution<int> pick(0, 36);

    std::printf("ns per lookup; ratio = maplist / unordered_map<string, entry*>\n");
    korbench::report_header("maplist", "u_map");
    for (long n : {10L, 100L, 1000L, 10000L}) {
        QJPool* pool = new_pool(bench.host(), "MLBENCHSIZE");
        // Distinct names of 6 to 20 characters, like attribute keys.
        std::vector<std::string> keys(n);
        for (long i = 0; i < n; ++i) {
            std::string k((size_t)(6 + rng() % 15), ' ');
            for (char& c : k) c = alphabet[pick(rng)];
            k += std::to_string(i);
            keys[i] = k;
        }
        maplist* ml = ml_create(pool);
        std::unordered_map<std::string, entry*> map;
        for (long i = 0; i < n; ++i) {
            entry* e = ml_add_number(ml, keys[i].c_str(), (double)i);
            if (!e) fail("add failed");
            map[keys[i]] = e;
        }
        std::vector<long> order(kLookups);
        for (long i = 0; i < kLookups; ++i) order[i] = i % n;
        std::shuffle(order.begin(), order.end(), rng);
        std::vector<varstring> vkeys(n);
        for (long i = 0; i < n; ++i)
            varstring_set(&vkeys[i], keys[i].c_str(), (i32)keys[i].size());

        long found = 0;
        double ours_key = seconds([&] {
            for (long i : order) found += ml_get_entry_by_key(ml, keys[i].c_str())->index == i;
        });
        double ours_vkey = seconds([&] {
            for (long i : order) found += ml_get_entry_by_vkey(ml, &vkeys[i])->index == i;
        });
        double theirs = seconds([&] {
            for (long i : order) {
                auto it = map.find(keys[i]);
                found += it != map.end() && it->second->index == i;
            }
        });
        if (found != 3 * kLookups) fail("a key was not found");

        // Absent keys: a maplist answers a fresh missing entry from its pool.
        std::vector<std::string> absent(kLookups / 10);
        for (size_t i = 0; i < absent.size(); ++i) absent[i] = "absent" + std::to_string(i);
        long missing = 0;
        double ours_miss = seconds([&] {
            for (auto& k : absent) missing += e_is_missing(ml_get_entry_by_key(ml, k.c_str()));
        });
        double theirs_miss = seconds([&] {
            for (auto& k : absent) missing += map.find(k) == map.end();
        });
        if (missing != 2 * (long)absent.size()) fail("an absent key was found");
        keep(found);

        report("maplist", n, "key", ours_key, theirs, kLookups);
        report("maplist", n, "vkey", ours_vkey, theirs, kLookups);
        report("maplist", n, "miss", ours_miss, theirs_miss, (long)absent.size());
        std::fflush(stdout);
        pool->destroy(pool);
    }
    return 0;
}
