// SaveEntry and GetEntry of the Methods component end to end: a method of
// 1,000 and of 100,000 lines through the loaded kormth (class binding, the
// request read and echoed, the record update, the engine's parser, the
// reply written and copied out), against the bare parse (the engine's line
// parser over the same lines, alone) and a byte copy of the reply.  Times
// are nanoseconds per line; the ratios are the request's time over the
// bare parse's and over the copy's.  Target: a request's time per line at
// 100,000 lines within 1.5 times that at 1,000 (nothing in a request may
// cost more than in proportion to the method's size).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench.h"
#include "kor/engine/routines.h"
#include "kor/rskcon.h"
#include "kor/rskobx.h"
#include "korsim/objserver.h"
#include "korsim/risksession.h"

using korbench::module_dir;
using korbench::seconds;

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "method_bench: %s\n", what.c_str());
    std::exit(1);
}

struct Times {
    double save, get, parse, copy;  // seconds per line
};

Times run(const std::string& dir, long lines) {
    korsim::HostOptions o;
    o.module_dir = dir;
    korsim::Host h(o);
    mcn_main(h.gcb(), nullptr);
    korsim::RiskSession s(h);
    if (!s.ok()) fail(s.error());
    s.on_end = [](void* cached) { qjpmgr_free(((RskObxHandle*)cached)->poolManager); };
    korsim::ObxClient client(h);
    u32 rc = 0;
    korsim::ObxClass* cls = client.load("kormth", &rc);
    if (!cls) fail("kormth cannot be loaded");
    CallContext* cc = client.context();
    korsim::ObxInstance* in = nullptr;
    if (client.create(cls, cc, &in) != 0 || client.init(in, cc, s.context()) != 0) fail("no instance");

    // A valid method of that many lines, each a statement.
    std::string source;
    for (long i = 0; i < lines; ++i) source += "X" + std::to_string(i) + " = NOTIONAL * (1 + COUPON) / 2;\n";
    const std::string xml = "<method name=\"BONDPRICE\"><korcode><![CDATA[" + source + "]]></korcode></method>";
    client.call(in, cc, "GetEntry", {"BONDPRICE"});  // the context's first reset
    korsim::ObxReply saved = client.call(in, cc, "SaveEntry", {xml.c_str()});
    korsim::ObxReply got = client.call(in, cc, "GetEntry", {"BONDPRICE"});
    if (saved.rc != 0 || got.rc != 0 || got.text != saved.text ||
        got.text.find("valid=\"true\"") == std::string::npos)
        fail("the method was not saved whole and valid");
    auto* con = (RSKCON*)s.word(korsim::RISKCTX_RSKCON);
    MethodRecord* rec = nullptr;
    for (RskChainNode* n = con->current_env->methods.first; n; n = n->next) {
        auto* e = (RskMethodEntry*)n->item;
        if (std::string(e->name.text, (size_t)e->name.length) == "BONDPRICE") rec = e->record;
    }
    if (!rec || rec->line_count != lines) fail("the record does not hold the lines");
    auto init = (rskitrn_fn*)h.routine(381, 210);
    auto line = (rskptrn_fn*)h.routine(381, 211);
    RskParserContext parser{con, nullptr};
    std::vector<char> copy(got.text.size());

    // The best of the rounds of each, taken in turn, so a busy machine
    // disturbs the comparison less.
    const long reps = lines >= 100000 ? 1 : 20;
    const int rounds = lines >= 100000 ? 3 : 5;
    Times t{1e30, 1e30, 1e30, 1e30};
    for (int round = 0; round < rounds; ++round) {
        t.save = std::min(t.save, seconds([&] {
            for (long i = 0; i < reps; ++i) korbench::keep(client.call(in, cc, "SaveEntry", {xml.c_str()}));
        }));
        t.get = std::min(t.get, seconds([&] {
            for (long i = 0; i < reps; ++i) korbench::keep(client.call(in, cc, "GetEntry", {"BONDPRICE"}));
        }));
        t.parse = std::min(t.parse, seconds([&] {
            for (long i = 0; i < reps; ++i) {
                if (init(&parser) != 0) fail("the parser does not start");
                i32 last = 0;
                for (i32 k = 0; k < rec->line_count; ++k) last = line(&parser, rec->lines[k].text, 'P', 1);
                last = line(&parser, ";_q_U_i_T_;", 'P', 1);
                if (last != RSK_PARSE_VALID) fail("the bare parse is not valid");
            }
        }));
        t.copy = std::min(t.copy, seconds([&] {
            for (long i = 0; i < reps; ++i) {
                std::memcpy(copy.data(), got.text.data(), got.text.size());
                korbench::keep(copy);
            }
        }));
    }
    ((rskctrn_fn*)h.routine(381, 212))(&parser);
    double per = (double)reps * (double)lines;
    t = {t.save / per, t.get / per, t.parse / per, t.copy / per};
    std::printf("%9ld %10.1f %10.1f %10.1f %10.2f %8.1f %8.1f %8.1f %8.1f\n", lines, t.save * 1e9, t.get * 1e9,
                t.parse * 1e9, t.copy * 1e9, t.save / t.parse, t.get / t.parse, t.save / t.copy,
                t.get / t.copy);
    client.destroy(in, cc);
    client.unload(cls);
    s.end();
    return t;
}

}  // namespace

int main(int, char** argv) {
    std::string dir = module_dir(argv[0]);
    std::printf("Methods SaveEntry and GetEntry, nanoseconds per line\n");
    std::printf("%9s %10s %10s %10s %10s %8s %8s %8s %8s\n", "lines", "save", "get", "parse", "copy",
                "save/prs", "get/prs", "save/cp", "get/cp");
    Times small = run(dir, 1000);
    Times large = run(dir, 100000);
    double save = large.save / small.save, get = large.get / small.get;
    std::printf("per line at 100,000 over 1,000: save %.2f, get %.2f (target at most 1.5): %s\n", save, get,
                save <= 1.5 && get <= 1.5 ? "met" : "NOT MET");
    return 0;
}
