// The stand-in catalogue's texts of message group 421, the matrix list
// functions' messages.  Registered whenever a host starts.
#include "korsim/messages.h"

namespace korsim {

// Enters the matrix messages of group 421 into the shared catalogue through register_message, one
// call per row of a constant table. A number registered again replaces its entry, so repeating
// this at each host start leaves the same catalogue.
void register_matrix_messages() {
    struct Text {
        i32 number;
        // One letter per insert, empty when the text takes none. It must agree with the text: "l"
        // goes with %.*s, which takes an int length and then a pointer from the argument list.
        const char* signature;
        const char* text;
    };
    static const Text kTexts[] = {
        {112, "l", "The transformation %.*s is not known."},
        {141, "", "Not enough memory for the matrix."},
        {2000, "", "The matrix is empty."},
        {2001, "", "Not enough memory or no list for the inverse."},
        {2002, "", "The matrix holds an element that is missing, not a number or too large."},
        {2003, "", "A row of the matrix cannot be found or read."},
        {2004, "", "The matrix was inverted."},
        {2005, "", "The matrix is singular and was not inverted."},
        {2008, "", "A list for the matrix or its statistics cannot be made or filled."},
        {2009, "", "A variance is missing, negative or not given."},
        {2010, "", "No variable of the matrix has parameters."},
        {2011, "", "The matrix is ready."},
        {2012, "", "The transformation cannot be applied."},
        {2013, "", "The statistics list is the matrix list or one of its rows, or holds one."},
        {2014, "", "Two variables of the matrix have one name."},
    };
    for (const Text& t : kTexts) register_message(421, t.number, t.signature, t.text);
}

}  // namespace korsim
