// The services the host lends its appendages: the risk engine's routines
// answer what the host's fail_routine told them and are counted like the
// host's own.
#include "korsim/host.h"

namespace korsim {

namespace {

i32 services_forced(i32 v, i32 s, i32* code) {
    if (!host_running()) return 0;
    auto f = host().forced(v, s);
    if (!f) return 0;
    if (code) *code = *f;
    return 1;
}

void services_note_call(i32 v, i32 s) {
    if (host_running()) host().note_call(v, s);
}

const AppendageServices kServices = {sizeof(AppendageServices), &services_forced,
                                     &services_note_call};

}  // namespace

const AppendageServices* appendage_services() { return &kServices; }

}  // namespace korsim
