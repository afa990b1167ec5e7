// Placeholders until the editor prepares the engine's method parser itself:
// method input starts at once (the parser record stays the engine's to
// make) and ends without a word.  The editor and its tests know them by
// this file: the tests that need a real check skip while it is here.
#include "kor/editor.h"

i32 actepi(i32, MethodParserContext* pc, RSKCON* environment, rsk_varstring*) {
    if (environment) pc->rskcon = environment;
    return 0;
}

i32 actept(MethodParserContext*) { return 0; }
