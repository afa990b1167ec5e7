// The risk engine appendages KORRISKA (vector 381) and KORRISKC (vector 383).
//
// Both are built from the same sources; KOR_APPENDAGE_VECTOR tells which
// table this one answers.  The host calls kor_appendage_main when it
// installs the appendage and uses the answered table as the vector's routine
// table (slot S at word S).
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "engine.h"
#include "kor/frame.h"

// The engine carries the support library's hash tables; their code reads
// the frame's anchors, which the entry point sets.  It has no module record.
extern "C" const ModuleRecord* const mcn_pcns[2] = {nullptr, nullptr};

namespace rsk {
namespace routines {
#define RSK_ROUTINE(v, name) name##_fn name;
#define RSK_ROUTINES(X)                                                                      \
    X(381, rskinit) X(381, rskterm) X(381, rskcptytypep) X(381, rskdat) X(381, rskpdsd)      \
    X(381, delete_cpty_type) X(381, mit_add_super) X(381, new_cpty_ds) X(381, new_cpty_type) \
    X(381, new_cpty_var) X(381, new_mit_ds) X(381, new_mit_type) X(381, new_mit_var)         \
    X(381, delete_mit_type) X(381, con_add_mit_type) X(381, cpty_add_super)                  \
    X(381, new_cpty_catdesc) X(381, new_mit_catdesc) X(381, con_add_cpty_type)               \
    X(381, initialize_cpty_con) X(381, initialize_mit_con) X(381, remove_cptydata)           \
    X(381, remove_mitdata) X(381, delete_cpty_ds) X(381, delete_mit_ds)                      \
    X(381, is_cptydata_inuse) X(381, is_mitdata_inuse) X(381, setname) X(381, rskcls)        \
    X(381, rskclsd) X(381, rskclsv) X(381, rskactd) X(381, rskdflt) X(381, rskclsi)          \
    X(381, rskclsf) X(381, rsktrn) X(381, rsktrnd) X(381, rsktrnf) X(381, rskitrn)           \
    X(381, rskptrn) X(381, rskctrn) X(383, rssenvs) X(383, rssoflf) X(383, rssofis)          \
    X(383, rssclsa) X(383, rssenvl) X(383, rssofiq) X(383, rsstrnt) X(383, rsstrng)         \
    X(383, rssofil) X(383, rsstrns) X(383, rsstrna)
RSK_ROUTINES(RSK_ROUTINE)
#undef RSK_ROUTINE
}  // namespace routines
}  // namespace rsk

namespace {

// The shared function types are the catalogued ones, slot for slot.
#define RSK_CHECK(v, name)                                                             \
    static_assert(std::is_same_v<name##_fn, korsim::sig::name##_t>, #name " type");    \
    static_assert(korsim::sig::name##_v == v, #name " vector");
RSK_ROUTINES(RSK_CHECK)
#undef RSK_CHECK

void* g_table[korsim::kSlots];

// A routine this engine does not serve.
int engine_unserved() {
    std::fprintf(stderr, "risk engine: a routine of vector %d that is not served was called\n",
                 KOR_APPENDAGE_VECTOR);
    std::abort();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void** kor_appendage_main(
    Gcb* gcb, u32 code, i32, const korsim::AppendageServices* services) {
    if ((code & 0xFFFF) != KOR_APPENDAGE_VECTOR || !gcb) return nullptr;
    if (services && services->size < sizeof(korsim::AppendageServices)) services = nullptr;
    rsk::g_gcb = gcb;
    rsk::g_services = services;
    mcn_main(gcb, nullptr);
    for (auto& w : g_table) w = (void*)&engine_unserved;
#define RSK_BIND(v, name)        \
    if (v == KOR_APPENDAGE_VECTOR) \
        g_table[korsim::sig::name##_s] = (void*)static_cast<name##_fn*>(&rsk::routines::name);
    RSK_ROUTINES(RSK_BIND)
#undef RSK_BIND
    return g_table;
}
