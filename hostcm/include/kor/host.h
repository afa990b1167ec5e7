// Calls into the host.
//
// Host routine S of vector V is reached through the module's own stub
// _name_V_S (stubs.S), which clears byte V of the vector-mark array and jumps
// to word S of the vector's routine table, leaving arguments and result as
// they are.  `host::name` names the stub of each catalogued routine.
#pragma once

#include <stdarg.h>

#include "kor/abi.h"

#define HOST_ROUTINE(v, s, name, origin, result, params) \
    extern "C" KOR_LOCAL result _##name##_##v##_##s params;
#define HOST_TABLE(v, header)
#include "kor/host_routines.def"
#undef HOST_ROUTINE
#undef HOST_TABLE

namespace host {
#define HOST_ROUTINE(v, s, name, origin, result, params) \
    inline constexpr auto& name = _##name##_##v##_##s;
#define HOST_TABLE(v, header)
#include "kor/host_routines.def"
#undef HOST_ROUTINE
#undef HOST_TABLE
}  // namespace host
