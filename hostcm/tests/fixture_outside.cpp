// A module that takes memory from the C library instead of the host.
#include <stdlib.h>

#include "kor/frame.h"

KOR_MODULE(FIXTURE_REC, fixture_entry)

void* volatile kept;

extern "C" u32 fixture_entry(u32 flag, void**) {
    kept = malloc(flag);
    return 0;
}
