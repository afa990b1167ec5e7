// What the two round-trip targets share: how a fault is told, and the run
// of one input on a fresh host whose ledger must be clean afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kor/frame.h"
#include "korsim/host.h"

namespace roundtrip {

// The target's name in its fault lines.
extern const char* const kTarget;

// Prints what went wrong with the documents involved and aborts, so the
// fuzzer keeps the input.
[[noreturn]] inline void fault(const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s round trip: %s\n%s\n", kTarget, what, detail.c_str());
    std::fflush(stderr);
    std::abort();
}

// One input through trip on a fresh host with the module entered; the
// host must hold nothing afterwards.
template <class Trip>
int run(const uint8_t* data, size_t size, Trip trip) {
    if (size > 0x7FFFFFFF) return 0;
    korsim::Host h;
    mcn_main(h.gcb(), nullptr);
    trip(h, std::string((const char*)data, size));
    auto problems = h.problems();
    if (!problems.empty()) {
        std::string s;
        for (auto& p : problems) s += p + "\n";
        fault("the host is not clean after the round trip", s);
    }
    return 0;
}

}  // namespace roundtrip
