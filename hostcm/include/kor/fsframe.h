// The host's full-screen frame records as module code reads and writes
// them: the list context of a call (FrameContext) with its frame record,
// the full-screen common area, frame task descriptors, the dialog request
// record and the set-up block of a text-editor buffer.
//
// Only the words a module reads or writes are named; the rest belong to
// the host.
#pragma once

#include "kor/abi.h"
#include "kor/catalog.h"

enum : i32 {
    FRAME_MESSAGE_LINE = 200,  // the message line of a FrameContext
    FRAME_TASK_NAME = 8,
};

// The frame record of a FrameContext (word +0x468): the names the host
// gives the entry item and the entry-type item of a FRAME parameter list,
// each a NUL-terminated text, or null (then afcache(context, 3) and
// afcache(context, 121) name them).
struct FrameRecord {
    u32 w000[3];
    const char* entry_item;   // +0x00C
    u8 b010[0x1E4 - 0x010];
    const char* type_item;    // +0x1E4
};
KOR_OFF(FrameRecord, entry_item, 0x00C);
KOR_OFF(FrameRecord, type_item, 0x1E4);
KOR_SIZE(FrameRecord, 0x1E8);

// afcache items.
enum : i32 { FRAME_ITEM_ENTRY = 3, FRAME_ITEM_TYPE = 121 };

// The command input pair (FrameContext word +0x458): word 0 points to an
// array whose first element is the command-line record, word 1 to an array
// whose first element is the first argument record.
struct FrameCommandLine {
    u8 b00[0x16];
    u16 length;          // +0x16
    const char* text;    // +0x18
};
KOR_OFF(FrameCommandLine, length, 0x16);
KOR_OFF(FrameCommandLine, text, 0x18);

struct FrameArgument {
    u32 w00[2];
    i16 kind;            // +0x08
    u8 b0A[0x18 - 0x0A];
    const char* text;    // +0x18
};
KOR_OFF(FrameArgument, kind, 0x08);
KOR_OFF(FrameArgument, text, 0x18);

struct FrameCommandInput {
    FrameCommandLine** line;      // +0x00
    FrameArgument** arguments;    // +0x04
};
KOR_SIZE(FrameCommandInput, 8);

// The list context of a call: the host's record of the calling task's
// full-screen frame.  Every list routine of the call takes it.
struct FrameContext {
    u32 print_word;                         // +0x000 handed to the print-stream open
    char task_name[FRAME_TASK_NAME];        // +0x004 blank-padded
    u32 w00C;
    u32 flags;                              // +0x010 FRAME_CATALOG_READ_ONLY (0x800)
    u8 b014[0x0F4 - 0x014];
    char message_line[FRAME_MESSAGE_LINE];  // +0x0F4 blank-padded, every message for the user
    u8 b1BC[0x32C - 0x1BC];
    u8* print_record;                       // +0x32C its word +0x158 goes to abprtop
    u8 b330[0x458 - 0x330];
    FrameCommandInput* command_input;       // +0x458
    u32 w45C[3];
    FrameRecord* frame_record;              // +0x468
    u32 w46C;
};
KOR_OFF(FrameContext, print_word, 0x000);
KOR_OFF(FrameContext, task_name, 0x004);
KOR_OFF(FrameContext, flags, 0x010);
KOR_OFF(FrameContext, message_line, 0x0F4);
KOR_OFF(FrameContext, print_record, 0x32C);
KOR_OFF(FrameContext, command_input, 0x458);
KOR_OFF(FrameContext, frame_record, 0x468);
KOR_SIZE(FrameContext, 0x470);

// The record at +0x3DC of the full-screen common area: the mode word and
// flags a class method passes on to its parent class.
struct FrameModeRecord {
    u32 w00[5];
    u32 flags;       // +0x14
    u32 w18;
    u32 mode;        // +0x1C
};
KOR_OFF(FrameModeRecord, flags, 0x14);
KOR_OFF(FrameModeRecord, mode, 0x1C);
KOR_SIZE(FrameModeRecord, 0x20);

// The record the common area's word +0x450 names: its int16 +0x40 goes into
// an editor buffer's set-up block.
struct FrameScreenRecord {
    u8 b00[0x40];
    i16 value;       // +0x40
    u16 w42;
};
KOR_OFF(FrameScreenRecord, value, 0x40);
KOR_SIZE(FrameScreenRecord, 0x44);

// The full-screen common area (fmcomgt).
struct FullScreenCommon {
    u8 b000[0x3DC];
    FrameModeRecord mode_record;   // +0x3DC
    u8 b3FC[0x450 - 0x3FC];
    FrameScreenRecord* screen;     // +0x450 or null
    u32 w454[3];
};
KOR_OFF(FullScreenCommon, mode_record, 0x3DC);
KOR_OFF(FullScreenCommon, screen, 0x450);
KOR_SIZE(FullScreenCommon, 0x460);

// A frame task's descriptor (fmtskf).
struct FrameTaskDescriptor {
    u32 w00[2];
    FrameTaskDescriptor* child;  // +0x08 the child task fmctsk2 started last, or null
    u32 w0C[3];
    u32 flags;                   // +0x18 FRAME_TASK_CHILD_STARTING
    u32 w1C[9];
};
KOR_OFF(FrameTaskDescriptor, child, 0x08);
KOR_OFF(FrameTaskDescriptor, flags, 0x18);
KOR_SIZE(FrameTaskDescriptor, 0x40);

// Set in a parent's descriptor before it starts a child frame task.
enum : u32 { FRAME_TASK_CHILD_STARTING = 0x40000 };

// slnewl's code of a list handed to a child frame task.
enum : i32 { FRAME_CHILD_LIST_CODE = 71 };

// The dialog request record of afxqf and afxvgl (120 bytes, zeroed).
struct DialogRequest {
    u32 w00[6];
    i32 list_id;     // +0x18 the argument list
    u32 w1C[23];
};
KOR_OFF(DialogRequest, list_id, 0x18);
KOR_SIZE(DialogRequest, 120);

// The set-up block of a text-editor buffer (xneinit), 176 bytes, zeroed.
struct EditBufferSetup {
    u32 w00[5];
    i32 line_width;      // +0x14 200
    u32 w18[6];
    i32 screen_value;    // +0x30 from the full-screen common area
    u32 w34;
    u32 options;         // +0x38 EDITBUF_BROWSE or EDITBUF_EDIT
    u8 b3C[176 - 0x3C];
};
KOR_OFF(EditBufferSetup, line_width, 0x14);
KOR_OFF(EditBufferSetup, screen_value, 0x30);
KOR_OFF(EditBufferSetup, options, 0x38);
KOR_SIZE(EditBufferSetup, 176);

enum : u32 { EDITBUF_BROWSE = 0x208DA1, EDITBUF_EDIT = 0x20ACA1 };
enum : i32 {
    EDITBUF_DISPLAY_WIDTH = 200,
    EDITBUF_MAX_LINE = 32767,   // the longest line a buffer keeps
    EDITBUF_END = -2,           // xneseek: after the last line
    EDITBUF_TOP = -5,           // xneseek: before the first line
    EDITBUF_CHANGED = 0,        // xnemodf: did the lines change?
    EDITBUF_MARK = 1,           // xnemodf: set the mark
    EDITBUF_RESET = 2,          // xnemodf: reset the mark
};

// A window record (yurgwnd): the words the editor writes or reads; the
// rest of the record belongs to the window it describes.
enum : i32 {
    WINDOW_PLACEMENT = 34,     // the placement bytes (+0x2C .. +0x4D)
    WINDOW_TITLE_MAX = 200,    // the title buffer, its terminator included
    WINDOW_NAME_FIELD = 8,
};

// A pane of a window (xugtpan); the window's first one is named at +0x84.
struct WindowPane {
    u8 b00[0x44];
    u32 flags;       // +0x44 WINDOW_PANE_TITLE_CHANGED
    u32 w48[2];
};
KOR_OFF(WindowPane, flags, 0x44);
KOR_SIZE(WindowPane, 0x50);

struct WindowRecord {
    u8 b000[0x1C];
    u32 flags;                             // +0x01C
    char* title;                           // +0x020 a terminated text of WINDOW_TITLE_MAX bytes
    u32 w024[2];
    u8 placement[WINDOW_PLACEMENT];        // +0x02C
    u8 b04E[0x84 - 0x4E];
    WindowPane* pane;                      // +0x084 the first pane, or null
    CatalogName help_catalog;              // +0x088
    CatalogName help_entry;                // +0x0AA
    char field[WINDOW_NAME_FIELD];         // +0x0CC
    char help_type[CAT_LIBRARY_MAX];       // +0x0D4
    u8 b0DC[0x10C - 0xDC];
    char menu_library[CAT_LIBRARY_MAX];    // +0x10C
    CatalogName menu_catalog;              // +0x114
    CatalogName menu_entry;                // +0x136
    u8 b158[0x160 - 0x158];
    i32 rows;        // +0x160
    i32 columns;     // +0x164
};
KOR_OFF(WindowRecord, flags, 0x01C);
KOR_OFF(WindowRecord, title, 0x020);
KOR_OFF(WindowRecord, placement, 0x02C);
KOR_OFF(WindowRecord, pane, 0x084);
KOR_OFF(WindowRecord, help_catalog, 0x088);
KOR_OFF(WindowRecord, help_entry, 0x0AA);
KOR_OFF(WindowRecord, field, 0x0CC);
KOR_OFF(WindowRecord, help_type, 0x0D4);
KOR_OFF(WindowRecord, menu_library, 0x10C);
KOR_OFF(WindowRecord, menu_catalog, 0x114);
KOR_OFF(WindowRecord, menu_entry, 0x136);
KOR_OFF(WindowRecord, rows, 0x160);
KOR_OFF(WindowRecord, columns, 0x164);
KOR_SIZE(WindowRecord, 0x168);

// Window flags (+0x1C) and pane flags (+0x44).
enum : u32 {
    WINDOW_OPEN = 8,                    // yurgwnd: an ordinary window
    WINDOW_PLACED = 0x40008,            // yurgwnd: placed by the caller's record
    WINDOW_EDITOR = 0x200010,           // a text editor's window
    WINDOW_SHOWN = 0x8000,              // set before the first update
    WINDOW_TITLE_CHANGED = 0x10000,
    WINDOW_PANE_TITLE_CHANGED = 0x80000,
};

// yurgwnd's kind of a text editor's window.
enum : i32 { WINDOW_KIND_EDITOR = 7 };

// The io record of a window's full-screen I/O (fmioi).
struct FrameIoRecord {
    u8 b00[0x44];
    u32 flags;       // +0x44 FRAME_IO_EDITOR
    u32 w48[2];
};
KOR_OFF(FrameIoRecord, flags, 0x44);
KOR_SIZE(FrameIoRecord, 0x50);

enum : u32 { FRAME_IO_EDITOR = 8 };
// fmioi's mode for an editor window; fmio's mode for a window over a buffer.
enum : i32 { FRAME_IO_OPEN_EDITOR = 4, FRAME_IO_BUFFER = 2 };

// The kind of an argument record (FrameArgument) that holds an operand's text.
enum : i16 { FRAME_ARGUMENT_TEXT = 22 };

// The file dialog (wuxopsl): its filters and the chosen file's name.
struct FileFilter {
    i32 length;
    u32 w04;
    const char* text;
};
KOR_SIZE(FileFilter, 12);

struct FileFilters {
    i32 count;
    u32 w04;
    const FileFilter* filters;
};
KOR_SIZE(FileFilters, 12);

enum : i32 { FILE_NAME_MAX = 1028 };

struct FileNameArea {
    char name[FILE_NAME_MAX];   // +0x000 not terminated
    i32 length;                 // +0x404
};
KOR_OFF(FileNameArea, length, 0x404);
KOR_SIZE(FileNameArea, 0x408);

// wuxopsl's mode of a dialog that opens an existing file.
enum : i32 { FILE_DIALOG_OPEN = 4 };

// The work area xnecopy is handed.
enum : i32 { EDITBUF_COPY_WORK = 256 };
