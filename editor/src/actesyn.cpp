// The syntax check: the editor's text fed to the risk engine's method
// parser (a header, the lines, an end line and a quit line), each answer
// judged, the compiler's counts asked, and the outcome reported as a code,
// an error position and messages of group 598.
//
// The messages go into the two message buffers of the engine's parser
// record.  An append never writes past a buffer's capacity: the line break
// goes in only when it and a byte of the message fit, and the message gets
// the room that is left.  The work buffer a check takes is given back on
// every way out.
#include <string.h>

#include "kor/editor.h"
#include "kor/frame.h"
#include "kor/gcb.h"
#include "kor/host.h"
#include "kor/rskmsg.h"
#include "kor/text.h"

namespace {

enum : i32 {
    G598 = 598,
    G667 = 667,
    G668 = 668,
    M_HEADER = 7965,
    M_CHECKED = 7930,
    M_FAILED_AT = 7931,
    M_FAILED = 7932,
    M_FAILED_END = 7933,
    M_FAILED_LINE_AT = 7934,
    M_FAILED_LINE = 7935,
    M_NOT_PREPARED = 7936,
    M_NOT_PREPARED_LINE = 7937,
    M_NO_KORRISKA = 7938,
    M_NO_INPUT = 7939,
    M_CHECKED_LOG = 7941,
    M_NO_WORK_BUFFER = 7942,
    M_ENDED_EARLY = 7943,
    M_INCOMPLETE = 7944,
    M_END_REFUSED = 7945,
    M_END_REFUSED2 = 7946,
    M_NO_ENVIRONMENT = 7947,
    M_NO_STATEMENTS = 7948,
    M_UNASSIGNED = 7949,
    M_CHECKING = 1113,
    M_NO_LINES = 1114,
    M_ERROR_AT = 1173,
    M_ERROR = 1174,
    BUTTONS_OK = 1150,
    NAME_CHECK = 1160,
    HEADER_ROOM = 24,  // beside the name and the description
};

const u32 kKorriska = 0xE017D;
// Both lines are copied into the work buffer with their terminators, 11 and 12 bytes. The buffer
// is at least HEADER_ROOM bytes long, so a longer text here must stay within that.
const char kEndLine[] = "endmethod;";
const char kQuitLine[] = ";_q_U_i_T_;";

Gcb* gcb() { return v_global_gcb_anchor; }

// Answers null when there is no engine yet; the message calls are then made without an alias.
const i32* alias_of(const MethodParserContext* pc) {
    return pc && pc->rskcon ? pc->rskcon->message_alias : nullptr;
}

void empty(rsk_varstring* buffer) {
    if (buffer) buffer->length = 0;
}

// The buffer's text as far as it may be read: its length, below its
// capacity.
i32 readable(const rsk_varstring* buffer) {
    // One byte of the capacity is kept out of reach. With a capacity of 200, a length of 200 reads
    // as 199 and a length of 50 as 50; a capacity of 0 gives 0.
    if (!buffer || !buffer->text || buffer->length <= 0) return 0;
    const i32 most = buffer->capacity - 1;
    return buffer->length < most ? buffer->length : (most > 0 ? most : 0);
}

// The debug line of a failed preparation: "KORSEGW:" and the buffer's text.
void debug_line(const rsk_varstring* buffer) {
    if (!buffer) return;
    // Eight bytes for the prefix, up to 2048 of text and one for the terminator. xpsstr is told
    // one byte less than the array holds, so the terminator has its place.
    char line[8 + 2048 + 1];
    i32 n = readable(buffer);
    if (n > 2048) n = 2048;
    i32 written = host::xpsstr(line, (i32)sizeof line - 1, "KORSEGW:%.*s", n, n ? buffer->text : "");
    if (written < 0) written = 0;
    if (written > (i32)sizeof line - 1) written = (i32)sizeof line - 1;
    line[written] = 0;
    host::xebug(line);
}

// A message line written from length on: the rest blank-filled.
void line_end(char* line, i32 length) {
    // Does what editor_line_end does, for callers that have just the line and no frame context.
    if (length < 0) length = 0;
    if (length < FRAME_MESSAGE_LINE) memset(line + length, ' ', (size_t)(FRAME_MESSAGE_LINE - length));
}

// Logs a message buffer's text as lines of their own, broken at "%n".
void log_buffer(const rsk_varstring* buffer) {
    const i32 n = readable(buffer);
    const char* t = n ? buffer->text : nullptr;
    i32 start = 0;
    // Runs one step past the text so that the last piece is logged too. For "ab%ncd" the break at
    // 2 logs "ab" and moves start to 4, and the end at 6 logs "cd".
    for (i32 i = 0; n > 0 && i <= n; ++i) {
        const bool brk = i + 1 < n && t[i] == '%' && t[i + 1] == 'n';
        if (i < n && !brk) continue;
        host::xpslog("%.*s", i - start, t + start);
        if (brk) ++i;
        start = i + 1;
    }
}

// The message line of a result (acteplp's): false for a code without one.
bool result_line(i32 code, const MethodEditState* st, char* message_line) {
    const i32 name_length = st->name.length;
    const char* name = st->name.text;
    const i32 position = st->error_position;
    i32 n;
    switch (code) {
        case 0:
        case 1:
            n = rskmstr(nullptr, message_line, FRAME_MESSAGE_LINE, G598, M_CHECKED, name_length, name);
            break;
        case CHECK_ERROR:
        case CHECK_INCOMPLETE:
            // Positions of 0 or below mean that no place is known, so the message without a
            // position is used.
            if (position > 0)
                n = rskmstr(nullptr, message_line, FRAME_MESSAGE_LINE, G598, M_FAILED_LINE_AT, position,
                            name_length, name);
            else
                n = rskmstr(nullptr, message_line, FRAME_MESSAGE_LINE, G598, M_FAILED_LINE, name_length, name);
            break;
        case CHECK_NOT_PREPARED:
            n = rskmstr(nullptr, message_line, FRAME_MESSAGE_LINE, G598, M_NOT_PREPARED_LINE, name_length, name);
            break;
        default:
            return false;
    }
    line_end(message_line, n);
    return true;
}

}  // namespace

void append_message(const i32* alias, rsk_varstring* buffer, i32 group, i32 number, i32 insert) {
    // Adds one message behind those already in the buffer, with "%n" between them, which
    // log_buffer later splits at. A message without room is dropped and the buffer stays as it
    // was.
    if (!buffer || !buffer->text) return;
    const i32 capacity = buffer->capacity;
    i32 length = buffer->length < 0 ? 0 : buffer->length;
    if (length >= capacity) return;
    if (length > 0) {
        // The line break, and at least one byte of the message after it.
        if (capacity - length < 3) return;
        i32 n = host::xpsstr(buffer->text + length, capacity - length, "%%n");
        if (n < 0) n = 0;
        length += n < capacity - length ? n : capacity - length;
    }
    i32 n = rskmstr(alias, buffer->text + length, capacity - length, group, number, insert);
    if (n < 0) n = 0;
    if (n > capacity - length) n = capacity - length;
    buffer->length = (i16)(length + n);
}

i32 actepi(i32 load, MethodParserContext* pc, RSKCON* environment, rsk_varstring* message_buffer) {
    // With load 1 the engine module is installed and an environment chosen or made; with another
    // value only the parser input is prepared, as before each check. A failure answers
    // CHECK_NOT_PREPARED with its reason in the buffer.
    const i32* alias = nullptr;
    RSKCON* made = nullptr;
    if (load == 1) {
        if (host::wiinstl(kKorriska, "KORRISKA", 1) != 0) {
            append_message(nullptr, message_buffer, G598, M_NO_KORRISKA);
            debug_line(message_buffer);
            return CHECK_NOT_PREPARED;
        }
        RSKCON* con = environment;
        if (!con) {
            void* word = nullptr;
            if (host::rskinit(&word, 0, 0, 0) != 0 || !word) {
                append_message(nullptr, message_buffer, G598, M_NO_ENVIRONMENT);
                return CHECK_NOT_PREPARED;
            }
            con = made = static_cast<RSKCON*>(word);
        }
        // Set before rskitrn, which receives nothing but pc.
        pc->rskcon = con;
        alias = con->message_alias;
    }
    if (host::rskitrn(pc) != 0) {
        append_message(alias, message_buffer, G598, M_NO_INPUT);
        debug_line(message_buffer);
        // Whoever sees -992 ends nothing: an environment made here goes now.
        if (made) {
            host::rskterm(made);
            pc->rskcon = nullptr;
        }
        return CHECK_NOT_PREPARED;
    }
    // Recorded only after success and only for an environment made here. This tells actept what it
    // has to end; one passed in by the caller stays the caller's.
    if (made) pc->made = made;
    return 0;
}

i32 line_error(const i32* alias, i32 answer, i32 line_number, i32* error_position, rsk_varstring* message_buffer) {
    // 0 and -1 let the next line follow. acteper keeps the -1, because after the last line it
    // means that a statement is still open.
    if (answer == 0 || answer == -1) return 0;
    if (answer == -2) {
        append_message(alias, message_buffer, G598, M_ENDED_EARLY, line_number);
        // Not an error by itself: the loop stops, but acteper still sends the end line.
        return 1;
    }
    // A positive answer is the position itself. Below -3 the position becomes -1, which the
    // messages treat as unknown; -3 leaves it unchanged.
    if (answer > 0) *error_position = answer;
    else if (answer < -3) *error_position = -1;
    return CHECK_ERROR;
}

i32 quit_error(const i32* alias, i32 answer, i32 line_count, i32 last_length, i32* error_position,
               rsk_varstring* message_buffer) {
    // Here -2 is the good answer, the parser having ended, while 0 means that it still accepts
    // lines after the end line and the quit line.
    switch (answer) {
        case -2:
            *error_position = line_count;
            return 0;
        case -1:
            *error_position = line_count * 256 + last_length;
            // The position holds line and column in one number: 12 lines and a last length of 10
            // give 12 * 256 + 10 = 3082.
            append_message(alias, message_buffer, G598, M_INCOMPLETE);
            return 1;
        case 0:
            *error_position = line_count;
            append_message(alias, message_buffer, G598, M_END_REFUSED);
            append_message(alias, message_buffer, G598, M_END_REFUSED2);
            return CHECK_ERROR;
        default:
            if (answer > 0) *error_position = answer;
            return CHECK_ERROR;
    }
}

i32 acteper(MethodParserContext* pc, void* editor, MethodEditState* st, i32 show) {
    rsk_varstring* mb1 = st->message1;
    if (actepi(0, pc, nullptr, mb1) != 0) return CHECK_NOT_PREPARED;
    const i32* alias = alias_of(pc);
    // Emptied only after the preparation, so the reason for a failed one stays readable in the
    // first buffer.
    empty(mb1);
    empty(st->message2);
    // The work buffer holds the header and each line with a terminator.
    host::xneseek(editor, EDITBUF_TOP);
    // The first pass over the text measures the longest line, so that one buffer serves the header
    // and each line of the second pass.
    i32 longest = 0, count = 0;
    for (;;) {
        const char* text = nullptr;
        i32 other = 0, length = 0;
        if (host::xneread(editor, &text, &other, &length, 0) != 0) break;
        ++count;
        length = length > 0 && text ? wzstrip(text, length) : 0;
        if (length > longest) longest = length;
    }
    if (count == 0) return METHOD_EMPTY;
    const i32 header_room = (i32)st->name.length + (i32)st->description_length + HEADER_ROOM;
    // A name of 8 and a description of 20 need 52 bytes with HEADER_ROOM; a longest line of 80
    // needs 81 with its terminator, so 81 are taken.
    const i32 size = header_room > longest + 1 ? header_room : longest + 1;
    vm_handler* mem = gcb()->memory;
    char* work = (char*)vmalloc_handler(mem, (u32)size, VM_F2004);
    if (!work) {
        append_message(alias, mb1, G598, M_NO_WORK_BUFFER);
        return METHOD_NO_MEMORY;
    }
    const char kind = st->kind_text[0];
    const char* word = method_kind_word(kind);
    i32 n = rskmstr(alias, work, size - 1, G668, M_HEADER, (i32)st->name.length, st->name.text,
                    (i32)st->description_length, st->description, wzstlen(word), word);
    n = n < 0 ? 0 : n > size - 1 ? size - 1 : n;
    work[n] = 0;
    host::rskptrn(pc, work, kind, show);
    // The measuring pass left the editor at its end, so the text has to be read from the top
    // again.
    host::xneseek(editor, EDITBUF_TOP);
    i32 judgement = 0, answer = 0, lines = 0, last_length = 0;
    for (;;) {
        const char* text = nullptr;
        i32 other = 0, length = 0;
        if (host::xneread(editor, &text, &other, &length, 0) != 0) break;
        ++lines;
        length = length > 0 && text ? wzstrip(text, length) : 0;
        // Keeps a line within the buffer even if this pass reads more than the first one measured.
        if (length > size - 1) length = size - 1;
        if (length > 0) memcpy(work, text, (size_t)length);
        work[length] = 0;
        last_length = length;
        answer = host::rskptrn(pc, work, kind, show);
        judgement = line_error(alias, answer, lines, &st->error_position, mb1);
        if (judgement != 0) break;
    }
    i32 result = judgement;
    // The last line left a statement open, so the end line would be taken as part of it and is not
    // sent. Three lines with a last length of 17 give the position 3 * 256 + 17 = 785.
    if (judgement == 0 && answer == -1) {
        append_message(alias, mb1, G598, M_INCOMPLETE);
        st->error_position = lines * 256 + last_length;
        result = CHECK_INCOMPLETE;
    } else if (judgement == 0 || judgement == 1) {
        memcpy(work, kEndLine, sizeof kEndLine);
        answer = host::rskptrn(pc, work, kind, show);
        // The quit line follows only when the end line was answered with 0; otherwise the answer
        // to the end line is the one judged.
        if (answer == 0) {
            memcpy(work, kQuitLine, sizeof kQuitLine);
            answer = host::rskptrn(pc, work, kind, show);
        }
        const i32 end = quit_error(alias, answer, lines, (i32)sizeof kEndLine - 1, &st->error_position, mb1);
        // A 0 from quit_error keeps the earlier result, so a 1 for a text that ended early is not
        // lost.
        if (end != 0) result = end;
        // A text the parser accepted can still fail: it needs at least one statement and no
        // unassigned ones. Both tests run, so both messages can appear.
        if (result == 0 || result == 1) {
            void* information = pc->parser ? pc->parser + PARSER_INFORMATION : nullptr;
            if (host::cmpinf2(CMPINF_STATEMENTS, information) <= 0) {
                append_message(alias, mb1, G598, M_NO_STATEMENTS);
                result = CHECK_ERROR;
            }
            const i32 unassigned = host::cmpinf2(CMPINF_UNASSIGNED, information);
            if (unassigned > 0) {
                append_message(alias, mb1, G598, M_UNASSIGNED, unassigned);
                result = CHECK_ERROR;
            }
        }
    }
    vmfree_handler(mem, work, 0, VM_FREE_UNSIZED);
    return result;
}

i32 syntax(const i32* alias, FrameContext* fc, void* window, void* editor, MethodEditState* st,
           MethodParserContext* pc, i32 show) {
    rsk_varstring* mb1 = st->message1;
    // An empty text is answered without calling the parser, and st->unchecked keeps its value.
    if (host::xnelnbk(editor) == 0) {
        empty(mb1);
        append_message(alias, mb1, G667, M_NO_LINES);
        if (show) actedl2(fc, window, reinterpret_cast<const varstring*>(mb1), 'E', BUTTONS_OK, NAME_CHECK);
        const i32 n = readable(mb1) < FRAME_MESSAGE_LINE ? readable(mb1) : FRAME_MESSAGE_LINE;
        if (n > 0) memcpy(fc->message_line, mb1->text, (size_t)n);
        line_end(fc->message_line, n);
        return METHOD_EMPTY;
    }
    if (show) rskmlog(alias, G667, M_CHECKING, (i32)st->name.length, st->name.text);
    const i32 result = acteper(pc, editor, st, show);
    if (result == 0 || result == 1) {
        // 0 and 1 both count as passed. changed is set here, so a caller that has just loaded the
        // text has to clear it afterwards, as read does.
        st->unchecked = 0;
        st->changed = 1;
        host::xnemodf(editor, EDITBUF_RESET);
    } else {
        st->unchecked = 1;
    }
    if (show) {
        // Every result shown says so in the log and the message line; the
        // errors are shown in the message dialog as well, which blanks the
        // line, so the line is written again after it.
        acteplp(result, st, fc->message_line);
        if (result == CHECK_ERROR || result == CHECK_INCOMPLETE) {
            // acteplp has already logged the buffers where needed, so they can give way to the one
            // short message meant for the dialog.
            empty(mb1);
            if (st->error_position > 0) append_message(alias, mb1, G667, M_ERROR_AT, st->error_position);
            else append_message(alias, mb1, G667, M_ERROR);
            actedl2(fc, window, reinterpret_cast<const varstring*>(mb1), 'E', BUTTONS_OK, NAME_CHECK);
            result_line(result, st, fc->message_line);
        }
        // Emptied only when the result was shown. A check without show leaves its messages for the
        // caller.
        empty(mb1);
    }
    host::rsstrna(pc, fc, 0, 0, st->varlist.handle);
    // Also the answer for a text with errors: callers have to look at st->unchecked for the
    // outcome.
    return 0;
}

void acteplp(i32 code, const MethodEditState* st, char* message_line) {
    const i32 name_length = st->name.length;
    const char* name = st->name.text;
    const i32 position = st->error_position;
    switch (code) {
        case 0:
        case 1:
            rskmlog(nullptr, G598, M_CHECKED_LOG, name_length, name, position);
            break;
        case CHECK_ERROR:
        case CHECK_INCOMPLETE:
            if (position > 0) rskmlog(nullptr, G598, M_FAILED_AT, position);
            else rskmlog(nullptr, G598, M_FAILED);
            // An unfinished text has its collected messages logged, the second buffer before the
            // first.
            if (code == CHECK_INCOMPLETE) {
                log_buffer(st->message2);
                log_buffer(st->message1);
            }
            rskmlog(nullptr, G598, M_FAILED_END);
            break;
        case CHECK_NOT_PREPARED:
            rskmlog(nullptr, G598, M_NOT_PREPARED, name_length, name);
            break;
        default:
            // Codes such as METHOD_EMPTY or METHOD_NO_MEMORY leave both the log and the message
            // line as they were.
            return;
    }
    result_line(code, st, message_line);
}

i32 actept(MethodParserContext* pc) {
    // The parser is closed while its environment still exists; ending the environment first would
    // leave rskctrn with a dead pointer in pc.
    host::rskctrn(pc);
    if (pc->made) {
        host::rskterm(pc->made);
        // rskcon is cleared only if it points to the environment just ended. With made cleared as
        // well, a second call does not end it twice.
        if (pc->rskcon == pc->made) pc->rskcon = nullptr;
        pc->made = nullptr;
    }
    return 0;
}
