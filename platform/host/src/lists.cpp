// Host lists (vector 232).
#include "korsim/host.h"

namespace korsim {

void bind_list_routines(Host& h) {}

}  // namespace korsim
