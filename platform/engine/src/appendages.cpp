// The risk engine appendages KORRISKA (vector 381) and KORRISKC (vector 383).
//
// Both are built from this one source; KOR_APPENDAGE_VECTOR tells which.
// The host calls kor_appendage_main when it installs the appendage and uses
// the answered table as the vector's routine table (slot S at word S).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "kor/engine/rskcon.h"
#include "kor/gcb.h"
#include "korsim/host.h"

namespace {

Gcb* g_gcb = nullptr;
void* g_table[korsim::kSlots];

// A routine this engine does not serve.
int engine_unserved() {
    std::fprintf(stderr, "risk engine: a routine of vector %d that is not served was called\n",
                 KOR_APPENDAGE_VECTOR);
    std::abort();
}

#if KOR_APPENDAGE_VECTOR == 381
i32 g_alias = 0;

struct EngineState {
    int live;
};

i32 rskinit(void** out, u32, u32, u32) {
    if (!out) return 1;
    auto* con = new (std::nothrow) RSKCON;
    if (!con) return 2;
    std::memset(con, 0, sizeof *con);
    con->memory = g_gcb ? g_gcb->memory : nullptr;
    con->message_alias = &g_alias;
    con->engine = new EngineState{1};
    *out = con;
    return 0;
}

i32 rskterm(void* p) {
    auto* con = (RSKCON*)p;
    if (!con) return 1;
    delete (EngineState*)con->engine;
    delete con;
    return 0;
}
#endif

}  // namespace

extern "C" __attribute__((visibility("default"))) void** kor_appendage_main(Gcb* gcb, u32 code,
                                                                             i32) {
    if ((code & 0xFFFF) != KOR_APPENDAGE_VECTOR) return nullptr;
    g_gcb = gcb;
    for (auto& w : g_table) w = (void*)&engine_unserved;
#if KOR_APPENDAGE_VECTOR == 381
    g_table[korsim::sig::rskinit_s] = (void*)static_cast<korsim::sig::rskinit_t*>(&rskinit);
    g_table[korsim::sig::rskterm_s] = (void*)static_cast<korsim::sig::rskterm_t*>(&rskterm);
#endif
    return g_table;
}
