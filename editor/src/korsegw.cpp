// The module entry of korsegw: registers MethodEditorRoutineTable (actedit,
// actedvr) with the host.
#include "kor/editor.h"
#include "kor/frame.h"
#include "kor/routines_entry.h"

KOR_MODULE(KORSEGW, korsegw)

namespace {
void* const MethodEditorRoutineTable[2] = {(void*)&actedit, (void*)&actedvr};
}  // namespace

extern "C" u32 korsegw(u32 flag, void** io) {
    return kor_routine_entry(flag, io, MethodEditorRoutineTable, 2, nullptr);
}
