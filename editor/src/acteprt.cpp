// The print, free, copy and include commands of the editor window.
//
// Each leaves its outcome in the message line and the editor running; a
// catalog a command opens for itself is closed before it answers, and the
// print stream lives from one print to the next until the free command,
// the stream or the options ask for a new one, or the editor ends.
#include <string.h>

#include "kor/editor.h"
#include "kor/frame.h"
#include "kor/host.h"
#include "kor/print.h"
#include "kor/rskmsg.h"
#include "kor/text.h"

namespace {

// Padded with blanks to the full field width, so that memcpy and wzbcup can work on
// CAT_LIBRARY_MAX bytes without a separate length.
const char kSource[CAT_LIBRARY_MAX + 1] = "SOURCE  ";
const char kPrintModule[CAT_LIBRARY_MAX + 1] = "KORBLD  ";
const u32 kPrintModuleCode = 0x3006C;  // vector 108

// A message number has a meaning only within the group it is passed with: 324 to 337 go with G146,
// 7 and 8 with G231, and 1180 to 1196 with G667.
enum : i32 {
    G146 = 146,
    G231 = 231,
    G667 = 667,
    M_NOT_FOUND = 324,
    M_PRINTED = 328,
    M_PRINT_NOT_FOUND = 330,
    M_PRINT_EMPTY = 334,
    M_NO_ENTRY_NAME = 337,
    M_FREED = 7,
    M_NOTHING_TO_FREE = 8,
    M_CANNOT_OPEN_CATALOG = 1180,
    M_COPY_FAILED = 1182,
    M_COPY_BROWSE = 1191,
    M_NO_ENTRY = 1192,
    M_NO_CATALOG = 1193,
    M_NO_LIBRARY = 1194,
    M_NOT_SOURCE = 1195,
    M_INCLUDE_BROWSE = 1196,
};

// A copy command's member descriptor (56 bytes): the prefix of a catalog
// member descriptor.
struct CopyDescriptor {
    void* catalog;                 // +0x00
    CatalogName entry;             // +0x04
    char type[CAT_LIBRARY_MAX];    // +0x26
    // Ten bytes that bring the size to 56; editor_copy zeroes them with the rest before the
    // search.
    u8 b2E[56 - 0x2E];
};
KOR_OFF(CopyDescriptor, entry, 0x04);
KOR_OFF(CopyDescriptor, type, 0x26);
KOR_SIZE(CopyDescriptor, 56);
static_assert(offsetof(CopyDescriptor, type) == offsetof(CatalogMemberDescriptor, type), "descriptor prefix");

// For messages without inserts. rskmstr answers the length it wrote, and editor_line_end blanks
// the rest so that no tail of an earlier, longer message stays visible.
void say(EditorSession* s, i32 group, i32 number) {
    editor_line_end(s->fc, rskmstr(s->alias, s->fc->message_line, FRAME_MESSAGE_LINE, group, number));
}

// The message of a catalog that cannot be opened: library and catalog.
void cannot_open(EditorSession* s, const char* library, const CatalogName* catalog, bool log) {
    const i32 n = wzstrip(library, CAT_LIBRARY_MAX);
    editor_line_end(s->fc, rskmstr(s->alias, s->fc->message_line, FRAME_MESSAGE_LINE, G667,
                                   M_CANNOT_OPEN_CATALOG, n, library, (i32)catalog->length, catalog->text));
    // editor_print asks for the log entry as well; editor_copy is content with the message line.
    if (log) rskmlog(s->alias, G667, M_CANNOT_OPEN_CATALOG, n, library, (i32)catalog->length, catalog->text);
}

// The host's text for a return code in the message line.
void host_text(EditorSession* s, i32 code) {
    host::xprlstr(0, s->fc->message_line, code, FRAME_MESSAGE_LINE, 0, 0);
}

// A counted name without its trailing blanks.
i32 name_length(const CatalogName* n) {
    // The length is forced into 0 to CAT_NAME_MAX before the text is read, so a bad length cannot
    // lead wzstrip outside the field. A length of 8 over "ABC" and five blanks gives 3.
    i32 length = n->length;
    if (length < 0) length = 0;
    if (length > CAT_NAME_MAX) length = CAT_NAME_MAX;
    return length > 0 ? wzstrip(n->text, length) : 0;
}

bool blank8(const char* field) { return wzstrip(field, CAT_LIBRARY_MAX) == 0; }

// Prints with a stream and a catalog in hand; the catalog is the caller's.
void print_with(EditorSession* s, void* catalog, PrintContext* context) {
    MethodEditRequest* rq = s->request;
    FrameContext* fc = s->fc;
    // The flag is set only after a successful install, so a failed one is tried again at the next
    // print and a successful one is not repeated in this session.
    if (!s->print_module) {
        const i32 rc = host::wiinstl(kPrintModuleCode, kPrintModule, 1);
        if (rc != 0) {
            // Without the print module nothing can be printed, but the
            // text being edited is still there: the command stops.
            host::xprrlog(0, (u32)rc);
            host_text(s, rc);
            return;
        }
        s->print_module = 1;
    }
    PrintSource source;
    memset(&source, 0, sizeof source);
    PrintOptions options;
    memset(&options, 0, sizeof options);
    // Blanked before the options are asked, because fmpopt is handed the same line. A negative
    // answer ends the command and leaves the line as it then stands.
    editor_line_blank(fc);
    const i32 asked = host::fmpopt(&options, PRINT_OPTIONS_ASK, fc->message_line);
    if (asked < 0) return;
    if (blank8(options.type)) memcpy(options.type, kSource, CAT_LIBRARY_MAX);
    // Without an entry in the options, the entry being edited is printed; if that has no name
    // either, there is nothing to ask for.
    if (options.entry.length <= 0) {
        options.entry = rq->entry;
        if (options.entry.length <= 0) {
            say(s, G146, M_NO_ENTRY_NAME);
            return;
        }
    }
    // An open stream is kept only if both answers are 0. A positive answer from the options closes
    // it without asking fypinfo; with 0, fypinfo may still set answer and force a new one. A kept
    // stream skips fypopen, so the form, path and destination in the options then have no effect
    // here.
    i32 answer = asked;
    if (s->stream && asked == 0) host::fypinfo(s->stream, 0, 0, 0, 0, 0, &answer);
    if (s->stream && answer != 0) {
        // Only a negative answer counts as failure. The stream then stays in the session, where
        // the free command can still reach it.
        const i32 rc = host::fypclos(s->stream);
        if (rc < 0) {
            host_text(s, rc);
            return;
        }
        s->stream = nullptr;
    }
    if (!s->stream) {
        // Opened into a local, so that s->stream stays null when fypopen fails and the next print
        // starts with a fresh open.
        void* stream = nullptr;
        const i32 rc = host::fypopen(catalog, host::fmgwlm3(fc), options.form, &options.form_entry, options.path,
                                     &stream, options.destination,
                                     options.append ? PRINT_APPEND : PRINT_OVERWRITE, fc->print_word);
        if (rc != 0) {
            host_text(s, rc);
            return;
        }
        s->stream = stream;
    }
    // Matched by fyppute below. No return may be put between the two, or the stream would be left
    // without its closing call.
    host::fypputi(s->stream);
    // When the entry asked for is the one being edited and its type is SOURCE, the editor's buffer
    // is handed over as the text; otherwise text stays null. The names are compared without
    // trailing blanks, so "ABC" of length 3 equals "ABC" padded to length 8.
    const i32 printed = name_length(&options.entry), own = name_length(&rq->entry);
    PrintSource* text = nullptr;
    if (printed == own && wzsteqn(options.entry.text, printed, rq->entry.text, own) &&
        wzbcup(options.type, kSource, CAT_LIBRARY_MAX) == 0) {
        source.buffer = s->editor;
        memcpy(source.type, kSource, CAT_LIBRARY_MAX);
        source.entry = rq->entry;
        text = &source;
    }
    context->catalog = catalog;
    context->flags = PRINT_CONTEXT_FLAGS;
    const i32 rc = host::abptobj(s->stream, &options.entry, options.type, context, text, PRINT_FLAGS, 0);
    // A return code outside the three known ones is itself used as the message number in group
    // 146.
    const i32 number = rc == PRINT_DONE ? M_PRINTED
                       : rc == PRINT_NOT_FOUND ? M_PRINT_NOT_FOUND
                       : rc == PRINT_EMPTY ? M_PRINT_EMPTY
                                           : rc;
    editor_line_end(fc, rskmstr(s->alias, fc->message_line, FRAME_MESSAGE_LINE, G146, number,
                                (i32)options.entry.length, options.entry.text, CAT_LIBRARY_MAX, options.type));
    // Nothing was put on the page when the entry was empty, so no new page is started for it.
    if (number != M_PRINT_EMPTY) host::fypskip(s->stream, PRINT_NEW_PAGE);
    host::fyppute(s->stream);
    // A nonzero answer means the stream is not to be kept for the next print; it is closed at once
    // and forgotten.
    if (host::fypfree() != 0) {
        host::fypclos(s->stream);
        s->stream = nullptr;
    }
}

}  // namespace

void editor_print(EditorSession* s) {
    MethodEditRequest* rq = s->request;
    FrameContext* fc = s->fc;
    PrintContext context;
    memset(&context, 0, sizeof context);
    context.mode = rq->mode;
    context.frame_context = fc;
    context.request = rq;
    // The session's catalog is borrowed and must stay open. Only one opened here, marked by own,
    // is closed at the end.
    void* catalog = s->catalog;
    bool own = false;
    if (!catalog) {
        catalog = host::afzopen(rq->library, &rq->catalog, rq->mode == 'B' ? 1 : 0, fc);
        if (!catalog) {
            cannot_open(s, rq->library, &rq->catalog, true);
            return;
        }
        own = true;
    }
    context.catalog2 = catalog;
    print_with(s, catalog, &context);
    // Every way out closes the catalog opened here.
    if (own) host::xlclose(catalog, CAT_CLOSE);
}

// The pointer is cleared whatever the close answers, so a stream is closed once and a second free
// command reports that there is nothing to free.
void editor_free(EditorSession* s) {
    if (!s->stream) {
        say(s, G231, M_NOTHING_TO_FREE);
        return;
    }
    const i32 rc = host::fypclos(s->stream);
    s->stream = nullptr;
    if (rc == 0) say(s, G231, M_FREED);
    else host_text(s, rc);
}

void editor_copy(EditorSession* s) {
    if (s->state->mode == 'B') {
        say(s, G667, M_COPY_BROWSE);
        return;
    }
    // The texts are filled with blanks because library and type are later read at full field
    // width, past their lengths. A type given as "SOURCE" thus compares equal to the padded
    // constant.
    CatalogName library, catalog, entry, type;
    CatalogName* operands[] = {&library, &catalog, &entry, &type};
    for (CatalogName* f : operands) {
        f->length = 0;
        memset(f->text, ' ', sizeof f->text);
    }
    host::xncnxcm();
    host::fmcmprs(&library, &catalog, &entry, &type, 0);
    // The first operand missing in this order is the one reported; a command without operands asks
    // for the entry.
    if (entry.length <= 0) return say(s, G667, M_NO_ENTRY);
    if (catalog.length <= 0) return say(s, G667, M_NO_CATALOG);
    if (library.length <= 0) return say(s, G667, M_NO_LIBRARY);
    // A missing type means SOURCE, and another type is refused, before a catalog is opened.
    if (type.length <= 0 || blank8(type.text)) {
        memcpy(type.text, kSource, CAT_LIBRARY_MAX);
    } else if (wzbcup(type.text, kSource, CAT_LIBRARY_MAX) != 0) {
        editor_line_end(s->fc, rskmstr(s->alias, s->fc->message_line, FRAME_MESSAGE_LINE, G667, M_NOT_SOURCE,
                                       CAT_LIBRARY_MAX, kSource));
        return;
    }
    // From here on each way out has to close handle.
    void* handle = host::afzopen(library.text, &catalog, 1, s->fc);
    if (!handle) return cannot_open(s, library.text, &catalog, false);
    CopyDescriptor d;
    memset(&d, 0, sizeof d);
    d.catalog = handle;
    d.entry = entry;
    memcpy(d.type, type.text, CAT_LIBRARY_MAX);
    // A missing member gets its own message here, before the editor's buffer is touched.
    if (host::xlmfind(&d) != 0) {
        host::xlclose(handle, CAT_CLOSE);
        editor_line_end(s->fc, rskmstr(s->alias, s->fc->message_line, FRAME_MESSAGE_LINE, G146, M_NOT_FOUND,
                                       (i32)entry.length, entry.text, CAT_LIBRARY_MAX, d.type));
        return;
    }
    u8 work[EDITBUF_COPY_WORK];
    memset(work, 0, sizeof work);
    // Success marks the buffer as modified and writes no message; a failure is reported and leaves
    // the mark alone.
    if (host::xnecopy(s->editor, library.text, &catalog, &entry, d.type, work) != 0)
        editor_line_end(s->fc, rskmstr(s->alias, s->fc->message_line, FRAME_MESSAGE_LINE, G667, M_COPY_FAILED,
                                       (i32)entry.length, entry.text, CAT_LIBRARY_MAX, d.type));
    else
        host::xnemodf(s->editor, EDITBUF_MARK);
    host::xlclose(handle, CAT_CLOSE);
}

// Only an argument that starts with '?' opens the file dialog. Anything else, also no argument,
// goes to the editor's own command handling, which gets the address of the local copy of code.
void editor_include(EditorSession* s, i32 code) {
    if (s->state->mode == 'B') {
        say(s, G667, M_INCLUDE_BROWSE);
        return;
    }
    const FrameCommandInput* in = s->fc->command_input;
    const FrameArgument* first = in && in->arguments ? in->arguments[0] : nullptr;
    if (!first || first->kind != FRAME_ARGUMENT_TEXT || !first->text || first->text[0] != '?') {
        host::xnepcmd(s->editor, &code);
        return;
    }
    // The first number is the length of the pattern: 5 for "*.kor" and 1 for "*".
    static const FileFilter kFilters[3] = {{5, 0, "*.kor"}, {5, 0, "*.txt"}, {1, 0, "*"}};
    const FileFilters filters = {3, 0, kFilters};
    FileNameArea name;
    memset(&name, 0, sizeof name);
    if (host::wuxopsl(s->window, &name, 0, 0, &filters, 0, FILE_DIALOG_OPEN) == 0)
        host::xnerwio(s->editor, name.name, name.length, 0, 1);
    s->state->changed = 1;
}
