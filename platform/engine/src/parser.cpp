// The line parser of the method language: rskitrn, rskptrn, rskctrn
// (vector 381).  One language for every caller; its rules are in
// kor/engine/routines.h.
#include <cctype>
#include <cstdio>

#include "engine.h"

namespace rsk {

namespace {

constexpr const char kEndLine[] = ";_q_U_i_T_;";

bool blank(char c) { return c == ' ' || c == '\t'; }

const char* skip_blanks(const char* s) {
    while (blank(*s)) ++s;
    return s;
}

// Whether s starts with the keyword (case-blind).
bool starts_with(const char* s, const char* word) {
    for (; *word; ++s, ++word)
        if (std::toupper((unsigned char)*s) != std::toupper((unsigned char)*word)) return false;
    return true;
}

// The header: its first word is "method".
bool header_line(const char* line) {
    const char* s = skip_blanks(line);
    return starts_with(s, "method") && (s[6] == 0 || blank(s[6]));
}

// "endmethod;", blanks aside.
bool end_method_line(const char* line) {
    const char* s = skip_blanks(line);
    return starts_with(s, "endmethod;") && *skip_blanks(s + 10) == 0;
}

bool statement_byte(unsigned char c) {
    return (c < 0x80 && std::isalnum(c)) || blank((char)c) || (c && std::strchr("_.,;=+-*/()", c));
}

void say(RskParserState* s, const char* text) {
    int n = std::snprintf(s->message_text, sizeof s->message_text, "%s", text);
    s->message.length = (i16)(n < 0 ? 0 : n);
}

void reset(RskParserState* s) {
    s->message = {(i16)sizeof s->message_text, 0, s->message_text};
    s->message2 = {(i16)sizeof s->message2_text, 0, s->message2_text};
    s->line = 0;
    s->open = s->complete = s->failed = s->started = 0;
}

// The context's state, when it is one this engine made.
RskParserState* state_of(RskParserContext* ctx) {
    EngineState* st = ctx ? state(ctx->con) : nullptr;
    if (!st || !ctx->state || !st->parsers.count(ctx->state)) return nullptr;
    return ctx->state;
}

i32 parse_line(RskParserState* s, const char* line) {
    if (std::strcmp(line, kEndLine) == 0) {
        if (s->failed) return RSK_PARSE_ERROR;
        if (s->open && !s->complete) {
            say(s, "The method is incomplete.");
            return RSK_PARSE_INCOMPLETE;
        }
        return RSK_PARSE_VALID;
    }
    if (s->failed) return RSK_PARSE_ERROR;
    if (s->complete) return RSK_PARSE_VALID;
    bool first = !s->started;
    s->started = 1;
    if (first && header_line(line)) return RSK_PARSE_GO_ON;
    i32 number = ++s->line;
    if (end_method_line(line)) {
        if (s->open) return RSK_PARSE_OPEN;
        s->complete = 1;
        return RSK_PARSE_GO_ON;
    }
    const char* p = skip_blanks(line);
    if (*p == 0 || *p == '*') return s->open ? RSK_PARSE_OPEN : RSK_PARSE_GO_ON;
    const char* last = nullptr;  // the last non-blank byte
    for (const char* c = line; *c; ++c) {
        if (!statement_byte((unsigned char)*c)) {
            i32 column = (i32)(c - line) + 1;
            char text[96];
            std::snprintf(text, sizeof text, "Line %d, column %d: unexpected character \"%c\".", number,
                          column, *c);
            say(s, text);
            s->failed = 1;
            return column + 256 * number;
        }
        if (!blank(*c)) last = c;
    }
    s->open = !(last && *last == ';');
    return s->open ? RSK_PARSE_OPEN : RSK_PARSE_GO_ON;
}

}  // namespace

bool free_parser(RSKCON* con, RskParserState* s) {
    EngineState* st = state(con);
    if (!st || !s || !st->parsers.erase(s)) return false;
    free_record(con->memory, s);
    return true;
}

namespace routines {

i32 rskitrn(void* context) {
    RSK_ENTER(381, 210);
    auto* ctx = static_cast<RskParserContext*>(context);
    EngineState* st = ctx ? state(ctx->con) : nullptr;
    if (!st) return 1;
    if (!ctx->state) {
        auto* s = new_record<RskParserState>(ctx->con->memory);
        if (!s) return 2;
        s->magic = RSK_MAGIC_PARSER;
        s->con = ctx->con;
        st->parsers.insert(s);
        ctx->state = s;
    } else if (!st->parsers.count(ctx->state)) {
        return 1;
    }
    reset(ctx->state);
    return 0;
}

i32 rskptrn(void* context, const char* line, i32, i32) {
    RSK_ENTER(381, 211);
    RskParserState* s = state_of(static_cast<RskParserContext*>(context));
    if (!s) return -5;
    return parse_line(s, line ? line : "");
}

i32 rskctrn(void* context) {
    RSK_ENTER(381, 212);
    auto* ctx = static_cast<RskParserContext*>(context);
    if (!ctx || !free_parser(ctx->con, ctx->state)) return 1;
    ctx->state = nullptr;
    return 0;
}

}  // namespace routines

}  // namespace rsk
