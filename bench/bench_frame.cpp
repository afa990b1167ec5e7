// A bench carries the frame but is no deliverable: an empty module-record
// list satisfies the image record.  Weak, so a bench may define its own.
#include "kor/frame.h"

extern "C" __attribute__((weak)) const ModuleRecord* const mcn_pcns[2] = {nullptr, nullptr};
