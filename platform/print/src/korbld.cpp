// The print module KORBLD (vector 108): abptobj prints a text to a print
// stream, a print line per line: the editor buffer of the print source when
// one is handed over, else the stored catalog entry named (its library and
// catalog are the edit request's, the catalog handle the print context's).
// It answers 98 printed, 192 no such entry, 210 nothing to print.
//
// Everything it reads and writes goes through the host's routines.
#include <string.h>

#include "kor/catalog.h"
#include "kor/editreq.h"
#include "kor/frame.h"
#include "kor/fsframe.h"
#include "kor/host.h"
#include "kor/print.h"
#include "korsim/host.h"

// The frame's image record names the module-record list; an appendage has
// no module record.
extern "C" const ModuleRecord* const mcn_pcns[2] = {nullptr, nullptr};

namespace {

constexpr i32 ABPTOBJ_SLOT = 22, PRINT_VECTOR = 108, PRINT_FAILED = 100;

void* g_table[korsim::kSlots];

// The buffer's lines to the stream; the number printed, or -1 when the
// stream refuses one.
i32 print_buffer(void* stream, void* buffer) {
    if (host::xneseek(buffer, EDITBUF_TOP) != 0) return -1;
    i32 printed = 0;
    const char* text = nullptr;
    i32 other = 0, length = 0;
    while (host::xneread(buffer, &text, &other, &length, 0) == 0) {
        if (host::fypputl(stream, text, length) != 0) return -1;
        ++printed;
    }
    return printed;
}

i32 abptobj(void* stream, const void* entry, const char* type8, void* print_context, void* print_source, i32, i32) {
    if (!stream || !entry || !type8 || !print_context) return PRINT_FAILED;
    const PrintContext* pc = static_cast<const PrintContext*>(print_context);
    if (print_source) {
        const i32 n = print_buffer(stream, static_cast<const PrintSource*>(print_source)->buffer);
        return n < 0 ? PRINT_FAILED : n == 0 ? PRINT_EMPTY : PRINT_DONE;
    }
    const MethodEditRequest* rq = static_cast<const MethodEditRequest*>(pc->request);
    if (!rq || !pc->catalog) return PRINT_NOT_FOUND;
    CatalogMemberDescriptor d;
    memset(&d, 0, sizeof d);
    d.catalog = pc->catalog;
    d.entry = *static_cast<const CatalogName*>(entry);
    memcpy(d.type, type8, CAT_LIBRARY_MAX);
    if (host::xlmfind(&d) != 0) return PRINT_NOT_FOUND;
    EditBufferSetup setup;
    memset(&setup, 0, sizeof setup);
    setup.line_width = EDITBUF_DISPLAY_WIDTH;
    void* buffer = host::xneinit(&setup);
    if (!buffer) return PRINT_FAILED;
    u8 work[EDITBUF_COPY_WORK];
    memset(work, 0, sizeof work);
    i32 rc = PRINT_NOT_FOUND;
    if (host::xnecopy(buffer, rq->library, &rq->catalog, &d.entry, d.type, work) == 0) {
        const i32 n = print_buffer(stream, buffer);
        rc = n < 0 ? PRINT_FAILED : n == 0 ? PRINT_EMPTY : PRINT_DONE;
    }
    host::xnequit(buffer);
    return rc;
}

int print_unserved() { return PRINT_FAILED; }

}  // namespace

static_assert(korsim::sig::abptobj_v == PRINT_VECTOR && korsim::sig::abptobj_s == ABPTOBJ_SLOT, "abptobj slot");

extern "C" __attribute__((visibility("default"))) void** kor_appendage_main(Gcb* gcb, u32 code, i32,
                                                                            const korsim::AppendageServices*) {
    if ((code & 0xFFFF) != PRINT_VECTOR || !gcb) return nullptr;
    mcn_main(gcb, nullptr);
    for (auto& w : g_table) w = (void*)&print_unserved;
    g_table[ABPTOBJ_SLOT] = (void*)static_cast<korsim::sig::abptobj_t*>(&abptobj);
    return g_table;
}
