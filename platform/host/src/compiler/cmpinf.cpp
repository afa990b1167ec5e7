// Vector 139, the compiler: cmpinf2 answers an item of a compiled method's
// information block (kor/rskcon.h RskCompileInfo), which the risk engine's
// method parser keeps at +0x08 of its parser record.
#include "kor/rskcon.h"
#include "korsim/host.h"

namespace korsim {

namespace {

i32 sim_cmpinf2(i32 item, void* block) {
    Host& h = host();
    h.note_call(sig::cmpinf2_v, sig::cmpinf2_s);
    if (auto forced = h.forced(sig::cmpinf2_v, sig::cmpinf2_s)) return *forced;
    const auto* info = static_cast<const RskCompileInfo*>(block);
    if (!info || info->magic != RSK_MAGIC_CINFO) return 0;
    switch (item) {
        case CMPINF_STATEMENTS: return info->statements;
        case CMPINF_UNASSIGNED: return info->unassigned;
        default: return 0;
    }
}

}  // namespace

void bind_compiler_routines(Host& h) { KORSIM_BIND(h, cmpinf2, &sim_cmpinf2); }

}  // namespace korsim
