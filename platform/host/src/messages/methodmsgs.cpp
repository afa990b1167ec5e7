// The stand-in catalogue's texts of message group 167 that the Methods
// component reports when it cannot make its method XML reader.  Registered
// whenever a host starts.
#include "korsim/messages.h"

namespace korsim {

void register_method_messages() {
    struct Text {
        i32 number;
        const char* text;
    };
    static const Text kTexts[] = {
        {6003, "The Methods component cannot start: it has no method XML reader."},
        {6015, "There is no memory for the method XML reader."},
        {6016, "The XML parser extension qjexml cannot be loaded."},
        {6017, "The method XML parser cannot be created."},
    };
    for (const Text& t : kTexts) register_message(167, t.number, "", t.text);
}

}  // namespace korsim
