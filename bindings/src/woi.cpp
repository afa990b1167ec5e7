// The object-service context a component makes for itself outside a call,
// and the trace routines of the binding's library surface.
#include <stdarg.h>
#include <string.h>

#include "bindcore.h"
#include "kor/dtden.h"
#include "kor/frame.h"
#include "kor/host.h"
#include "kor/qjl.h"
#include "kor/qjxml.h"
#include "kor/sk.h"

namespace {

const i32 kNameTableType = 1;

// The value word of a named host anchor of the process name table, or null.
void* anchor_value(KorNameTable* names, const char* name, i32 length, i32* rc) {
    // Without a name table rc becomes 1, so callers see a failed lookup. A lookup can also give rc
    // 0 with a null value, which is why rc is returned separately.
    void* out = nullptr;
    *rc = names ? host::xytngp(names, kNameTableType, name, length, &out, 0) : 1;
    return *rc == 0 ? out : nullptr;
}

// A format with every "%s" turned into "%hs": the number of such places.
i32 count_wide_s(const u32* f, i32 n) {
    i32 c = 0;
    for (i32 i = 0; i + 1 < n; ++i)
        if (f[i] == '%' && f[i + 1] == 's') ++c;
    return c;
}
// out needs n + count_wide_s(f, n) + 1 words. For "a %s b", n is 6 and one h is added, so 7 words
// and the terminator are written and 7 is returned.
i32 rewrite_s(const u32* f, i32 n, u32* out) {
    i32 o = 0;
    for (i32 i = 0; i < n; ++i) {
        out[o++] = f[i];
        if (f[i] == '%' && i + 1 < n && f[i + 1] == 's') out[o++] = 'h';
    }
    out[o] = 0;
    return o;
}

const char kTooLong[] = "***** Trace format string exceeded maximum length - ignoring ...";

void trace_to_journal(QJJnl* j, vm_handler* vm, bool replace_long, const u32* format, va_list ap) {
    if (!j || !format) return;
    i32 n = (i32)skStrTLen(format);
    i32 need = n + count_wide_s(format, n) + 1;
    u32 stack[250];
    u32* buf = stack;
    bool heap = false;
    // need includes the terminator. From 250 words on, the text either gives way to a notice or
    // moves to the heap.
    if (need >= 250) {
        if (replace_long) {
            i32 i = 0;
            for (; kTooLong[i]; ++i) stack[i] = (u8)kTooLong[i];
            stack[i] = 0;
            // The notice has no conversions, so nothing is read from ap; i is its length without
            // the terminator.
            j->message_to_jnl(j, 1, stack, i, ap);
            return;
        }
        // Without a handler, or when the allocation fails, the message is dropped silently.
        buf = vm ? (u32*)vmalloc_handler(vm, (u32)need * 4, VM_ZERO) : nullptr;
        if (!buf) return;
        heap = true;
    }
    i32 len = rewrite_s(format, n, buf);
    j->message_to_jnl(j, 1, buf, len, ap);
    // The sized free must be given the same byte count as the allocation.
    if (heap) vmfree_handler(vm, buf, (u32)need * 4, VM_FREE_SIZED);
}

}  // namespace

extern "C" {

// Uses the service from options if there is one, otherwise looks it up and starts it when needed.
// The size argument is ignored, and a failing return leaves the context zeroed.
u32 woiContextInitializeHVX(CallContext* ctx, u32, const ObxContextOptions* options) {
    memset(ctx, 0, sizeof *ctx);
    ObxService* svc = options ? options->service : nullptr;
    if (!svc) {
        KorNameTable* names = kor_process_names(v_global_gcb_anchor);
        i32 rc = 0;
        void* value = anchor_value(names, "__ZOSL_SERVICE", 14, &rc);
        svc = value ? *(ObxService**)value : nullptr;
        if (!svc) {
            // A successful lookup counts as down even when the anchor's value is null. No start is
            // attempted then.
            if (anchor_value(names, "__ZOSL_SERVICE_DOWN", 19, &rc) || rc == 0) return OBX_SERVICE_DOWN;
            // The anchor's value points to a word holding the function pointer, hence the second
            // dereference.
            void* cb = anchor_value(names, "__OBX_ZOSLSTART_CALLBACK", 24, &rc);
            i32 (*start)(void) = cb ? *(i32 (**)(void))cb : nullptr;
            if (!start) {
                host::wradle(rc ? (u32)rc : OBX_SERVICE_UNSTARTABLE);
                return OBX_SERVICE_UNSTARTABLE;
            }
            rc = start();
            if (rc != 0) {
                host::wradle((u32)rc);
                return OBX_SERVICE_UNSTARTABLE;
            }
            // A start that answers 0 is not enough: the service must now be found under its name.
            value = anchor_value(names, "__ZOSL_SERVICE", 14, &rc);
            svc = value ? *(ObxService**)value : nullptr;
            if (!svc) {
                host::wradle(rc ? (u32)rc : OBX_SERVICE_UNSTARTABLE);
                return OBX_SERVICE_UNSTARTABLE;
            }
        }
    }
    // The template overwrites the whole context, so the fields that must not be inherited are
    // reset after the copy.
    memcpy(ctx, svc->context_template, sizeof *ctx);
    ctx->iface_descriptor = nullptr;
    ctx->class_descriptor = nullptr;
    ctx->w54 = 0;
    ctx->status_object = nullptr;
    ctx->pool_holder = (ObxPoolHolder*)(uintptr_t)svc->w90;
    if (options && options->text_allocator) {
        ctx->text_allocator = options->text_allocator;
    } else {
        ObxTextAllocatorSource* src = svc->source ? *svc->source : nullptr;
        ctx->text_allocator = src && src->text_allocator ? src->text_allocator(src) : nullptr;
    }
    // A zero word keeps the lock copied from the template.
    if (options && options->word) ctx->lock = (ObxLockObject*)(uintptr_t)options->word;
    return 0;
}

// An object that makes contexts: its word +0x2C points to a table whose
// first operation is (object, context, size, options).
typedef u32 (*context_op_fn)(void* object, CallContext* ctx, u32 size, void* const* options);
static u32 object_context(void* object, CallContext* ctx, u32 size, void* const* options) {
    void** table = *(void***)((u8*)object + 0x2C);
    return table && table[0] ? ((context_op_fn)table[0])(object, ctx, size, options) : OBX_CONTEXT_FAILED;
}

// An object in options[0] makes the context directly; otherwise the qjobxen extension is loaded to
// supply one.
u32 woiContextInitializeQJ(CallContext* ctx, u32 size, void* const* options) {
    if (options && options[0]) return object_context(options[0], ctx, size, options);
    QJHandle* k = Exported_QJHandle;
    QJJnl* journal = k ? (QJJnl*)k->journal : nullptr;
    static const u32 kName[] = {'q', 'j', 'o', 'b', 'x', 'e', 'n', 0};
    qj_load_extension_fn load = k ? (qj_load_extension_fn)k->load_extension : nullptr;
    QJObxExtension* ext = load ? (QJObxExtension*)load(k, kName, 7, journal) : nullptr;
    if (!ext) {
        qjlStatusToJnl(journal, QJJNL_ERROR, OBX_EXT_MISSING, "qjobxen");
    } else {
        void* obj = ext->make_context_object ? ext->make_context_object(ext, 0, 0, journal) : nullptr;
        ext->release(ext);
        if (obj) return object_context(obj, ctx, size, options);
    }
    // Reached when the extension is missing, which journals two statuses, or when it makes no
    // object. A failure inside object_context returns without an entry here.
    qjlStatusToJnl(journal, QJJNL_ERROR, OBX_CONTEXT_FAILED);
    return OBX_CONTEXT_FAILED;
}

void voiTraceHVXMonitor(ObxMonitor* monitor, const u32* format, ...) {
    if (!monitor) return;
    QJJnl* j = monitor->journal && monitor->journal->journal ? *monitor->journal->journal : nullptr;
    va_list ap;
    va_start(ap, format);
    // Passing the monitor's memory handler lets long formats be traced in full from the heap.
    trace_to_journal(j, monitor->memory, false, format, ap);
    va_end(ap);
}

void voiTraceHVXJnl(QJJnl* journal, const u32* format, ...) {
    if (!journal) return;
    va_list ap;
    va_start(ap, format);
    // With no handler to allocate from, a long format is replaced by the notice.
    trace_to_journal(journal, nullptr, true, format, ap);
    va_end(ap);
}

void voiTraceHVXCtxt(CallContext* ctx, const u32* format, ...) {
    if (!ctx || !ctx->ops || !ctx->ops->trace) return;
    // The trace operation receives the first word behind notify, or 0 without one. The format goes
    // through unchanged, with no %s rewriting.
    u32 word = ctx->notify ? *(u32*)ctx->notify : 0;
    va_list ap;
    va_start(ap, format);
    ctx->ops->trace(ctx, format, word, ap);
    va_end(ap);
}

void voiTraceQJCtxt(CallContext* ctx, const u32* format, ...) {
    if (!ctx || !ctx->ops || !ctx->ops->trace) return;
    // Same path as voiTraceHVXCtxt, except that the word is the session pointer itself, cut to 32
    // bits.
    u32 word = ctx->session ? (u32)(uintptr_t)ctx->session->session : 0;
    va_list ap;
    va_start(ap, format);
    ctx->ops->trace(ctx, format, word, ap);
    va_end(ap);
}

}  // extern "C"
