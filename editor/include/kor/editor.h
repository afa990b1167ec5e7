// The method editor's records and routines: the stored method list and its
// storage, the syntax check, the dialogs, the editor window with its
// commands and the two routines of the component language that start it.
//
// A stored method travels in one host list, the MethodEntryList:
//   CODESEGMENT (sublist: STMTTEXT, the lines, and BUFLEN), NAME, VERSION
//   ("V9      "), DESC (at most 256 characters), KIND (at most 40).
// STMTTEXT holds an unnamed header (668/7965), one text item per line named
// by the line's number right-justified to the digit count of the number
// of lines, and an unnamed footer (668/7966).  The list is kept in a
// catalog member of type "RISK24  " or as a method of the risk engine.
#pragma once

#include "kor/abi.h"
#include "kor/catalog.h"
#include "kor/editreq.h"
#include "kor/fsframe.h"
#include "kor/rskcon.h"
#include "kor/varstring.h"
#include "kor/vlist.h"

enum : i32 {
    METHOD_NAME_MAX = 32,
    METHOD_DESC_MAX = 256,
    METHOD_KIND_MAX = 40,
    METHOD_LINE_MAX = 200,         // a stored line's length
    METHOD_MEMBER_DESC_MAX = 200,  // a member's description line, as read
    METHOD_MEMBER_DESC_WRITE = 40, // ... as written
    METHOD_HEADER_AREA = 1024,
};

// Answers of the check (acteper) beside 0: 1 the method ended before its
// last line or the engine still expected text after the end lines (taken as
// valid), and these.
enum : i32 {
    CHECK_INCOMPLETE = -991,    // the engine still expected text after the last line
    CHECK_NOT_PREPARED = -992,  // KORRISKA, the environment or method input failed
    CHECK_ERROR = -993,         // an error in a line, the end lines or the compiler's counts
};

// Answers of the storage routines.
enum : i32 {
    METHOD_NOT_FOUND = -994,
    METHOD_CANNOT_OPEN = -995,
    METHOD_CANNOT_WRITE = -996,
    METHOD_EMPTY = -997,
    METHOD_NO_MEMORY = -999,
};

// A host list as the editor keeps it: handle and id.
struct EditorList {
    VLIST* handle;  // +0x00
    i32 id;         // +0x04
};
KOR_SIZE(EditorList, 8);

// A method's counted name: int16 length, 32 characters.
typedef CatalogName MethodName;

// The parser context handed to every engine parser call: ten words, word 0
// RSKCON, word 1 the engine's parser record, the rest the engine's.  The
// word after them is the editor's own: the environment actepi made, which
// actept ends (one handed in is never ended by the editor).
struct MethodParserContext {
    RSKCON* rskcon;   // +0x00
    u8* parser;       // +0x04 the engine's parser record
    u32 w08[8];
    RSKCON* made;     // +0x28 the environment made by actepi, or null
};
KOR_OFF(MethodParserContext, rskcon, 0x00);
KOR_OFF(MethodParserContext, parser, 0x04);
KOR_OFF(MethodParserContext, made, 0x28);
KOR_SIZE(MethodParserContext, 44);

// Offsets of the parser record the editor reads.
enum : u32 {
    PARSER_INFORMATION = 0x08,  // the compiled method's information block
    PARSER_MESSAGE1 = 0x1C0,    // message buffer 1 (a varstring)
    PARSER_MESSAGE2 = 0x9C8,    // message buffer 2
};

// The editor's state (zeroed, then filled by acteint).
struct MethodEditState {
    RSKCON* environment;                         // +0x000 or null
    EditorList names;                            // +0x004 ACTNAMES
    EditorList allvars;                          // +0x00C ALLVARS (VariableGroupList)
    char library[CAT_LIBRARY_MAX];               // +0x014 the member's library
    CatalogName catalog;                         // +0x01C
    CatalogName entry;                           // +0x03E
    char entry_type[CAT_LIBRARY_MAX];            // +0x060
    u8 member_information[260];                  // +0x068 filled by the host
    i32 kind_list;                               // +0x16C a list id, or 0
    char member_description[METHOD_MEMBER_DESC_MAX + 1];  // +0x170 terminated
    u8 b239[3];
    EditorList entry_list;                       // +0x23C the MethodEntryList
    EditorList codesegment;                      // +0x244
    EditorList stmttext;                         // +0x24C
    varstring kind;                              // +0x254 capacity 40, over kind_text
    char kind_text[METHOD_KIND_MAX];             // +0x25C
    MethodName name;                             // +0x284
    i16 description_length;                      // +0x2A6
    char description[METHOD_DESC_MAX];           // +0x2A8
    i32 buflen;                                  // +0x3A8
    i32 vars_task;                               // +0x3AC the variables dialog, 0 when none
    EditorList varlist;                          // +0x3B0 VARLIST
    EditorList share;                            // +0x3B8 SHARE (EditorShareList)
    char mode;                                   // +0x3C0 'B', 'E' or 'N'
    char storage;                                // +0x3C1 'Y' engine, 'N' catalog
    u8 b3C2[2];
    i32 stored;                                  // +0x3C4
    i32 unchecked;                               // +0x3C8
    i32 changed;                                 // +0x3CC
    rsk_varstring* message1;                     // +0x3D0 in the parser record
    rsk_varstring* message2;                     // +0x3D4
    i32 error_position;                          // +0x3D8 column + 256 x line
};
KOR_OFF(MethodEditState, names, 0x004);
KOR_OFF(MethodEditState, allvars, 0x00C);
KOR_OFF(MethodEditState, library, 0x014);
KOR_OFF(MethodEditState, catalog, 0x01C);
KOR_OFF(MethodEditState, entry, 0x03E);
KOR_OFF(MethodEditState, entry_type, 0x060);
KOR_OFF(MethodEditState, member_information, 0x068);
KOR_OFF(MethodEditState, kind_list, 0x16C);
KOR_OFF(MethodEditState, member_description, 0x170);
KOR_OFF(MethodEditState, entry_list, 0x23C);
KOR_OFF(MethodEditState, codesegment, 0x244);
KOR_OFF(MethodEditState, stmttext, 0x24C);
KOR_OFF(MethodEditState, kind, 0x254);
KOR_OFF(MethodEditState, kind_text, 0x25C);
KOR_OFF(MethodEditState, name, 0x284);
KOR_OFF(MethodEditState, description_length, 0x2A6);
KOR_OFF(MethodEditState, description, 0x2A8);
KOR_OFF(MethodEditState, buflen, 0x3A8);
KOR_OFF(MethodEditState, vars_task, 0x3AC);
KOR_OFF(MethodEditState, varlist, 0x3B0);
KOR_OFF(MethodEditState, share, 0x3B8);
KOR_OFF(MethodEditState, mode, 0x3C0);
KOR_OFF(MethodEditState, storage, 0x3C1);
KOR_OFF(MethodEditState, stored, 0x3C4);
KOR_OFF(MethodEditState, unchecked, 0x3C8);
KOR_OFF(MethodEditState, changed, 0x3CC);
KOR_OFF(MethodEditState, message1, 0x3D0);
KOR_OFF(MethodEditState, message2, 0x3D4);
KOR_OFF(MethodEditState, error_position, 0x3D8);
KOR_SIZE(MethodEditState, 0x3DC);

// The kind word of the header, from the first character of a kind text.
KOR_LOCAL const char* method_kind_word(char first);

// --- stored methods (actestor.cpp) ------------------------------------------

// Reads the method into the state and the buffer; 0, or a negative code.
KOR_LOCAL i32 read(const i32* alias, FrameContext* fc, void* window, MethodParserContext* pc,
                   void* catalog, MethodEditState* st, void* editor);
// Reads a catalog member into a new list (replacing *list_id, whose list is
// freed with its sublists); 0, -994, -995, -997 or -999.
KOR_LOCAL i32 acterd(const i32* alias, FrameContext* fc, void* catalog, const CatalogName* entry,
                     i32* list_id, char* member_description, void* member_information);
// Takes the entry list into the state and the buffer: the number of lines,
// -999 for list failures, -1 when the buffer refuses a line.
KOR_LOCAL i32 read_list(const i32* alias, FrameContext* fc, MethodEditState* st, void* editor);
// Writes the lines of STMTTEXT into the buffer: their number, or -1.
KOR_LOCAL i32 list2ed(VLIST* stmttext, void* editor);
// Builds the entry list from the state and the buffer: the number of items
// in STMTTEXT, -999 when a sublist cannot be made, -1 on other failures.
KOR_LOCAL i32 write_list(const i32* alias, FrameContext* fc, MethodEditState* st, void* editor);
// Appends the buffer's lines to STMTTEXT: the sum of (length + 1), 0 for an
// empty buffer, -999 when an item cannot be inserted.
KOR_LOCAL i32 ed2list(const i32* alias, FrameContext* fc, void* editor, VLIST* stmttext);
// Writes the list into the catalog member: 0, -996, or the list write's
// (or the member close's) code.
KOR_LOCAL i32 actewr(const i32* alias, FrameContext* fc, void* catalog, const CatalogName* entry,
                     i32 list_id, char* member_description, void* member_information);
// Reads an engine method into the entry list; 0 (also for a method not
// found in mode 'N'), -1 not found, -999 when the engine cannot give it.
KOR_LOCAL i32 actein(FrameContext* fc, MethodParserContext* pc, char mode, const MethodName* name,
                     VLIST* entry_list);
// Stores the entry list as an engine method; 0 or -1.
KOR_LOCAL i32 acteout(FrameContext* fc, MethodParserContext* pc, VLIST* entry_list);
// Fills the names list with the environment's method names; 0 or -999.
KOR_LOCAL i32 actelst(FrameContext* fc, MethodParserContext* pc, VLIST* names);

// --- the syntax check (actesyn.cpp) ---------------------------------------------

// Prepares the parser: with load 1 loads KORRISKA and takes the environment
// handed in or makes one; then (re)starts method input.  0, or -992 with a
// message in the message buffer when one is given.
KOR_LOCAL i32 actepi(i32 load, MethodParserContext* pc, RSKCON* environment, rsk_varstring* message_buffer);
// The line protocol: a result code (0, 1, -991, -992, -993, -997, -999).
KOR_LOCAL i32 acteper(MethodParserContext* pc, void* editor, MethodEditState* st, i32 show);
// Judge one answer of the engine to a line, and to the end lines.
KOR_LOCAL i32 line_error(const i32* alias, i32 answer, i32 line_number, i32* error_position,
                         rsk_varstring* message_buffer);
KOR_LOCAL i32 quit_error(const i32* alias, i32 answer, i32 line_count, i32 last_length,
                         i32* error_position, rsk_varstring* message_buffer);
// The check step (without display from read): -997 for an empty buffer,
// else 0; it sets the state's flags and refills VARLIST.
KOR_LOCAL i32 syntax(const i32* alias, FrameContext* fc, void* window, void* editor,
                     MethodEditState* st, MethodParserContext* pc, i32 show);
// The log lines and the message line of a check's result.
KOR_LOCAL void acteplp(i32 code, const MethodEditState* st, char* message_line);
// Ends method input, and the environment actepi made; 0.
KOR_LOCAL i32 actept(MethodParserContext* pc);
// Appends a catalogue message (its one integer insert, when it has one) to
// a message buffer, "%n" before it when the buffer holds text; never past
// the buffer's capacity.
KOR_LOCAL void append_message(const i32* alias, rsk_varstring* buffer, i32 group, i32 number, i32 insert = 0);

// --- dialogs (actedlg.cpp) ----------------------------------------------------

// Fills ALLVARS (the VariableGroupList); 0 or -999.
KOR_LOCAL i32 acteldv(FrameContext* fc, MethodParserContext* pc, VLIST* allvars);
// Starts the variables dialog as a child frame task: 0 with its number in
// *task, 9999 without a task, -999 when the argument list fails.
KOR_LOCAL i32 actedlv(FrameContext* fc, WindowRecord* window, i32* geometry, const char* mode,
                      i32 varlist, i32 allvars, i32 share, i32* task);
// Refreshes a running variables dialog: the second send's answer, or -1.
KOR_LOCAL i32 actedlr(FrameContext* fc, VLIST* share);
// The help program: its answer or RC, -999 when the list fails.
KOR_LOCAL i32 actedlh(FrameContext* fc, void* window);
// The save and open dialogs: RC, -2 when the dialog did not run or gave no
// RC, -999 when the list fails; the chosen name into *name.
KOR_LOCAL i32 actedls(FrameContext* fc, void* window, i32 names, MethodName* name);
KOR_LOCAL i32 actedlo(FrameContext* fc, void* window, i32 names, MethodName* name);
// The message dialog chain: messages of group 667 by number, a text, a
// list of lines; each answers the button chosen or the dialog's failure.
KOR_LOCAL i32 actedl3(FrameContext* fc, void* window, i32 text_number, char window_type,
                      i32 buttons_number, i32 name_number);
KOR_LOCAL i32 actedl2(FrameContext* fc, void* window, const varstring* text, char window_type,
                      i32 buttons_number, i32 name_number);
KOR_LOCAL i32 actedl1(FrameContext* fc, void* window, i32 message_list, char window_type,
                      i32 buttons_number, i32 name_number);
KOR_LOCAL i32 actedlq(FrameContext* fc, void* window, i32 message_list, char window_type,
                      i32 buttons_number, const varstring* window_name);

// Blank-fills the message line from length on (a message just formatted
// into it), and blanks it whole.
KOR_LOCAL void editor_line_end(FrameContext* fc, i32 length);
KOR_LOCAL void editor_line_blank(FrameContext* fc);

// --- the window and its commands (acteedp.cpp, acteprt.cpp) -------------------

// The editor's geometry: screen rows and columns before sizing, then the
// editor window's rows and columns.
enum : i32 { GEOMETRY_WORDS = 4 };

// One editor run: what its commands share.
struct EditorSession {
    MethodEditRequest* request;
    FrameContext* fc;
    MethodEditState* state;
    MethodParserContext* pc;
    const i32* alias;            // the environment's message alias word, or null
    WindowRecord* window;
    FrameIoRecord* io;
    void* editor;                // the editor buffer
    void* catalog;               // the start-up routine's catalog, null in engine storage
    i32 geometry[GEOMETRY_WORDS];
    void* stream;                // the open print stream, or null
    i32 print_module;            // 1 once KORBLD was loaded by this editor
    i32 status;                  // the status recorded last: the editor's result
};

// The editor: start-up, command loop, ending; answers its result.
KOR_LOCAL i32 acteedp(MethodEditRequest* request, FrameContext* fc, RSKCON* environment, i32 kind_list);
// Fills a zeroed state: 0, or -999 when a list cannot be made (the lists
// made are the caller's to free with actetrm).
KOR_LOCAL i32 acteint(FrameContext* fc, const MethodEditRequest* request, MethodEditState* st);
// Frees the state's five lists with their sublists; 0.
KOR_LOCAL i32 actetrm(FrameContext* fc, MethodEditState* st);
// Opens and sizes the window and binds the buffer to it; 0, or -1 (nothing
// left open).
KOR_LOCAL i32 getwind(MethodEditRequest* request, void* editor, WindowRecord** window, FrameIoRecord** io,
                      i32* geometry);
// The editor window's rows on a screen of `rows` rows.
KOR_LOCAL i32 editor_rows(i32 rows);
// The code of a module command word, or -1; name_out (8 characters) may be null.
KOR_LOCAL i32 actecmd(const char* text, i32 length, char* name_out);
// Writes the window title (667/1106 with the name, 667/1105 without one).
KOR_LOCAL void set_wname(const i32* alias, WindowRecord* window, const MethodName* name);
// Saves: 0, -1 when the names or the save dialog failed or were cancelled,
// -999 when the list cannot be built, else the store's own code.
KOR_LOCAL i32 write(const i32* alias, FrameContext* fc, WindowRecord* window, MethodParserContext* pc,
                    void* catalog, MethodEditState* st, i32 save_as, i32 with_messages, void* editor);
// The close command's questions and save: 0 closes, -1 keeps the editor open.
KOR_LOCAL i32 close(const i32* alias, FrameContext* fc, WindowRecord* window, MethodParserContext* pc,
                    void* catalog, MethodEditState* st, void* editor);

// The print (3045), free (3047), copy (3007) and include (4005) commands.
KOR_LOCAL void editor_print(EditorSession* s);
KOR_LOCAL void editor_free(EditorSession* s);
KOR_LOCAL void editor_copy(EditorSession* s);
KOR_LOCAL void editor_include(EditorSession* s, i32 code);

// --- the routines and start-up (actedrt.cpp, edtext.cpp) ----------------------

// Component-language routines (MethodEditorRoutineTable slots 1 and 2).
extern "C" KOR_LOCAL i32 actedit(void* call, void* arguments);
extern "C" KOR_LOCAL i32 actedvr(void* call, void* arguments);
// Splits LIBRARY.CATALOG.ENTRY[.TYPE] into the request's fields: 0, or
// -998 with message 421/3012 in message_out (200 bytes).
KOR_LOCAL i32 entryparts(const char* name, i32 length, const char* default_type, char* library_out,
                         CatalogName* catalog_out, CatalogName* entry_out, char* type_out, char* message_out,
                         i32* message_length);
// Start-up in engine storage (and for actedit) and in catalog storage.
KOR_LOCAL i32 actedp(MethodEditRequest* request, FrameContext* fc, RSKCON* environment, i32 kind_list);
KOR_LOCAL i32 actedpt(MethodEditRequest* request, FrameContext* fc);

extern "C" {
// Case-blind equality of two counted texts: 1 equal, 0 not.
KOR_LOCAL i32 wzsteqn(const char* a, i32 alen, const char* b, i32 blen);
// 0-based index of the first occurrence of pattern in text, -1 when none;
// a negative plen takes the pattern as zero-terminated.
KOR_LOCAL i32 wzstndx(const char* text, i32 tlen, const char* pattern, i32 plen);
}
