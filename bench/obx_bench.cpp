// GetCounterpartyTypeNames end to end: requests per second through the
// loaded korprty (class binding, translation, korbasis on vector 382, the
// stand-in engine) over 10, 1,000 and 100,000 counterparty types, against
// writing the same reply document with ml_to_xml alone.  The share is the
// part of a request's time that writing the envelope would take; the
// target is a request costing at most twice the envelope at 100,000 types.
//
// Then the risk API's names walk alone: getCounterpartyTypeNames over a
// first page, a last page and the full range of the same tables, against
// the plain walk with the table's iterator done here over the same range,
// with the same frame around it (a count call lends and gives back a work
// record, the array comes zero-filled from a pool that is reset each time).
// Warm: calls one after the other; cold (100,000 types): each call after
// the caches were flushed, as a request finds the table after writing the
// previous reply.  No range may be slower than the plain walk (ratio at
// most 1; where the risk API walks with the iterator itself the ratio is 1
// within the noise of the machine).
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench.h"
#include "kor/rskcon.h"
#include "kor/rskobx.h"
#include "kor/shash.h"
#include "korsim/objserver.h"
#include "korsim/risksession.h"

using korbench::module_dir;
using korbench::seconds;

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "obx_bench: %s\n", what.c_str());
    std::exit(1);
}

typedef void* (*set_type_fn)(void* handle, void* record);
typedef void (*init_type_fn)(void* record);
typedef i32 (*give_back_fn)(void* handle, void* ret);

// Files n types CPTY000001 ... in the session's engine.  The first goes
// through the risk API (it makes the container); the rest are made by the
// engine's type constructor and filed in the types table directly, since
// the stand-in engine's con_add_cpty_type scans every filed type for the
// name and would make the filling quadratic.
void file_types(korsim::Host& h, korsim::RiskSession& s, long n) {
    auto init = (init_type_fn)h.routine(382, 12);
    auto set = (set_type_fn)h.routine(382, 17);
    auto give_back = (give_back_fn)h.routine(382, 4);
    auto make = (korsim::sig::new_cpty_type_t*)h.routine(381, korsim::sig::new_cpty_type_s);
    auto* con = (RSKCON*)s.word(korsim::RISKCTX_RSKCON);
    RskProps props{};
    props.kind = 2;
    props.modified = 1.0e9;
    for (long i = 0; i < n; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "CPTY%06ld", i + 1);
        if (i == 0) {
            varstring vs = {(i16)11, (i16)10, name};
            CounterpartyTypeInfo rec;
            init(&rec);
            rec.name = &vs;
            auto* ret = (RiskApiReturn*)set(s.api(), &rec);
            if (!ret || ret->status != 0) fail(std::string("cannot file ") + name);
            give_back(s.api(), ret);
            continue;
        }
        auto* t = (rsk_varstring*)make(con->memory, con->hash_memory, name, nullptr, nullptr, nullptr,
                                       nullptr, &props, 0, con, con->default_env);
        if (!t || shash_insert_item(con->cpty_con->types, t->text, t) != 0)
            fail(std::string("cannot file ") + name);
    }
}

// The document a names request writes, built here the same way over the
// risk API's own names (their texts in the engine's records), with a buffer
// to write it into.
struct Envelope {
    QJPool* pool;
    maplist* env;
    sbuff* sb;
    RiskApiReturn* ret;
};

typedef void* (*names_fn)(void* handle, i32 start, i32 end, void* names, i32* count);

Envelope make_envelope(korsim::Host& h, korsim::RiskSession& s) {
    QJPoolAttr attr = {POOL_ZERO, 0, 0};
    Envelope e;
    e.pool = h.kernel()->pool_create(h.kernel(), &attr, 0, "ENVELOPE");
    varstring** names = nullptr;
    i32 count = 0;
    e.ret = (RiskApiReturn*)((names_fn)h.routine(382, 14))(s.api(), 0, -1, &names, &count);
    if (!e.ret || e.ret->status != 0) fail("the risk API lists no names");
    e.env = ml_create(e.pool);
    maplist* payload = ml_create(e.pool);
    ml_add_number(e.env, "status", 0);
    varstring_to_ml(names, count, payload);
    ml_add_maplist(e.env, nullptr, payload);
    sbuff_config c = {e.pool, 0, 0};
    e.sb = sbuff_init(&c);
    return e;
}

void run(const std::string& dir, long types) {
    korsim::HostOptions o;
    o.module_dir = dir;
    korsim::Host h(o);
    mcn_main(h.gcb(), nullptr);
    korsim::RiskSession s(h, RSKINIT_EMPTY);
    if (!s.ok()) fail(s.error());
    s.on_end = [](void* cached) { qjpmgr_free(((RskObxHandle*)cached)->poolManager); };
    file_types(h, s, types);

    korsim::ObxClient client(h);
    u32 rc = 0;
    korsim::ObxClass* cls = client.load("korprty", &rc);
    if (!cls) fail("korprty cannot be loaded");
    CallContext* cc = client.context();
    korsim::ObxInstance* in = nullptr;
    if (client.create(cls, cc, &in) != 0 || client.init(in, cc, s.context()) != 0) fail("no instance");

    korsim::ObxReply first = client.call(in, cc, "GetCounterpartyTypeNames", {"ENV", nullptr});
    if (first.rc != 0) fail("the names request failed");

    // The best of nine rounds of each, taken in turn, so a busy machine
    // (a request waits on memory far more than the writing does) disturbs
    // the comparison less.
    long reps = types >= 100000 ? 10 : types >= 1000 ? 1000 : 10000;
    Envelope e = make_envelope(h, s);
    sbuff* out = nullptr;
    double request = 1e30, envelope = 1e30;
    for (int round = 0; round < 9; ++round) {
        request = std::min(request, seconds([&] {
            for (long i = 0; i < reps; ++i) {
                korsim::ObxReply r = client.call(in, cc, "GetCounterpartyTypeNames", {"ENV", nullptr});
                korbench::keep(r);
            }
        }));
        envelope = std::min(envelope, seconds([&] {
            for (long i = 0; i < reps; ++i) {
                sbuff_reset(e.sb);
                out = ml_to_xml(e.env, "", e.sb);
                korbench::keep(out);
            }
        }));
    }
    if (!out || std::string(sbuff_getString(out), sbuff_getLength(out)) != first.text)
        fail("the envelope written alone differs from the reply");
    ((give_back_fn)h.routine(382, 4))(s.api(), e.ret);
    e.pool->destroy(e.pool);

    std::printf("%9ld %12.1f %12.3f %12.3f %9.1f%% %8.2f\n", types, (double)reps / request,
                request * 1e3 / (double)reps, envelope * 1e3 / (double)reps, 100.0 * envelope / request,
                request / envelope);
    client.destroy(in, cc);
    client.unload(cls);
    s.end();
}

typedef void* (*count_fn)(void* handle, i32* count);

// The plain walk: the first end items of the table's iteration, those from
// start on stored.
i32 plain_walk(shash* table, i32 start, i32 end, void** out) {
    shashi* it = shash_create_iterator(table);
    if (!it) return -1;
    i32 pos = 0, stored = 0;
    for (void* item = shashi_first_item(it); item && pos < end; item = shashi_next_item(it), ++pos)
        if (pos >= start) out[stored++] = item;
    shash_delete_iterator(it);
    return stored;
}

// Reads a buffer twice the size of the last-level cache, so the table's
// nodes are no longer cached, as after a request has written its reply.
struct Evictor {
    std::vector<char> buffer = std::vector<char>(64u << 20, 1);
    long sum = 0;
    void operator()() {
        for (size_t i = 0; i < buffer.size(); i += 64) sum += buffer[i];
        korbench::keep(sum);
    }
};

void walks(const std::string& dir, long types, Evictor& evict, bool cold) {
    korsim::HostOptions o;
    o.module_dir = dir;
    korsim::Host h(o);
    mcn_main(h.gcb(), nullptr);
    korsim::RiskSession s(h, RSKINIT_EMPTY);
    if (!s.ok()) fail(s.error());
    file_types(h, s, types);
    auto names = (names_fn)h.routine(382, 14);
    auto count = (count_fn)h.routine(382, 13);
    auto give_back = (give_back_fn)h.routine(382, 4);
    shash* table = ((RSKCON*)s.word(korsim::RISKCTX_RSKCON))->cpty_con->types;
    QJPoolAttr attr = {POOL_ZERO, 0, 0};
    QJPool* pool = h.kernel()->pool_create(h.kernel(), &attr, 0, "PLAIN WALK");
    const i32 n = (i32)types;
    const i32 page = n < 100 ? n : 100;
    struct Range {
        const char* what;
        i32 start, end;
    } ranges[] = {{"first page", 0, page}, {"last page", n - page, n}, {"full range", 0, n}};
    auto api_call = [&](const Range& r) {
        varstring** got = nullptr;
        i32 stored = 0;
        void* ret = names(s.api(), r.start, r.end, &got, &stored);
        if (stored != r.end - r.start) fail("the names walk stored too few");
        korbench::keep(got);
        give_back(s.api(), ret);
    };
    auto plain_call = [&](const Range& r) {
        i32 c = 0;
        give_back(s.api(), count(s.api(), &c));
        void** out = (void**)pool->alloc(pool, 4u * (u32)(r.end - r.start), POOL_ZERO);
        if (plain_walk(table, r.start, r.end, out) != r.end - r.start)
            fail("the plain walk stored too few");
        korbench::keep(out);
        pool->reset(pool);
    };
    for (const Range& r : ranges) {
        // Warm: the calls one after the other, the nodes cached.
        long reps = std::max(10L, 4000000L / (long)std::max(r.end, 1));
        double api = 1e30, plain = 1e30;
        for (int round = 0; round < 9; ++round) {
            api = std::min(api, seconds([&] { for (long i = 0; i < reps; ++i) api_call(r); }) / (double)reps);
            plain = std::min(plain, seconds([&] { for (long i = 0; i < reps; ++i) plain_call(r); }) / (double)reps);
        }
        // Cold, over the large table only: every call timed alone after the
        // caches were flushed.
        long cold_reps = !cold ? 0 : r.end >= 10000 ? 5 : 100;
        double api_cold = 0, plain_cold = 0;
        for (int round = 0; round < 9 && cold_reps; ++round) {
            double a = 0, p = 0;
            for (long i = 0; i < cold_reps; ++i) {
                evict();
                a += seconds([&] { api_call(r); });
                evict();
                p += seconds([&] { plain_call(r); });
            }
            api_cold = round ? std::min(api_cold, a / (double)cold_reps) : a / (double)cold_reps;
            plain_cold = round ? std::min(plain_cold, p / (double)cold_reps) : p / (double)cold_reps;
        }
        std::printf("%9ld %-11s %7d %7d %10.2f %10.2f %6.2f", types, r.what, r.start, r.end, api * 1e6,
                    plain * 1e6, api / plain);
        if (cold)
            std::printf(" %10.2f %10.2f %6.2f", api_cold * 1e6, plain_cold * 1e6, api_cold / plain_cold);
        std::printf("\n");
    }
    pool->destroy(pool);
    s.end();
}

}  // namespace

int main(int, char** argv) {
    std::string dir = module_dir(argv[0]);
    std::printf("GetCounterpartyTypeNames through korprty, against ml_to_xml of the same reply\n");
    std::printf("%9s %12s %12s %12s %10s %8s\n", "types", "requests/s", "request ms", "envelope ms",
                "envelope", "ratio");
    for (long n : {10L, 1000L, 100000L}) run(dir, n);
    std::printf("target: ratio (request / envelope) at most 2 at 100000 types\n\n");

    std::printf("getCounterpartyTypeNames, against the plain iterator walk of the same range\n");
    std::printf("%9s %-11s %7s %7s %10s %10s %6s %10s %10s %6s\n", "types", "range", "start", "end",
                "warm us", "plain us", "ratio", "cold us", "plain us", "ratio");
    Evictor evict;
    for (long n : {10L, 1000L, 100000L}) walks(dir, n, evict, n == 100000L);
    std::printf("target: ratio (walk / plain) at most 1 for every range, warm and cold\n");
    return 0;
}
