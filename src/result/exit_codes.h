#pragma once

// The command line's exit codes; a clip's verdict gives the first four.
namespace cliexit {
constexpr int ok = 0;
constexpr int fixable = 1;    // only problems that can be fixed
constexpr int fatal = 2;      // a problem that cannot be fixed
constexpr int failed = 3;     // could not be analysed, or a refusal
constexpr int unverified = 4; // delivered, but the delivery failed its check
constexpr int noReport = 5;   // analysed, but its report could not be written
constexpr int unwritable = 6; // make: the output could not be written, nothing was made
constexpr int usage = 64;
} // namespace cliexit
