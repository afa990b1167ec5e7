// Journal and logger forwarders.
#include "kor/qjl.h"

extern "C" {

// Packs the variable arguments into a va_list for the journal's own routine and returns its code
// unchanged; without a journal the answer is -1 and the outputs stay untouched.
i32 qjlMessageToBuf(QJJnl* journal, const u32* format, i32 format_length, u32* buffer,
                    i32 capacity, i32* length, ...) {
    if (!journal) return -1;
    va_list ap;
    va_start(ap, length);
    i32 rc = journal->message_to_buf(journal, format, format_length, buffer, capacity, length, ap);
    va_end(ap);
    return rc;
}

i32 qjlMessageToJnl(QJJnl* journal, u32 kind, const u32* format, i32 format_length, ...) {
    if (!journal) return -1;
    va_list ap;
    // va_start must name the last fixed parameter, so a parameter added after format_length has to
    // be named here instead.
    va_start(ap, format_length);
    i32 rc = journal->message_to_jnl(journal, kind, format, format_length, ap);
    va_end(ap);
    return rc;
}

i32 qjlStatusToBuf(QJJnl* journal, u32 status, u32* buffer, i32 capacity, i32* length, ...) {
    if (!journal) return -1;
    va_list ap;
    va_start(ap, length);
    i32 rc = journal->status_to_buf(journal, status, buffer, capacity, length, ap);
    va_end(ap);
    return rc;
}

// dtdENCall reports identity failures through here with no further arguments, so ap may be empty.
i32 qjlStatusToJnl(QJJnl* journal, i32 severity, u32 status, ...) {
    if (!journal) return -1;
    va_list ap;
    va_start(ap, status);
    i32 rc = journal->status_to_jnl(journal, severity, status, ap);
    va_end(ap);
    return rc;
}

// Returns whatever the logger's capture operation gives, or null without a logger, so null alone
// does not tell the two apart.
void* LoggerCapture(QJLogger* logger, u32 event, ...) {
    if (!logger) return nullptr;
    va_list ap;
    va_start(ap, event);
    void* r = logger->ops->capture(logger, event, ap);
    va_end(ap);
    return r;
}

void* LoggerRender(QJLogger* logger, const u32* format, i32 format_length, ...) {
    if (!logger) return nullptr;
    va_list ap;
    va_start(ap, format_length);
    // The 0 is fixed here; callers of LoggerRender cannot choose that argument.
    void* r = logger->ops->render(logger, 0, format, format_length, ap);
    va_end(ap);
    return r;
}

}  // extern "C"
