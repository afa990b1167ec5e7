// GetCounterpartyTypeNames end to end: requests per second through the
// loaded korprty (class binding, translation, korbasis on vector 382, the
// stand-in engine) over 10, 1,000 and 100,000 counterparty types, against
// writing the same reply document with ml_to_xml alone.  The share is the
// part of a request's time that writing the envelope would take; the
// target is a request costing at most twice the envelope at 100,000 types.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench.h"
#include "kor/engine/rskcon.h"
#include "kor/rskobx.h"
#include "kor/shash.h"
#include "korsim/objserver.h"
#include "korsim/risksession.h"

using korbench::seconds;

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "obx_bench: %s\n", what.c_str());
    std::exit(1);
}

std::string module_dir(const char* argv0) {
    if (const char* e = std::getenv("KOR_MODULE_DIR"); e && *e) return e;
    std::string self = argv0;
    auto slash = self.rfind('/');
    return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/../modules";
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

// The reply document of a names request, built and written here.
struct Envelope {
    QJPool* pool;
    maplist* env;
    sbuff* sb;
};

Envelope make_envelope(korsim::Host& h, const std::vector<std::string>& names) {
    QJPoolAttr attr = {POOL_ZERO, 0, 0};
    Envelope e;
    e.pool = h.kernel()->pool_create(h.kernel(), &attr, 0, "ENVELOPE");
    e.env = ml_create(e.pool);
    maplist* payload = ml_create(e.pool);
    ml_add_number(e.env, "status", 0);
    for (auto& n : names) {
        varstring vs = {(i16)n.size(), (i16)n.size(), (char*)n.data()};
        ml_add_varstring(payload, nullptr, &vs);
    }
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
    std::vector<std::string> names;
    for (size_t at = first.text.find("CDATA["); at != std::string::npos; at = first.text.find("CDATA[", at + 1))
        names.push_back(first.text.substr(at + 6, first.text.find("]]>", at) - at - 6));
    if ((long)names.size() != types) fail("the reply does not list every type");

    {
        typedef void* (*names_fn)(void*, i32, i32, void*, i32*);
        auto nf = (names_fn)h.routine(382, 14);
        auto gb = (give_back_fn)h.routine(382, 4);
        QJPoolAttr attr = {POOL_ZERO, 0, 0};
        QJPool* p = h.kernel()->pool_create(h.kernel(), &attr, 0, "SCRATCH");
        double t_api = 0, t_ml = 0, t_xml = 0, t_reset = 0;
        sbuff_config sc = {p, 0, 0};
        for (int k = 0; k < 20; ++k) {
            varstring** nm = nullptr; i32 cnt = 0; RiskApiReturn* ret = nullptr;
            t_api += seconds([&] { ret = (RiskApiReturn*)nf(s.api(), 0, -1, &nm, &cnt); });
            maplist* env = nullptr;
            t_ml += seconds([&] { env = ml_create(p); maplist* pl = ml_create(p); ml_add_number(env, "status", 0); varstring_to_ml(nm, cnt, pl); ml_add_maplist(env, nullptr, pl); });
            static sbuff* sb = nullptr;
            if (!sb) { QJPoolAttr a2 = {POOL_ZERO,0,0}; sc.pool = h.kernel()->pool_create(h.kernel(), &a2, 0, "SB"); sb = sbuff_init(&sc); }
            sbuff_reset(sb);
            t_xml += seconds([&] { ml_to_xml(env, "", sb); });
            gb(s.api(), ret);
            t_reset += seconds([&] { p->reset(p); });
        }
        std::printf("api %.3f ms, maplist %.3f ms, xml %.3f ms, reset %.3f ms\n", t_api*50, t_ml*50, t_xml*50, t_reset*50);
        p->destroy(p);
    }
    long reps = types >= 100000 ? 300 : types >= 1000 ? 2000 : 20000;
    double request = seconds([&] {
        for (long i = 0; i < reps; ++i) {
            korsim::ObxReply r = client.call(in, cc, "GetCounterpartyTypeNames", {"ENV", nullptr});
            korbench::keep(r);
        }
    });
    Envelope e = make_envelope(h, names);
    sbuff* out = nullptr;
    double envelope = seconds([&] {
        for (long i = 0; i < reps; ++i) {
            sbuff_reset(e.sb);
            out = ml_to_xml(e.env, "", e.sb);
            korbench::keep(out);
        }
    });
    if (!out || std::string(sbuff_getString(out), sbuff_getLength(out)) != first.text)
        fail("the envelope written alone differs from the reply");
    e.pool->destroy(e.pool);

    std::printf("%9ld %12.1f %12.3f %12.3f %9.1f%% %8.2f\n", types, (double)reps / request,
                request * 1e3 / (double)reps, envelope * 1e3 / (double)reps, 100.0 * envelope / request,
                request / envelope);
    client.destroy(in, cc);
    client.unload(cls);
    s.end();
}

}  // namespace

int main(int, char** argv) {
    std::string dir = module_dir(argv[0]);
    std::printf("GetCounterpartyTypeNames through korprty, against ml_to_xml of the same reply\n");
    std::printf("%9s %12s %12s %12s %10s %8s\n", "types", "requests/s", "request ms", "envelope ms",
                "envelope", "ratio");
    for (long n : {100000L}) run(dir, n);
    std::printf("target: ratio (request / envelope) at most 2 at 100000 types\n");
    return 0;
}
