// The stand-in catalogue's entries for the method editor's stored methods,
// syntax check and dialogs (groups 598, 667 and 668).  Registered whenever a host starts.
//
// Inserts: l a counted text (length, then the text), i an int32.  Entries
// without a text show the generic "MSG 667/1181: name, RISK24  " form.
#include "korsim/messages.h"

namespace korsim {

void register_editor_messages() {
    static const MessageEntry kEntries[] = {
        // The stored method list: header, footer, default name.
        {668, 7965, "lll", "method %.*s \"%.*s\" %.*s;"},
        {668, 7966, "", "endmethod;"},
        {667, 1110, "ii", "METHOD%.*d"},
        // Lines cut to 200 characters: once per write, then each line.
        {667, 1115, "", ""},
        {667, 1112, "i", ""},
        // The list cannot be taken in or built (then the method's name).
        {667, 1120, "", ""},
        {667, 1121, "l", ""},
        {667, 1122, "", ""},
        {667, 1125, "", ""},
        {667, 1126, "l", ""},
        // A method read: its name, the number of lines; a new method.
        {667, 1123, "l", ""},
        {667, 1124, "i", ""},
        {667, 1129, "l", ""},
        // Catalog members: entry and type.
        {667, 1181, "ll", ""},
        {667, 1182, "ll", ""},
        {667, 1183, "ll", ""},
        {667, 1184, "", ""},
        {667, 1185, "ll", ""},
        {667, 1186, "ll", ""},
        {667, 1188, "ll", ""},
        // Push buttons of the message dialog, comma-separated.
        {667, 1150, "", "OK"},
        {667, 1152, "", "Yes, No"},
        {667, 1153, "", "Yes, No, Cancel"},
        // Window names of the message dialog.
        {667, 1160, "", "Check"},
        {667, 1161, "", "Save unchecked method"},
        {667, 1162, "", "Save method"},
        // The syntax check: the method, its lines, the error position.
        {667, 1113, "l", ""},
        {667, 1114, "", ""},
        {667, 1173, "i", ""},
        {667, 1174, "", ""},
        {598, 7930, "l", ""},
        {598, 7931, "i", ""},
        {598, 7932, "", ""},
        {598, 7933, "", ""},
        {598, 7934, "il", ""},
        {598, 7935, "l", ""},
        {598, 7936, "l", ""},
        {598, 7937, "l", ""},
        {598, 7938, "", ""},
        {598, 7939, "", ""},
        {598, 7941, "li", ""},
        {598, 7942, "", ""},
        {598, 7943, "i", ""},
        {598, 7944, "", ""},
        {598, 7945, "", ""},
        {598, 7946, "", ""},
        {598, 7947, "", ""},
        {598, 7948, "", ""},
        {598, 7949, "i", ""},
        // Questions.
        {667, 1170, "", "The method has changed. Save it?"},
        {667, 1171, "", "The method has not passed the check. Save it all the same?"},
        {667, 1172, "", "The method has not passed the check."},
    };
    register_messages(kEntries);
}

}  // namespace korsim
