// The editor window and its commands: acteedp (start-up, command loop,
// ending), the state (acteint, actetrm), the window (getwind, set_wname),
// the module's command words (actecmd) and the save and close commands
// (write, close).
//
// Everything the editor makes (lists, buffer, window, parser input, the
// variables dialog, a print stream) is released on every way out after it
// was made, and a command that fails leaves the editor running with its
// message in the line; only a method that is saved, or a user who says not
// to save, ends it without its text.
#include <string.h>

#include "kor/editor.h"
#include "kor/frame.h"
#include "kor/gcb.h"
#include "kor/host.h"
#include "kor/rskmsg.h"
#include "kor/text.h"

namespace {

enum : i32 {
    G667 = 667,
    M_NO_LIST = 1101,
    M_NO_PARSER = 1102,
    M_NO_BUFFER = 1103,
    M_NO_WINDOW = 1104,
    M_TITLE_NEW = 1105,
    M_TITLE = 1106,
    M_NOT_SAVED = 1107,
    M_CANCELLED = 1108,
    M_CANCELLED_CHANGED = 1109,
    M_CHECK_BROWSE = 1116,
    M_BROWSING = 1117,
    M_SAVE_BROWSE = 1118,
    M_UNCHANGED = 1119,
    M_LIST_IN_FAILED = 1121,
    M_SAVED = 1127,
    M_SAVED_ITEMS = 1128,
    // The message dialog: texts, buttons, window names.
    Q_CHANGED = 1170,
    Q_UNCHECKED = 1171,
    Q_FAILED_CHECK = 1172,
    B_YES_NO = 1152,
    B_YES_NO_CANCEL = 1153,
    N_UNCHECKED = 1161,
    N_SAVE = 1162,
    ANSWER_NO = 2,
    ANSWER_CANCEL = 3,
    NO_ENVIRONMENT_OR_CATALOG = -998,
};

// Command codes.
enum : i32 {
    C_END = 3001,
    C_COPY = 3007,
    C_SAVE = 3008,
    C_CLOSE = 3029,
    C_CANCEL = 3030,
    C_PRINT = 3045,
    C_FREE = 3047,
    C_INCLUDE = 4005,
    C_ENTRY_ACTION = 6014,
    C_CHECK = 6020,
    C_ENTRY_ACTION2 = 6037,
    C_HOST_ACTION = 6109,
    C_CLOSE2 = 6179,
    C_OPEN = 6265,
    C_SAVE_AS = 9901,
    C_OPEN2 = 9902,
    C_VARIABLES = 9903,
    C_HELP = 9920,
};

// Window items whose states are set on each pass.
enum : i32 { ITEM_VARIABLES = 9903, ITEM_CHECK = 6020 };

// The print record word handed to the host action.
enum : u32 { PRINT_RECORD_WORD = 0x158 };


// The module's command words.
struct CommandWord {
    const char* word;
    i32 length;
    i32 code;
    const char* name;
};
const CommandWord kCommandWords[] = {
    {"VARDEF", 6, C_VARIABLES, "ACTVARS "},
    {"ACTOPEN", 7, C_OPEN2, "ACTEDLO "},
    {"ACTSAVE", 7, C_SAVE_AS, "ACTEDLS "},
    {"ACTHELP", 7, C_HELP, "RISKHELP"},
};
enum : i32 { COMMAND_WORK = 20 };

// The key definitions of the editor window.
struct KeyName {
    i16 length;
    char text[CAT_NAME_MAX];
};
KOR_SIZE(KeyName, 34);

void say(const i32* alias, FrameContext* fc, i32 number) {
    editor_line_end(fc, rskmstr(alias, fc->message_line, FRAME_MESSAGE_LINE, G667, number));
}

void say_name(const i32* alias, FrameContext* fc, i32 number, const MethodName* name) {
    editor_line_end(fc, rskmstr(alias, fc->message_line, FRAME_MESSAGE_LINE, G667, number, (i32)name->length,
                                name->text));
}

void put_name(CatalogName* field, const char* text) {
    const i32 n = wzstlen(text);
    vzmp(text, n, field->text, CAT_NAME_MAX);
    field->length = (i16)n;
}

bool line_is_blank(const FrameContext* fc) { return wzstrip(fc->message_line, FRAME_MESSAGE_LINE) == 0; }

// The task whose environment the window routines are handed (gcb +0x10).
void* task_env() {
    HostTask** cell = v_global_gcb_anchor ? v_global_gcb_anchor->main_task : nullptr;
    return cell && *cell ? (*cell)->task_env : nullptr;
}

// The title: 667/1106 with the name, 667/1105 without; it keeps room for
// its terminator.
void format_title(const i32* alias, char* title, const MethodName* name) {
    const i32 room = EDIT_WINDOW_NAME - 1;
    i32 n = name->length > 0 ? rskmstr(alias, title, room, G667, M_TITLE, (i32)name->length, name->text)
                             : rskmstr(alias, title, room, G667, M_TITLE_NEW);
    if (n < 0) n = 0;
    if (n > room) n = room;
    title[n] = 0;
}

// What a save leaves: stored, nothing to save, mode 'E'.
void saved(MethodEditState* st, void* editor) {
    st->stored = 1;
    st->changed = 0;
    st->mode = 'E';
    host::xnemodf(editor, EDITBUF_RESET);
}

void saved_messages(const i32* alias, FrameContext* fc, const MethodEditState* st, i32 items) {
    rskmlog(alias, G667, M_SAVED_ITEMS, items);
    editor_line_blank(fc);
    say_name(alias, fc, M_SAVED, &st->name);
    rskmlog(alias, G667, M_SAVED, (i32)st->name.length, st->name.text);
}

// The method list into its storage: 0, or the store's code.
i32 store(const i32* alias, FrameContext* fc, MethodParserContext* pc, void* catalog, MethodEditState* st) {
    if (st->storage == 'Y') return acteout(fc, pc, st->entry_list.handle);
    return actewr(alias, fc, catalog, &st->entry, st->entry_list.id, st->member_description,
                  st->member_information);
}

// The command line's text (an empty one when the host gives no record).
void command_line(const FrameContext* fc, const char** text, i32* length) {
    const FrameCommandInput* in = fc->command_input;
    const FrameCommandLine* line = in && in->line ? in->line[0] : nullptr;
    *text = line && line->text ? line->text : "";
    *length = line && line->text ? (i32)line->length : 0;
}

// The start of each pass while the variables dialog runs: what it asked
// for in SHARE.
void share_pass(EditorSession* s) {
    MethodEditState* st = s->state;
    VLIST* share = st->share.handle;
    VlistText t = {};
    s->status = host::slgnc(share, "NOSAVE", 6, 1, 1, &t, nullptr, 0);
    if (s->status != 0 || t.length <= 0 || !t.text || t.text[0] != 'Y') return;
    st->changed = 1;
    VlistText k = {};
    if (host::slgnc(share, "KIND", 4, 1, 1, &k, nullptr, 0) == 0) {
        i32 n = k.length > 0 ? k.length : 0;
        if (n > METHOD_KIND_MAX) n = METHOD_KIND_MAX;
        if (n > 0) memcpy(st->kind_text, k.text, (size_t)n);
        st->kind.length = (i16)n;
    }
    VlistText d = {};
    if (host::slgnc(share, "DESC", 4, 1, 1, &d, nullptr, 0) == 0 && d.length >= 0) {
        i32 n = d.length;
        if (n > METHOD_DESC_MAX) n = METHOD_DESC_MAX;
        n = n > 0 && d.text ? wzstrip(d.text, n) : 0;
        if (n > 0) memcpy(st->description, d.text, (size_t)n);
        st->description_length = (i16)n;
    }
    s->status = host::slsnc(share, "N", 1, "NOSAVE", 6, 1, 1);
}

// The message dialog of a save question: the button chosen, recorded.
i32 ask(EditorSession* s, i32 text, i32 buttons, i32 name) {
    s->status = actedl3(s->fc, s->window, text, 'W', buttons, name);
    return s->status;
}

// The method read again by the open command.  The new text is read into a
// buffer and list of its own and takes the old one's place only when the
// read succeeds: a read that fails leaves the method that was open as it
// was (a later save must not write an empty method over it), and the
// message line tells why.
void reopen(EditorSession* s, const MethodName* name) {
    MethodEditState* st = s->state;
    FrameContext* fc = s->fc;
    void* h = nullptr;
    const i32 id = host::slnewl(&h, fc, VLIST_CODE_LIST);
    if (!id || !h) {
        say(s->alias, fc, M_NO_LIST);
        return;
    }
    EditBufferSetup setup;
    memset(&setup, 0, sizeof setup);
    setup.line_width = EDITBUF_DISPLAY_WIDTH;
    setup.options = st->mode == 'B' ? EDITBUF_BROWSE : EDITBUF_EDIT;
    void* fresh = host::xneinit(&setup);
    if (!fresh) {
        host::slfree(id, 1, fc);
        say(s->alias, fc, M_NO_BUFFER);
        return;
    }
    MethodEditState trial = *st;
    trial.entry_list = {(VLIST*)h, id};
    trial.codesegment = {};
    trial.stmttext = {};
    trial.name = *name;
    trial.unchecked = 1;
    editor_line_blank(fc);
    const i32 rc = read(s->alias, fc, s->window, s->pc, s->catalog, &trial, fresh);
    if (rc != 0) {
        host::slfree(trial.entry_list.id, 1, fc);
        host::xnequit(fresh);
        if (line_is_blank(fc)) say_name(s->alias, fc, M_LIST_IN_FAILED, &st->name);
        return;
    }
    const i32 old = host::xnelnbk(s->editor);
    if (old > 0) host::xnedelr(s->editor, 1, old);
    host::xnewini(fresh, s->window);
    host::xnebrws(fresh, st->mode == 'B', 0, 0);
    host::xnequit(s->editor);
    s->editor = fresh;
    host::slfree(st->entry_list.id, 1, fc);
    *st = trial;
}

// Open (6265, 9902).
void open_command(EditorSession* s) {
    MethodEditState* st = s->state;
    FrameContext* fc = s->fc;
    if (st->mode != 'B') {
        s->status = close(s->alias, fc, s->window, s->pc, s->catalog, st, s->editor);
        if (s->status != 0) return;
    }
    s->status = actelst(fc, s->pc, st->names.handle);
    if (s->status < 0) return;
    MethodName name = st->name;
    s->status = actedlo(fc, s->window, st->names.id, &name);
    if (s->status < 0) return;
    reopen(s, &name);
    set_wname(s->alias, s->window, &st->name);
    if (st->vars_task) host::fmtskb(st->vars_task, 0);
    st->vars_task = 0;
    s->status = actedlv(fc, s->window, s->geometry, &st->mode, st->varlist.id, st->allvars.id, st->share.id,
                        &st->vars_task);
}

// End (3001): true when the editor ends.
bool end_command(EditorSession* s) {
    MethodEditState* st = s->state;
    const i32* alias = s->alias;
    if (st->mode == 'B') return true;
    const i32 lines = host::xnelnbk(s->editor);
    if (lines == 0 && !st->stored) return true;
    if (!st->changed) {
        say_name(alias, s->fc, M_UNCHANGED, &st->name);
        return true;
    }
    if (ask(s, Q_CHANGED, B_YES_NO, N_SAVE) == ANSWER_NO) {
        say_name(alias, s->fc, M_NOT_SAVED, &st->name);
        return true;
    }
    if (st->unchecked) {
        if (lines > 0) syntax(alias, s->fc, s->window, s->editor, st, s->pc, 0);
        if (st->unchecked && ask(s, Q_UNCHECKED, B_YES_NO, N_UNCHECKED) == ANSWER_NO) {
            say_name(alias, s->fc, M_NOT_SAVED, &st->name);
            return true;
        }
    }
    // Only a saved method ends: a save that fails keeps the editor open
    // with the store's message, its code recorded.
    const i32 rc = write(alias, s->fc, s->window, s->pc, s->catalog, st, 0, 0, s->editor);
    if (rc == 0) return true;
    s->status = rc;
    return false;
}

// Save (3008) and save as (9901).
void save_command(EditorSession* s, i32 code) {
    MethodEditState* st = s->state;
    if (st->mode == 'B') {
        say(s->alias, s->fc, M_SAVE_BROWSE);
        return;
    }
    if (st->unchecked) {
        if (host::xnelnbk(s->editor) > 0) syntax(s->alias, s->fc, s->window, s->editor, st, s->pc, 1);
        if (st->unchecked && ask(s, Q_UNCHECKED, B_YES_NO, N_UNCHECKED) == ANSWER_NO) {
            say_name(s->alias, s->fc, M_NOT_SAVED, &st->name);
            return;
        }
    }
    const i32 save_as = st->mode == 'N' || code == C_SAVE_AS;
    // A store's failure codes are positive as well as negative: only 0 is
    // a saved method.
    if (write(s->alias, s->fc, s->window, s->pc, s->catalog, st, save_as, 1, s->editor) == 0) {
        host::xnemodf(s->editor, EDITBUF_RESET);
        st->changed = 0;
    }
}

// One command: true when it ends the editor.
bool command(EditorSession* s, i32 code) {
    MethodEditState* st = s->state;
    FrameContext* fc = s->fc;
    const bool browse = st->mode == 'B';
    switch (code) {
        case C_END:
            return end_command(s);
        case C_SAVE:
        case C_SAVE_AS:
            save_command(s, code);
            return false;
        case C_CLOSE:
        case C_CLOSE2:
            if (browse) return true;
            s->status = close(s->alias, fc, s->window, s->pc, s->catalog, st, s->editor);
            return s->status == 0;
        case C_CANCEL:
            say_name(s->alias, fc, st->changed ? M_CANCELLED_CHANGED : M_CANCELLED, &st->name);
            return true;
        case C_OPEN:
        case C_OPEN2:
            open_command(s);
            return false;
        case C_CHECK:
            if (browse) {
                say(s->alias, fc, M_CHECK_BROWSE);
                return false;
            }
            syntax(s->alias, fc, s->window, s->editor, st, s->pc, 1);
            if (st->vars_task && host::fmtskc(st->vars_task)) actedlr(fc, st->share.handle);
            return false;
        case C_VARIABLES:
            if (st->vars_task && host::fmtskc(st->vars_task))
                host::fmtskk(st->vars_task, 0, s->window);
            else
                s->status = actedlv(fc, s->window, s->geometry, &st->mode, st->varlist.id, st->allvars.id,
                                    st->share.id, &st->vars_task);
            return false;
        case C_HELP:
            actedlh(fc, s->window);
            return false;
        case C_ENTRY_ACTION:
        case C_ENTRY_ACTION2:
            host::fmabedt(st->library, &st->catalog, code, s->window, fc, fc->message_line);
            return false;
        case C_HOST_ACTION: {
            u32 word = 0;
            if (fc->print_record) memcpy(&word, fc->print_record + PRINT_RECORD_WORD, sizeof word);
            host::abprtop(word, fc->message_line);
            return false;
        }
        case C_COPY:
            editor_copy(s);
            return false;
        case C_PRINT:
            editor_print(s);
            return false;
        case C_FREE:
            editor_free(s);
            return false;
        case C_INCLUDE:
            editor_include(s, code);
            return false;
        default:
            host::xnepcmd(s->editor, &code);
            return false;
    }
}

}  // namespace

i32 editor_rows(i32 r) {
    if (r >= 72) return 3 * r / 4;
    if (r >= 54) return 2 * r / 3;
    if (r >= 36) return r / 2;
    if (r >= 25) return r - 16;
    return r;
}

i32 acteint(FrameContext* fc, const MethodEditRequest* rq, MethodEditState* st) {
    EditorList* lists[] = {&st->entry_list, &st->varlist, &st->names, &st->allvars, &st->share};
    for (EditorList* l : lists) {
        void* h = nullptr;
        const i32 id = host::slnewl(&h, fc, VLIST_CODE_LIST);
        if (!id || !h) return METHOD_NO_MEMORY;
        *l = {(VLIST*)h, id};
    }
    st->kind = {METHOD_KIND_MAX, 0, st->kind_text};
    st->unchecked = 1;
    st->mode = rq->mode;
    memcpy(st->library, rq->library, sizeof st->library);
    st->catalog = rq->catalog;
    st->entry = rq->entry;
    memcpy(st->entry_type, rq->type, sizeof st->entry_type);
    i32 length = rq->method.length;
    if (length < 0) length = 0;
    if (length > EDIT_METHOD_NAME_MAX) length = EDIT_METHOD_NAME_MAX;
    i32 n = length > METHOD_NAME_MAX ? METHOD_NAME_MAX : length;
    n = n > 0 ? wzstrip(rq->method.text, n) : 0;
    vzmp(rq->method.text, n, st->name.text, METHOD_NAME_MAX);
    st->name.length = (i16)n;
    // A method named through actedit starts with its full name as its
    // description; reading a method list replaces it.
    st->description_length = (i16)length;
    memcpy(st->description, rq->method.text, METHOD_DESC_MAX);
    return 0;
}

i32 actetrm(FrameContext* fc, MethodEditState* st) {
    EditorList* lists[] = {&st->entry_list, &st->varlist, &st->names, &st->allvars, &st->share};
    for (EditorList* l : lists) {
        if (l->id) host::slfree(l->id, 1, fc);
        *l = {};
    }
    return 0;
}

i32 getwind(MethodEditRequest* rq, void* editor, WindowRecord** window_out, FrameIoRecord** io_out,
            i32* geometry) {
    *window_out = nullptr;
    *io_out = nullptr;
    const u8* placement = rq->placement;
    i16 placed = 0;
    if (placement) memcpy(&placed, placement + EDIT_PLACEMENT_OFFSET, sizeof placed);
    const u32 flags = placed ? WINDOW_PLACED : WINDOW_OPEN;
    void* w = nullptr;
    if (host::yurgwnd(task_env(), &w, flags, rq->window_name, WINDOW_KIND_EDITOR) != 0 || !w) return -1;
    WindowRecord* window = (WindowRecord*)w;
    if (flags == WINDOW_PLACED) memcpy(window->placement, placement + EDIT_PLACEMENT_OFFSET, WINDOW_PLACEMENT);
    for (int i = 0; i < 2; ++i) {
        void* pane = nullptr;
        if (host::xugtpan(window, &pane, 1, 1, 99, 99, 0) != 0) {
            host::xufrwnd(window);
            return -1;
        }
    }
    window->flags |= WINDOW_EDITOR;
    window->help_catalog = rq->help_catalog;
    window->help_entry = rq->help_entry;
    i32 field = rq->field.length;
    if (field < 0) field = 0;
    if (field > EDIT_FIELD) field = EDIT_FIELD;
    vzmp(rq->field.text, field, window->field, WINDOW_NAME_FIELD);
    memcpy(window->help_type, rq->help_type, CAT_LIBRARY_MAX);
    if (host::xletinf(window->help_type, 1, 0) != 0) memcpy(window->help_type, "CBT     ", CAT_LIBRARY_MAX);
    memcpy(window->menu_library, "KORHELP ", CAT_LIBRARY_MAX);
    put_name(&window->menu_catalog, "RSKACT");
    put_name(&window->menu_entry, "BLDACT");
    // Without an io record the window is of no use: free it.
    FrameIoRecord* io = (FrameIoRecord*)host::fmioi(window, FRAME_IO_OPEN_EDITOR, 0, 0);
    if (!io) {
        host::xufrwnd(window);
        return -1;
    }
    io->flags |= FRAME_IO_EDITOR;
    const i32 r = window->rows, c = window->columns;
    geometry[0] = r;
    geometry[1] = c;
    host::xuszwnd(window, 1, 1, editor_rows(r), c);
    geometry[2] = window->rows;
    geometry[3] = window->columns;
    host::xnewini(editor, window);
    *window_out = window;
    *io_out = io;
    return 0;
}

i32 actecmd(const char* text, i32 length, char* name_out) {
    if (length <= 0 || !text) return -1;
    const i32 n = wzstrip(text, length);
    char work[COMMAND_WORK];
    const i32 k = n < COMMAND_WORK ? n : COMMAND_WORK;
    memcpy(work, text, (size_t)k);
    host::wzstrup(work, k);
    if (n != 6 && n != 7) return -1;
    for (const CommandWord& w : kCommandWords) {
        if (w.length != n || memcmp(work, w.word, (size_t)n) != 0) continue;
        if (name_out) memcpy(name_out, w.name, 8);
        return w.code;
    }
    return -1;
}

void set_wname(const i32* alias, WindowRecord* window, const MethodName* name) {
    if (!window) return;
    if (window->title) format_title(alias, window->title, name);
    window->flags |= WINDOW_TITLE_CHANGED;
    if (window->pane) window->pane->flags |= WINDOW_PANE_TITLE_CHANGED;
}

i32 write(const i32* alias, FrameContext* fc, WindowRecord* window, MethodParserContext* pc, void* catalog,
          MethodEditState* st, i32 save_as, i32 with_messages, void* editor) {
    if (save_as) {
        if (actelst(fc, pc, st->names.handle) < 0) return -1;
        if (actedls(fc, window, st->names.id, &st->name) < 0) return -1;
        set_wname(alias, window, &st->name);
    }
    const i32 items = write_list(alias, fc, st, editor);
    if (items < 0) return METHOD_NO_MEMORY;
    const i32 rc = store(alias, fc, pc, catalog, st);
    if (rc != 0) return rc;
    saved(st, editor);
    if (with_messages) saved_messages(alias, fc, st, items);
    return 0;
}

i32 close(const i32* alias, FrameContext* fc, WindowRecord* window, MethodParserContext* pc, void* catalog,
          MethodEditState* st, void* editor) {
    const i32 lines = host::xnelnbk(editor);
    if (lines == 0 && !st->stored) return 0;
    if (host::xnemodf(editor, EDITBUF_CHANGED) == 0 && !st->changed && !st->unchecked) {
        say_name(alias, fc, M_NOT_SAVED, &st->name);
        return 0;
    }
    if (st->changed) {
        const i32 answer = actedl3(fc, window, Q_CHANGED, 'W', B_YES_NO_CANCEL, N_SAVE);
        if (answer == ANSWER_CANCEL) {
            say_name(alias, fc, M_CANCELLED, &st->name);
            return -1;
        }
        if (answer == ANSWER_NO) {
            say_name(alias, fc, M_NOT_SAVED, &st->name);
            return 0;
        }
    }
    if (st->unchecked) {
        if (lines > 0) syntax(alias, fc, window, editor, st, pc, 1);
        if (st->unchecked && st->changed) {
            const i32 answer = actedl3(fc, window, Q_UNCHECKED, 'W', B_YES_NO_CANCEL, N_UNCHECKED);
            if (answer == ANSWER_CANCEL) {
                say_name(alias, fc, M_CANCELLED, &st->name);
                return -1;
            }
            if (answer == ANSWER_NO) {
                say_name(alias, fc, M_NOT_SAVED, &st->name);
                return 0;
            }
        } else if (st->unchecked) {
            if (actedl3(fc, window, Q_FAILED_CHECK, 'W', B_YES_NO, N_SAVE) == ANSWER_NO) return 0;
        }
    }
    if (!st->changed) return 0;
    // A save that cannot be made keeps the editor open: the names, the
    // save dialog (cancelled or failed), the build and the store.
    if (st->mode == 'N') {
        if (actelst(fc, pc, st->names.handle) < 0) return -1;
        if (actedls(fc, window, st->names.id, &st->name) < 0) return -1;
        set_wname(alias, window, &st->name);
    }
    const i32 items = write_list(alias, fc, st, editor);
    if (items < 0) return -1;
    if (store(alias, fc, pc, catalog, st) != 0) return -1;
    saved(st, editor);
    saved_messages(alias, fc, st, items);
    return 0;
}

i32 acteedp(MethodEditRequest* rq, FrameContext* fc, RSKCON* environment, i32 kind_list) {
    // The editor works on the engine's methods or on a catalog the start-up
    // routine opened: with neither it has nothing to read or store.
    const EditCatalogNode* node = rq->catalogs;
    if (!environment && !node) return NO_ENVIRONMENT_OR_CATALOG;
    const bool browse = rq->mode == 'B';
    FullScreenCommon* common = (FullScreenCommon*)host::fmcomgt();
    void* catalog = environment ? nullptr : node->catalog;

    MethodEditState st;
    memset(&st, 0, sizeof st);
    if (acteint(fc, rq, &st) != 0) {
        rskmlog(nullptr, G667, M_NO_LIST);
        say(nullptr, fc, M_NO_LIST);
        actetrm(fc, &st);
        return METHOD_NO_MEMORY;
    }
    st.environment = environment;
    st.storage = environment ? 'Y' : 'N';
    if (kind_list) st.kind_list = kind_list;

    MethodParserContext pc;
    memset(&pc, 0, sizeof pc);
    if (actepi(1, &pc, environment, nullptr) != 0) {
        actetrm(fc, &st);
        say(nullptr, fc, M_NO_PARSER);
        return -992;
    }
    if (pc.parser) {
        st.message1 = (rsk_varstring*)(pc.parser + PARSER_MESSAGE1);
        st.message2 = (rsk_varstring*)(pc.parser + PARSER_MESSAGE2);
    }
    const i32* alias = pc.rskcon ? pc.rskcon->message_alias : nullptr;

    EditBufferSetup setup;
    memset(&setup, 0, sizeof setup);
    setup.line_width = EDITBUF_DISPLAY_WIDTH;
    const FrameScreenRecord* screen = common ? common->screen : nullptr;
    if (!screen) screen = (const FrameScreenRecord*)host::xucpp();
    setup.screen_value = screen ? screen->value : 0;
    setup.options = browse ? EDITBUF_BROWSE : EDITBUF_EDIT;
    void* editor = host::xneinit(&setup);
    if (!editor) {
        actept(&pc);
        actetrm(fc, &st);
        say(alias, fc, M_NO_BUFFER);
        rskmlog(alias, G667, M_NO_BUFFER);
        return -1;
    }

    EditorSession s;
    memset(&s, 0, sizeof s);
    s.request = rq;
    s.fc = fc;
    s.state = &st;
    s.pc = &pc;
    s.alias = alias;
    s.editor = editor;
    s.catalog = catalog;
    if (getwind(rq, editor, &s.window, &s.io, s.geometry) != 0) {
        host::xnequit(editor);
        actept(&pc);
        actetrm(fc, &st);
        editor_line_blank(fc);
        say(alias, fc, M_NO_WINDOW);
        rskmlog(alias, G667, M_NO_WINDOW);
        return -1;
    }

    // A read that fails stops the start-up in every mode (a member not
    // found in mode 'N' is a new method, which read answers with 0); the
    // line tells why.
    actelst(fc, &pc, st.names.handle);
    editor_line_blank(fc);
    if (read(alias, fc, s.window, &pc, catalog, &st, editor) != 0) {
        if (line_is_blank(fc)) say_name(alias, fc, M_LIST_IN_FAILED, &st.name);
        host::xnequit(editor);
        actept(&pc);
        actetrm(fc, &st);
        host::fmioe(s.window, s.io);
        host::xufrwnd(s.window);
        return METHOD_NO_MEMORY;
    }
    if (st.storage == 'N' && st.mode == 'N') {
        st.kind_text[0] = 'T';
        st.kind.length = 1;
    }
    acteldv(fc, &pc, st.allvars.handle);
    s.status = actedlv(fc, s.window, s.geometry, &st.mode, st.varlist.id, st.allvars.id, st.share.id,
                       &st.vars_task);
    s.window->flags |= WINDOW_SHOWN;
    host::xuupwnd(s.window);
    if (browse && fc->message_line[0] == ' ') say(alias, fc, M_BROWSING);
    format_title(alias, rq->window_name, &st.name);
    host::xnebrws(editor, browse, 0, 0);
    KeyName keys;
    keys.length = 5;
    vzmp("BUILD", 5, keys.text, CAT_NAME_MAX);
    host::yurldky(task_env(), catalog, host::fmgwlm3(fc), &keys, rq->key_area, 0, 0);

    for (bool done = false; !done;) {
        host::yugritm(s.window, ITEM_VARIABLES, 0);
        host::yugritm(s.window, ITEM_CHECK, 1);
        host::xnedspl(s.editor);
        i32 code = host::fmio(s.window, s.io, s.editor, FRAME_IO_BUFFER);
        if (host::xnemodf(s.editor, EDITBUF_CHANGED)) {
            st.changed = 1;
            st.unchecked = 1;
        }
        if (st.mode != 'B' && st.vars_task && host::fmtskc(st.vars_task)) share_pass(&s);
        if (code == -1) {
            const char* text;
            i32 length;
            command_line(fc, &text, &length);
            code = actecmd(text, length, nullptr);
        }
        done = command(&s, code);
        host::fmdrcmd();
    }

    // The ending: a print stream left open is closed (its lines go to
    // their destination), the variables dialog ends before the lists it
    // reads are freed.
    if (s.stream) host::fypclos(s.stream);
    s.stream = nullptr;
    actept(&pc);
    if (st.vars_task) host::fmtskb(st.vars_task, 0);
    st.vars_task = 0;
    actetrm(fc, &st);
    host::xnequit(s.editor);
    host::fmioe(s.window, s.io);
    host::xufrwnd(s.window);
    return s.status;
}
