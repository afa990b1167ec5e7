// Catalogue messages to the log, the print output, the current line or a
// caller's buffer.
#include <stdarg.h>
#include <string.h>

#include "kor/gcb.h"
#include "kor/host.h"
#include "kor/rskmsg.h"

namespace {

enum : i32 { kUnit = 0, kLog = -1, kPrint = -2, kDefault = 0 };

// Fetches the template and formats it with the inserts into the current
// line; false when the catalogue has no such message.
bool format_into_line(i32 group, i32 number, va_list ap) {
    char* text = nullptr;
    i32 length = 0;
    if (host::wkread(group, number, &text, &length) != 0 || !text) return false;
    host::xpslf(kUnit, text, length, ap);
    return true;
}

void message_to(i32 destination, const i32* alias, i32 group, i32 number, va_list ap) {
    host::xpselec(kUnit, destination);
    if (format_into_line(get_alias_groupno(alias, group), number, ap)) host::xpoflsh(kUnit);
    host::xpselec(kUnit, kDefault);
}

}  // namespace

extern "C" {

i32 get_alias_groupno(const i32* alias, i32 group) {
    if (group != 874 || !alias) return group;
    switch (*alias) {
        case 1: return 874;
        case 21: return 875;
        case 41: return 876;
        case 61: return 877;
        default: return group;
    }
}

void rskmlog(const i32* alias, i32 group, i32 number, ...) {
    va_list ap;
    va_start(ap, number);
    message_to(kLog, alias, group, number, ap);
    va_end(ap);
}

void rskmprn(const i32* alias, i32 group, i32 number, ...) {
    va_list ap;
    va_start(ap, number);
    message_to(kPrint, alias, group, number, ap);
    va_end(ap);
}

void rskmout(const i32* alias, i32 group, i32 number, ...) {
    va_list ap;
    va_start(ap, number);
    if (format_into_line(get_alias_groupno(alias, group), number, ap)) host::xpoflsh(kUnit);
    va_end(ap);
}

void rskm(const i32* alias, i32 group, i32 number, ...) {
    va_list ap;
    va_start(ap, number);
    bool found = format_into_line(get_alias_groupno(alias, group), number, ap);
    va_end(ap);
    if (!found) return;
    // Blank the rest of the line, never past its width.
    // Position column + 1 (1-based) is buffer[column].
    auto* line = (HostOutLine*)host::xpoutl(kUnit, 0);
    if (!line || !line->buffer) return;
    i32 from = line->column < 0 ? 0 : line->column;
    i32 count = line->width - from;
    if (count > 0) memset(line->buffer + from, ' ', (size_t)count);
}

i32 rskmstr(const i32* alias, char* buffer, i32 size, i32 group, i32 number, ...) {
    va_list ap;
    va_start(ap, number);
    i32 n = host::xpmpstr(kUnit, buffer, size, get_alias_groupno(alias, group), number, ap);
    va_end(ap);
    return n;
}

i32 rskkread(const i32* alias, i32 group, i32 number, char** text, i32* length) {
    return host::wkread(get_alias_groupno(alias, group), number, text, length);
}

}  // extern "C"
