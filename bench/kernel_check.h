// Holds the minimal kernel equal to the plug-in: random loans, each charged both ways, the
// plug-in through the in-process host stand-in. The benchmarks run it before they measure
// anything, so a ratio is never reported against a kernel that computes something else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvo::bench {

// True when the kernel and the plug-in post the same amounts on `loans` random loans drawn
// from `seed`; otherwise false, with the first loan that differs described in *why.
bool kernel_matches_plugin(std::size_t loans, std::uint64_t seed, std::string* why);

}  // namespace tarvo::bench
