// The method editor's print command and the print module KORBLD (vector
// 108): the records the editor hands the print module and the host's
// print options (offsets in hexadecimal, as the print module and the host
// read them).
#pragma once

#include "kor/abi.h"
#include "kor/catalog.h"

// The print context: zeroed for each print, handed to abptobj.
struct PrintContext {
    u8 b000[0x34];
    void* catalog;          // +0x034 the catalog of the printed entry
    u8 b038[0x60 - 0x38];
    u32 flags;              // +0x060 PRINT_CONTEXT_FLAGS
    u8 b064[0x1D8 - 0x64];
    void* catalog2;         // +0x1D8 the catalog again
    u8 b1DC[0x21C - 0x1DC];
    char mode;              // +0x21C the request's mode letter
    u8 b21D[0x3B0 - 0x21D];
    void* frame_context;    // +0x3B0
    u32 w3B4;
    void* request;          // +0x3B8 the MethodEditRequest (kor/editreq.h)
    u8 b3BC[968 - 0x3BC];
};
KOR_OFF(PrintContext, catalog, 0x034);
KOR_OFF(PrintContext, flags, 0x060);
KOR_OFF(PrintContext, catalog2, 0x1D8);
KOR_OFF(PrintContext, mode, 0x21C);
KOR_OFF(PrintContext, frame_context, 0x3B0);
KOR_OFF(PrintContext, request, 0x3B8);
KOR_SIZE(PrintContext, 968);

enum : u32 { PRINT_CONTEXT_FLAGS = 4 };

// The text being edited, handed to the print module in place of the
// stored entry.
struct PrintSource {
    u8 b00[0x1C];
    void* buffer;                    // +0x1C the editor buffer
    u8 b20[0x40 - 0x20];
    char type[CAT_LIBRARY_MAX];      // +0x40 "SOURCE  "
    CatalogName entry;               // +0x48 the request's entry name
    u8 b6A[128 - 0x6A];
};
KOR_OFF(PrintSource, buffer, 0x1C);
KOR_OFF(PrintSource, type, 0x40);
KOR_OFF(PrintSource, entry, 0x48);
KOR_SIZE(PrintSource, 128);

enum : i32 { PRINT_PATH_MAX = 256 };

// The print options fmpopt fills.  The destination fields are the host's:
// here a destination word ("PRINT   " the host's print output, "FILE    "
// the file whose path is at +0x64), a form and a form entry.
struct PrintOptions {
    i32 append;                      // +0x00 nonzero: append to the destination
    u32 w04;
    char type[CAT_LIBRARY_MAX];      // +0x08 the entry type, blank-padded
    CatalogName entry;               // +0x10 the entry to print
    char destination[CAT_LIBRARY_MAX];  // +0x32
    char form[CAT_LIBRARY_MAX];      // +0x3A
    CatalogName form_entry;          // +0x42
    char path[PRINT_PATH_MAX];       // +0x64 terminated
};
KOR_OFF(PrintOptions, append, 0x00);
KOR_OFF(PrintOptions, type, 0x08);
KOR_OFF(PrintOptions, entry, 0x10);
KOR_OFF(PrintOptions, destination, 0x32);
KOR_OFF(PrintOptions, form, 0x3A);
KOR_OFF(PrintOptions, form_entry, 0x42);
KOR_OFF(PrintOptions, path, 0x64);
KOR_SIZE(PrintOptions, 0x164);

// Answers of the print module (abptobj) and the flags the editor hands it.
enum : i32 {
    PRINT_DONE = 98,
    PRINT_NOT_FOUND = 192,
    PRINT_EMPTY = 210,
    PRINT_FLAGS = 4,
};

// fypopen's modes: 'A' append to the destination, 'O' write it anew.
enum : i32 { PRINT_APPEND = 'A', PRINT_OVERWRITE = 'O' };
// fypskip's page step.
enum : i32 { PRINT_NEW_PAGE = -1 };
// fmpopt's mode when the editor asks.
enum : i32 { PRINT_OPTIONS_ASK = 1 };
