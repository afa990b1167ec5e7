// The stand-in catalogue's entries for the yield-curve class (groups 598
// and 667).  Registered whenever a host starts.
//
// Inserts: l a counted text (length, then the text), i an int32, d a
// double.  Entries without a text show the generic "MSG 667/54: a, b" form.
#include "korsim/messages.h"

namespace korsim {

void register_curve_messages() {
    static const MessageEntry kEntries[] = {
        // The class methods: the instance cannot be allocated; the
        // data-set name; the operations that failed.
        {598, 103, "", ""},
        {598, 443, "l", "%.*s is not a valid data set name."},
        {598, 619, "", "The yield-curve display cannot be opened."},
        {598, 620, "", "The curves cannot be read from the data set."},
        {598, 621, "", "The curves cannot be read from the bond list."},
        {598, 622, "", "The edited curves cannot be saved into the bond list."},
        // No object, no instance, no second word (method name); the
        // registration block.
        {667, 68, "l", ""},
        {667, 49, "l", ""},
        {667, 50, "l", ""},
        {667, 52, "", ""},
        // A variable of the variable list: not found, not numeric
        // (variable, member).
        {667, 1011, "ll", ""},
        {667, 1012, "ll", ""},
        // The list-access helpers: item and method, with the list id, the
        // index or the value where they have one.
        {667, 54, "ll", ""},
        {667, 55, "ll", ""},
        {667, 56, "ll", ""},
        {667, 57, "ill", ""},
        {667, 59, "iil", ""},
        {667, 60, "lll", ""},
        {667, 61, "lld", ""},
        {667, 62, "ll", ""},
        {667, 67, "ll", ""},
        {667, 70, "llll", ""},
        {667, 90, "il", ""},
        {667, 91, "il", ""},
        {667, 92, "il", ""},
        {667, 93, "il", ""},
    };
    register_messages(kEntries);
}

}  // namespace korsim
