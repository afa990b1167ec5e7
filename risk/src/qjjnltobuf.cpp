// The journal text writer.
//
// The journal's listing operation calls the writer's line callback once per
// message.  A line that fits in the caller's fixed buffer (with its line
// feed) goes there; any other line goes, without a line end, to the caller's
// write function, cut to the local line buffer.
#include <string.h>

#include "kor/frame.h"
#include "kor/jnltobuf.h"

namespace {

inline JnlToBufWriter* writer_of(QJJnlWriter* w) { return reinterpret_cast<JnlToBufWriter*>(w); }

// Converts count characters into dst; without a converter, or when it cannot
// convert them all, the low byte of each character stands for it.
void convert_line(JnlToBufWriter* w, const u32* line, i32 count, char* dst) {
    QJConverter* c = w->converter;
    if (c && c->convert && c->convert(c, line, count * 4, dst, count, nullptr, 0) == 0) return;
    for (i32 i = 0; i < count; ++i) dst[i] = (char)(line[i] & 0xFF);
}

}  // namespace

extern "C" {

i32 jnltobuf_destroy(QJJnlWriter*) { return 0; }

i32 jnltobuf_flush(QJJnlWriter*) { return 0; }

i32 jnltobuf_writeline(QJJnlWriter* base, const u32* line, i32 count) {
    JnlToBufWriter* w = writer_of(base);
    if (count <= 0 || !line) return 0;
    if (w->buffer && w->used + count + 1 <= w->capacity) {
        convert_line(w, line, count, w->buffer + w->used);
        w->buffer[w->used + count] = '\n';
        w->used += count + 1;
        return 0;
    }
    char local[JNLTOBUF_LINE];
    if (count > (i32)JNLTOBUF_LINE - 1) count = JNLTOBUF_LINE - 1;
    convert_line(w, line, count, local);
    if (w->write_fn) w->write_fn(w->context, local, count);
    return 0;
}

i32 jnltobuf_write(QJJnlWriter* base, const char* bytes, i32 n) {
    JnlToBufWriter* w = writer_of(base);
    if (n <= 0 || !bytes) return 0;
    if (w->buffer && w->used + n <= w->capacity) {
        memcpy(w->buffer + w->used, bytes, (size_t)n);
        w->used += n;
    } else if (w->write_fn) {
        w->write_fn(w->context, bytes, n);
    }
    return 0;
}

i32 qjjnltobuf(QJJnl* journal, char* buffer, i32* size, jnltobuf_write_fn write_fn, void* context,
               u32) {
    if (!journal || !journal->list) return 1;
    JnlToBufWriter w;
    memset(&w, 0, sizeof w);
    w.base.tag = JNLTOBUF_TAG;
    w.base.destroy = &jnltobuf_destroy;
    w.base.flush = &jnltobuf_flush;
    w.base.write = &jnltobuf_write;
    w.base.writeline = &jnltobuf_writeline;
    w.write_fn = write_fn;
    w.buffer = buffer;
    w.capacity = size ? *size : 0;
    w.used = 0;
    w.context = context;
    QJHandle* k = Exported_QJHandle;
    QJJnlServices* services = k ? k->journal_services : nullptr;
    w.converter = services && services->converter
                      ? services->converter(services, JNLTOBUF_CONVERTER, 0, 0)
                      : nullptr;
    i32 rc = journal->list(journal, QJJNL_LIST_MODE, 0, &w.base, 0, 0, 0, 0, 0);
    if (rc != 0) {
        if (w.converter) w.converter->destroy(w.converter);
        return 1;
    }
    journal->clear(journal);
    journal->list(journal, QJJNL_LIST_MODE, 0, nullptr, 0, 0, 0, 0, 0);
    if (w.converter) w.converter->destroy(w.converter);
    if (size) *size = w.used;
    return 0;
}

}  // extern "C"
