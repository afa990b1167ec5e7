// The line parser of the method language: rskitrn, rskptrn, rskctrn
// (vector 381), and the names its statements assigned: rsstrna (vector
// 383).  One language for every caller; its rules are in
// kor/engine/routines.h.
#include <cctype>
#include <cstdio>

#include "engine.h"
#include "kor/host.h"
#include "kor/vlist.h"

namespace rsk {

namespace {

// Checks a method's source one line per call and answers a code for each line. Between calls
// everything lives in a parser record and in a Statements entry of the engine state keyed by that
// record's address; rskitrn must set both up before rskptrn can feed lines to parse_line. A line
// passes the end-line, header and byte checks before read_statements cuts it into tokens, from
// which token and end_statement gather the assigned names and count the unassigned ones. A failed
// line is remembered until rskitrn resets the record. rsstrna reads the assigned names out, and
// rskctrn frees the record.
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
    // s[6] can be read because six bytes have matched, so it is at worst the terminator. "method"
    // alone is a header, "methods" is not.
    return starts_with(s, "method") && (s[6] == 0 || blank(s[6]));
}

// "endmethod;", blanks aside.
bool end_method_line(const char* line) {
    const char* s = skip_blanks(line);
    // Ten is the length of "endmethod;". With a blank before the semicolon the line does not match
    // and is read as a statement.
    return starts_with(s, "endmethod;") && *skip_blanks(s + 10) == 0;
}

bool statement_byte(unsigned char c) {
    // The test for zero is needed because strchr also finds the terminator of its set. Quotes are
    // not in the set, so a statement line holding one is refused.
    return (c < 0x80 && std::isalnum(c)) || blank((char)c) || (c && std::strchr("_.,;=+-*/()", c));
}

void say(RskParserState* s, const char* text) {
    int n = std::snprintf(s->message_text, sizeof s->message_text, "%s", text);
    s->message.length = (i16)(n < 0 ? 0 : n);
}

// Puts the record back to before its first line. con must already be set, since the statements are
// found through it.
void reset(RskParserState* s) {
    s->message = {(i16)sizeof s->message_text, 0, s->message_text};
    s->message2 = {(i16)sizeof s->message2_text, 0, s->message2_text};
    s->info = {RSK_MAGIC_CINFO, 0, 0};
    s->line = 0;
    s->open = s->complete = s->failed = s->started = 0;
    s->open_line = 0;
    // Makes the entry on first use and empties it on a restart, including a statement left half
    // read.
    if (EngineState* st = state(s->con)) st->statements[s] = {};
}

// --- the statements --------------------------------------------------------------

bool name_start(char c) { return std::isalpha((unsigned char)c) || c == '_'; }
// Numbers are read with this test too, so 1e5 and 2x are one token each.
bool name_byte(char c) { return std::isalnum((unsigned char)c) || c == '_'; }

std::string upper(std::string_view n) {
    std::string u(n);
    for (char& c : u) c = (char)std::toupper((unsigned char)c);
    return u;
}

// A name used: counted when no statement assigned it before and the
// catalog has no variable of that name.
void use(RskParserState* s, EngineState::Statements& a, const std::string& name) {
    const std::string key = upper(name);
    if (a.assigned_keys.count(key) || a.unassigned.count(key) ||
        catalog_variable(s->con, name.data(), (i32)name.size()))
        return;
    // A name counts once however often it is used, and assigning it later does not take it out
    // again.
    a.unassigned.insert(key);
    s->info.unassigned = (i32)a.unassigned.size();
}

// The target becomes assigned only here, after the right side was read: in "x = x + 1;" the second
// x counts as unassigned unless an earlier statement or the catalog has it. first is still set
// only for a statement of a single name, which is a use.
void end_statement(RskParserState* s, EngineState::Statements& a) {
    if (!a.first.empty()) use(s, a, a.first);
    // The set refuses a repeat, so assigned keeps the order of first assignment and the spelling
    // used there.
    if (!a.target.empty() && a.assigned_keys.insert(upper(a.target)).second) a.assigned.push_back(a.target);
    // An empty statement, as in ";;", is not counted.
    if (a.tokens > 0) ++s->info.statements;
    a.tokens = 0;
    a.first.clear();
    a.target.clear();
}

// One token of the statement being read (a name, or the byte of any other
// token: '0' for a number).
void token(RskParserState* s, EngineState::Statements& a, char kind, std::string_view text) {
    if (a.tokens == 0) s->open_line = s->line;
    // The second token decides what a leading name was: '=' makes it the target, anything else a
    // use. In "a = b = c;" only a is a target; b and c are uses.
    if (a.tokens == 1 && !a.first.empty()) {
        if (kind == '=') a.target = a.first;
        else use(s, a, a.first);
        a.first.clear();
    }
    if (kind == 'a') {
        if (a.tokens == 0) a.first.assign(text);
        else use(s, a, std::string(text));
    }
    ++a.tokens;
}

// Reads the statements of a line whose bytes are all allowed.
void read_statements(RskParserState* s, const char* line) {
    EngineState* st = state(s->con);
    if (!st) return;
    // The entry outlives the call, so a statement may run over several lines.
    EngineState::Statements& a = st->statements[s];
    for (const char* c = line; *c;) {
        if (blank(*c)) {
            ++c;
        } else if (*c == ';') {
            end_statement(s, a);
            ++c;
        } else if (name_start(*c)) {
            const char* b = c;
            while (name_byte(*c)) ++c;
            token(s, a, 'a', std::string_view(b, (size_t)(c - b)));
        } else if (std::isdigit((unsigned char)*c) || (*c == '.' && std::isdigit((unsigned char)c[1]))) {
            while (name_byte(*c) || *c == '.') ++c;
            token(s, a, '0', {});
        } else {
            token(s, a, *c, {});
            ++c;
        }
    }
}

// The second message says where an open statement began.
void note_open(RskParserState* s) {
    // Only the length is cleared; the old text stays in the buffer.
    if (!s->open) {
        s->message2.length = 0;
        return;
    }
    int n = std::snprintf(s->message2_text, sizeof s->message2_text,
                          "The statement begun on line %d is not ended.", s->open_line);
    s->message2.length = (i16)(n < 0 ? 0 : n);
}

// The context's state, when it is one this engine made.
RskParserState* state_of(RskParserContext* ctx) {
    // The state's address is looked up in the engine's set before anything is read through it.
    EngineState* st = ctx ? state(ctx->con) : nullptr;
    if (!st || !ctx->state || !st->parsers.count(ctx->state)) return nullptr;
    return ctx->state;
}

i32 parse_line(RskParserState* s, const char* line) {
    // Compared exactly, blanks included, and ahead of the other tests, because this line asks
    // about the method as a whole. A method without "endmethod;" is still valid if its last
    // statement was ended.
    if (std::strcmp(line, kEndLine) == 0) {
        if (s->failed) return RSK_PARSE_ERROR;
        if (s->open && !s->complete) {
            say(s, "The method is incomplete.");
            return RSK_PARSE_INCOMPLETE;
        }
        return RSK_PARSE_VALID;
    }
    if (s->failed) return RSK_PARSE_ERROR;
    // Lines after "endmethod;" are neither counted nor checked.
    if (s->complete) return RSK_PARSE_VALID;
    // Only the first line can be the header; even a blank line before it uses up that chance.
    bool first = !s->started;
    s->started = 1;
    if (first && header_line(line)) return RSK_PARSE_GO_ON;
    i32 number = ++s->line;
    if (end_method_line(line)) {
        // The open statement stays open and the method is not complete; a later line must end the
        // statement, and "endmethod;" must come again.
        if (s->open) return RSK_PARSE_OPEN;
        s->complete = 1;
        return RSK_PARSE_GO_ON;
    }
    const char* p = skip_blanks(line);
    // Comment lines skip the byte check and leave the statement as it was. A continuation line
    // starting with '*' is therefore a comment, not a multiplication.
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
    // Reached only when the whole line passed, so a refused line adds no names.
    read_statements(s, line);
    // "a = 1; b" leaves the line open, with b waiting as the first token of the next statement.
    s->open = !(last && *last == ';');
    note_open(s);
    return s->open ? RSK_PARSE_OPEN : RSK_PARSE_GO_ON;
}

}  // namespace

// Erasing from the set comes first, so a record it does not hold gives false and is left alone.
bool free_parser(RSKCON* con, RskParserState* s) {
    EngineState* st = state(con);
    if (!st || !s || !st->parsers.erase(s)) return false;
    st->statements.erase(s);
    free_record(con->memory, s);
    return true;
}

namespace routines {

i32 rskitrn(void* context) {
    RSK_ENTER(381, 210);
    auto* ctx = static_cast<RskParserContext*>(context);
    EngineState* st = ctx ? state(ctx->con) : nullptr;
    if (!st) return 1;
    // The caller must pass a null state the first time; a known record is reused and only reset.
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
    // A null line is taken as an empty one and still counts in the line numbers.
    return parse_line(s, line ? line : "");
}

i32 rsstrna(void* context, void* list_context, i32, i32, void* list) {
    RSK_ENTER(383, 64);
    RskParserState* s = state_of(static_cast<RskParserContext*>(context));
    if (!s || !list) return 1;
    // Cleared here and again when an insert fails, so the list ends with all the names or none.
    // The target of a statement not yet ended is not among them.
    host::slclear(list, VLIST_CLEAR_SUBLISTS, list_context);
    auto it = state(s->con)->statements.find(s);
    if (it == state(s->con)->statements.end()) return 0;
    for (const std::string& n : it->second.assigned) {
        if (host::slinsc(list, n.data(), (i32)n.size(), VLIST_APPEND, "", 0) != 0) {
            host::slclear(list, VLIST_CLEAR_SUBLISTS, list_context);
            return 5;
        }
    }
    return 0;
}

i32 rskctrn(void* context) {
    RSK_ENTER(381, 212);
    auto* ctx = static_cast<RskParserContext*>(context);
    if (!ctx || !free_parser(ctx->con, ctx->state)) return 1;
    // With the state null again, rskitrn can start afresh on the same context.
    ctx->state = nullptr;
    return 0;
}

}  // namespace routines

}  // namespace rsk
