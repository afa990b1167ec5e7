// Placeholders until the engine's storage of methods and the syntax check
// are built: a method in the engine cannot be read (-999) or stored (-1),
// and the check leaves the text as it is, unchecked.
#include "kor/editor.h"

i32 actein(FrameContext*, MethodParserContext*, char, const MethodName*, VLIST*) { return METHOD_NO_MEMORY; }

i32 acteout(FrameContext*, MethodParserContext*, VLIST*) { return -1; }

i32 syntax(const i32*, FrameContext*, void*, void*, MethodEditState*, MethodParserContext*, i32) { return 0; }
