// The stand-in catalogue's entries for the method editor's window, its
// routines and its print, copy and include commands (groups 146, 231, 421
// and 667).  Registered whenever a host starts.
//
// Inserts: l a counted text (length, then the text), i an int32.  Entries
// without a text show the generic "MSG 667/1128: 3" form.
#include "korsim/messages.h"

namespace korsim {

void register_editor_window_messages() {
    static const MessageEntry kEntries[] = {
        // The routines' arguments and the start-up.
        {667, 1100, "", "The method editor's arguments are not valid."},
        {421, 3012, "", "The name is not LIBRARY.CATALOG.ENTRY or LIBRARY.CATALOG.ENTRY.TYPE."},
        {667, 1101, "", "The method editor's lists cannot be made."},
        {667, 1102, "", "The method parser cannot be prepared."},
        {667, 1103, "", "The editor buffer cannot be made."},
        {667, 1104, "", "The editor window cannot be opened."},
        {667, 1180, "ll", "The catalog %.*s.%.*s cannot be opened."},
        // Window titles.
        {667, 1105, "", "Method editor - new method"},
        {667, 1106, "l", "Method editor - %.*s"},
        // The commands: name of the method where one is given.
        {667, 1107, "l", "Method %.*s not saved."},
        {667, 1108, "l", "Cancelled: %.*s stays as it was."},
        {667, 1109, "l", "Cancelled: the changes to %.*s are not saved."},
        {667, 1116, "", "Browse: the method cannot be checked."},
        {667, 1117, "", "Browse: the method cannot be changed."},
        {667, 1118, "", "Browse: the method cannot be saved."},
        {667, 1119, "l", "Method %.*s is unchanged."},
        {667, 1127, "l", "Method %.*s saved."},
        {667, 1128, "i", ""},
        // Copy and include.
        {667, 1191, "", "Browse: nothing can be copied in."},
        {667, 1192, "", "COPY: the entry is missing."},
        {667, 1193, "", "COPY: the catalog is missing."},
        {667, 1194, "", "COPY: the library is missing."},
        {667, 1195, "l", "COPY: only entries of type %.*s can be copied."},
        {667, 1196, "", "Browse: nothing can be included."},
        {146, 324, "ll", "Entry %.*s.%.*s not found."},
        // Print and free: entry and type.
        {146, 328, "ll", "%.*s.%.*s printed."},
        {146, 330, "ll", "%.*s.%.*s not found: nothing printed."},
        {146, 334, "ll", "%.*s.%.*s is empty: nothing printed."},
        {146, 337, "", "PRINT: no entry is named."},
        {231, 7, "", "The print output is closed."},
        {231, 8, "", "No print output is open."},
    };
    register_messages(kEntries);
}

}  // namespace korsim
