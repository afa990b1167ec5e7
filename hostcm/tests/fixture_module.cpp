// A small module built on the frame, used until the deliverables carry the
// frame checks themselves.  Built once per name (FIXTURE_REC) so the module
// records of several names can be read back.
#include "kor/frame.h"
#include "kor/host.h"
#include "kor/routines_entry.h"

KOR_MODULE(FIXTURE_REC, fixture_entry)

namespace {
i32 routine_log(void*, void*) { return host::xpslog("%1zfixture routine %d", 7); }
i32 routine_debug(void*, void*) { return host::xebug("fixture debug line"); }
void* const kRoutines[] = {(void*)&routine_log, (void*)&routine_debug};

struct StubEntry {
    i32 vector;
    i32 slot;
    void* stub;
};
const StubEntry kStubs[] = {
#define HOST_ROUTINE(v, s, name, origin, result, params) {v, s, (void*)&_##name##_##v##_##s},
#define HOST_TABLE(v, header)
#include "kor/host_routines.def"
#undef HOST_ROUTINE
#undef HOST_TABLE
};
}  // namespace

extern "C" u32 fixture_entry(u32 flag, void** io) {
#ifdef FIXTURE_COMPONENT
    // Component protocol: io[0] -> the handler word, io[1] -> class data word.
    if (!io) return KOR_CLASS_NOMEM;
    *(void**)io[1] = nullptr;
    return KOR_CLASS_NOMEM;
#else
    return kor_routine_entry(flag, io, kRoutines, 2, nullptr);
#endif
}

// Test hooks.
KOR_EXPORT const StubEntry* fixture_stubs(i32* count) {
    *count = (i32)(sizeof kStubs / sizeof kStubs[0]);
    return kStubs;
}
KOR_EXPORT void fixture_anchors(Gcb** gcb, void** pidb, QJHandle** kernel) {
    *gcb = v_global_gcb_anchor;
    *pidb = v_global_pidb_anchor;
    *kernel = Exported_QJHandle;
}
KOR_EXPORT void* fixture_vmalcp(vm_handler* h, u32 size, u32 flags) {
    return vmalcp_handler(h, size, flags);
}
KOR_EXPORT void* fixture_vmalloc(vm_handler* h, u32 size, u32 flags) {
    return vmalloc_handler(h, size, flags);
}
KOR_EXPORT int fixture_vmfree(vm_handler* h, void* p, u32 size, u32 flags) {
    return vmfree_handler(h, p, size, flags);
}
KOR_EXPORT u32 fixture_routine_entry(u32 flag, void** io, i32* refusal) {
    return kor_routine_entry(flag, io, kRoutines, 2, refusal);
}
