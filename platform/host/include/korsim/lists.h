// The stand-in host's lists (VLIST, vector 232).
//
// A list has an integer id (never reused, so a stale id is refused) and a
// handle record; its items are records chained from the handle.  Module code
// reads both records directly (item count, first item, item type, name and
// value), so they are plain structs with a fixed layout.  Everything else a
// list holds (texts, names, the name index) is the stand-in's own memory.
//
// Conventions of every list routine:
//   - items are counted from 1; an insert at position -1 appends;
//   - a name is (text, length); length -999 means a NUL-terminated name,
//     length 0 an unnamed item; names are case-sensitive, every byte counts;
//   - the answer 0 is success; failures answer one of the positive SL_
//     codes below (positive, so that callers may add answers up);
//   - a null handle, a handle or id of a freed list and a bad argument are
//     refused with a code, never followed.
//
// Named reads and sets take two mode words after the name; the system
// always passes 1, 1.  The first is the occurrence (1: the first item of
// that name, 2: the second, ...), the second is accepted and not used.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kor/abi.h"

namespace korsim {

// --- records module code reads -------------------------------------------

// An item's name record: word +0x04 is the NUL-terminated name.
struct VlistName {
    i32 length;        // +0x00
    const char* text;  // +0x04
};
KOR_OFF(VlistName, length, 0x00);
KOR_OFF(VlistName, text, 0x04);
KOR_SIZE(VlistName, 8);

// An item.  The value at +0x10 depends on the type letter.
struct VlistItem {
    VlistItem* next;   // +0x00 next item, null after the last
    VlistItem* prev;   // +0x04
    u8 type;           // +0x08 type letter
    u8 flags;          // +0x09
    u16 w0A;           // +0x0A
    VlistName* name;   // +0x0C name record, null for an unnamed item
    union {
        double number;       // 'N'
        i32 integer;         // 'I'
        i16 shortint;        // 'S'
        u8 byte;             // 'B'
        i32 list;            // 'L', 'O': the list id
        struct {
            const char* text;  // 'C', 'P', '$', 'T': NUL-terminated
            i32 length;
        } str;
        const double* var;   // '#': the variable's value (read with slgetnv)
    } value;           // +0x10
};
KOR_OFF(VlistItem, next, 0x00);
KOR_OFF(VlistItem, type, 0x08);
KOR_OFF(VlistItem, name, 0x0C);
KOR_OFF(VlistItem, value, 0x10);
KOR_SIZE(VlistItem, 0x18);

// A list's handle.
struct VlistHandle {
    u32 magic;            // +0x00 kVlistMagic while the list lives, 0 after
    VlistItem* first;     // +0x04
    i32 count;            // +0x08 item count
    u32 flags;            // +0x0C
    VlistItem* cursor;    // +0x10 cursor item (written by module code)
    i32 cursor_index;     // +0x14 cursor index (written by module code)
    i32 id;               // +0x18
    VlistItem* last;      // +0x1C
    void* object;         // +0x20 object record of an object list, else null
    i32 code;             // +0x24 the code the list was made with
};
KOR_OFF(VlistHandle, first, 0x04);
KOR_OFF(VlistHandle, count, 0x08);
KOR_OFF(VlistHandle, flags, 0x0C);
KOR_OFF(VlistHandle, cursor, 0x10);
KOR_OFF(VlistHandle, cursor_index, 0x14);
KOR_OFF(VlistHandle, id, 0x18);
KOR_OFF(VlistHandle, object, 0x20);
KOR_SIZE(VlistHandle, 0x28);

constexpr u32 kVlistMagic = 0x564C5354u;  // "VLST"

// A text as the text reads answer it (slitmc, slgnc): pointer and length.
struct VlistText {
    const char* text;  // +0x00
    i16 length;        // +0x04
    i16 w06;
};
KOR_OFF(VlistText, text, 0x00);
KOR_OFF(VlistText, length, 0x04);
KOR_SIZE(VlistText, 8);

// Answers of the list routines.
enum : i32 {
    SL_OK = 0,
    SL_NOLIST = 1,     // null handle, or a list that no longer exists
    SL_BADARG = 2,     // bad name, length, position or mode
    SL_NOITEM = 3,     // no item of that name, or an index outside the list
    SL_WRONGTYPE = 4,  // the item is not of the kind asked for
    SL_NOMEM = 5,      // the host could not take the item
};

// Codes of slnewl.
enum : i32 {
    SL_CODE_LIST = 84,        // an ordinary list
    SL_CODE_CHILD_TASK = 71,  // a list handed to a child frame task
};
// slclear mode bit: free the sublists of the removed items too.
constexpr i32 kSlClearSublists = 128;
// Name length meaning "NUL-terminated".
constexpr i32 kSlNulTerminated = -999;
// Longest text or name a list item holds (16-bit lengths).
constexpr i32 kSlMaxText = 32767;

// slstrng's answer: the text pointer in the low word, the int16 length in
// the high word.
inline u64 sl_text_answer(const char* text, i16 length) {
    return (u64)(u32)(uintptr_t)text | ((u64)(u16)length << 32);
}
inline const char* sl_answer_text(u64 a) { return (const char*)(uintptr_t)(u32)a; }
inline i16 sl_answer_length(u64 a) { return (i16)(u16)(a >> 32); }

// --- the C++ side, for tests and the runner ------------------------------

// What an item holds, read back.
struct ListItem {
    char type = 0;
    std::optional<std::string> name;  // none for an unnamed item
    double number = 0;  // numeric items ('N', 'I', 'S', 'B', '#')
    std::string text;   // text items
    i32 list = 0;       // 'L', 'O'
};

// Makes a list; answers its id, 0 when the host cannot.
i32 list_new(i32 code = SL_CODE_LIST);
// The handle of a live list, null otherwise.
VlistHandle* list_handle(i32 id);
bool list_exists(i32 id);
// Frees a list (with its sublists, recursively, when asked); false when
// the id names no list.
bool list_free(i32 id, bool sublists = true);

// Adders: position -1 appends; an empty name makes an unnamed item.  Each
// answers SL_OK or a code, as the list routines do.
i32 list_add_number(i32 id, std::string_view name, double value, i32 position = -1);
i32 list_add_text(i32 id, std::string_view name, std::string_view text, char type = 'C',
                  i32 position = -1);
i32 list_add_list(i32 id, std::string_view name, i32 sublist, char type = 'L',
                  i32 position = -1);
i32 list_add_integer(i32 id, std::string_view name, i32 value, i32 position = -1);
i32 list_add_short(i32 id, std::string_view name, i16 value, i32 position = -1);
i32 list_add_byte(i32 id, std::string_view name, u8 value, i32 position = -1);
// A numeric variable item ('#'), whose value is read through slgetnv.
i32 list_add_variable(i32 id, std::string_view name, double value, i32 position = -1);

// Named sets: the first item of the name takes the value (and its kind),
// or a new item is appended.
i32 list_set_number(i32 id, std::string_view name, double value);
i32 list_set_text(i32 id, std::string_view name, std::string_view text);

// Empties a list (freeing the sublists of its items, recursively, when
// asked) and copies the items of one list onto the end of another with
// copies of their sublists, as slclear and slcopy do; SL_OK or a code.
i32 list_clear(i32 id, bool sublists);
i32 list_copy(i32 from, i32 to);

// Reading back.
i32 list_size(i32 id);  // -1 for no list
std::vector<ListItem> list_items(i32 id);
std::optional<ListItem> list_item(i32 id, i32 index);              // from 1
std::optional<ListItem> list_find(i32 id, std::string_view name);  // first of the name
// A readable dump, sublists nested (each list once).
std::string list_dump(i32 id);

// Lists alive now, and what is left over as problems (Host::problems).
size_t open_lists();
std::vector<i32> open_list_ids();
std::vector<std::string> list_problems();

}  // namespace korsim
