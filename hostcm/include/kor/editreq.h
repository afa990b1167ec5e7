// The edit request of the method editor: made by the routine that starts
// the editor, completed by the start-up routine and read by the editor.
// Its address travels inside the print context to the print module, which
// reads the member's library and catalog from it, so the layout is fixed
// (offsets in bytes, decimal).
#pragma once

#include "kor/abi.h"
#include "kor/catalog.h"

enum : i32 {
    EDIT_METHOD_NAME_MAX = 256,  // the request's method name field
    EDIT_WINDOW_NAME = 200,      // the window name text, its terminator included
    EDIT_TITLE = 23,             // the application title, terminated
    EDIT_KEY_AREA = 12,          // the area handed to the key-definition load
    EDIT_FIELD = 8,
};

// A catalog opened for the editor: a node of the request's open-catalog
// stack, on the stack of the routine that opened it.
struct EditCatalogNode {
    EditCatalogNode* previous;  // +0x00 the node below, or null
    void* catalog;              // +0x04 the handle afzopen answered
};
KOR_SIZE(EditCatalogNode, 8);

// A method name of up to 256 characters: int16 length, the text blank-filled.
struct EditMethodName {
    i16 length;
    char text[EDIT_METHOD_NAME_MAX];
};
KOR_SIZE(EditMethodName, 258);

// A counted 8-character field.
struct EditField {
    i16 length;
    char text[EDIT_FIELD];
};
KOR_SIZE(EditField, 10);

struct MethodEditRequest {
    u8 b0000;
    char letter;                         // 1 always 'S'
    u8 b0002[88 - 2];
    u8 key_area[EDIT_KEY_AREA];          // 88 handed to the key-definition load
    EditCatalogNode* catalogs;           // 100 the top node, null when no catalog is open
    u8 b0104[304 - 104];
    char mode;                           // 304 'B' browse, 'E' edit, 'N' new
    u8 b0305[3];
    const u8* placement;                 // 308 a window-placement record, or null
    u8 b0312[1162 - 312];
    char library[CAT_LIBRARY_MAX];       // 1162 blank-padded
    CatalogName catalog;                 // 1170
    CatalogName entry;                   // 1204
    char type[CAT_LIBRARY_MAX];          // 1238 blank-padded
    EditMethodName method;               // 1246
    u8 b1504[1509 - 1504];
    char window_name[EDIT_WINDOW_NAME];  // 1509 filled by the editor
    char title[EDIT_TITLE];              // 1709
    u8 b1732[1966 - 1732];
    char help_library[CAT_LIBRARY_MAX];  // 1966
    CatalogName help_catalog;            // 1974
    CatalogName help_entry;              // 2008
    char help_type[CAT_LIBRARY_MAX];     // 2042
    EditField field;                     // 2050 left empty
    u8 b2060[2336 - 2060];
};
KOR_OFF(MethodEditRequest, letter, 1);
KOR_OFF(MethodEditRequest, key_area, 88);
KOR_OFF(MethodEditRequest, catalogs, 100);
KOR_OFF(MethodEditRequest, mode, 304);
KOR_OFF(MethodEditRequest, placement, 308);
KOR_OFF(MethodEditRequest, library, 1162);
KOR_OFF(MethodEditRequest, catalog, 1170);
KOR_OFF(MethodEditRequest, entry, 1204);
KOR_OFF(MethodEditRequest, type, 1238);
KOR_OFF(MethodEditRequest, method, 1246);
KOR_OFF(MethodEditRequest, window_name, 1509);
KOR_OFF(MethodEditRequest, title, 1709);
KOR_OFF(MethodEditRequest, help_library, 1966);
KOR_OFF(MethodEditRequest, help_catalog, 1974);
KOR_OFF(MethodEditRequest, help_entry, 2008);
KOR_OFF(MethodEditRequest, help_type, 2042);
KOR_OFF(MethodEditRequest, field, 2050);
KOR_SIZE(MethodEditRequest, 2336);

// A placement record's words the window reads: a nonzero int16 at +0x22
// asks for the 34 bytes from there.
enum : u32 { EDIT_PLACEMENT_OFFSET = 0x22 };
