// The module entry of kormxops: registers MatrixFunctionTable (matedi,
// matedt, mateddc) with the host.
#include "kor/frame.h"
#include "kor/mxops.h"
#include "kor/routines_entry.h"

KOR_MODULE(KORMXOPS, kormxops)

namespace {
void* const MatrixFunctionTable[3] = {(void*)&matedi, (void*)&matedt, (void*)&mateddc};
}  // namespace

extern "C" u32 kormxops(u32 flag, void** io) {
    return kor_routine_entry(flag, io, MatrixFunctionTable, 3, nullptr);
}
