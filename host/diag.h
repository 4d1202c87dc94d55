// Contract checks for a host in development.
//
// With TARVO_DIAG=1 in the environment, the plug-in writes one line on standard error for
// each call it refuses and each contract violation of the host that it detects, saying what
// and where:
//
//   tarvo: diag: TARVO refused: the host table's abi_version is 4, this plug-in needs 5
//   tarvo: diag: TARVO refused: record MSP (tarvo_buffers.msp) is 199 bytes, its layout needs 200
//
// The variable is read once, at the first check. Without it the plug-in stays silent and
// each check costs one branch on a value already loaded.
#pragma once

namespace tarvo::host {

// True when TARVO_DIAG is "1".
bool diag_enabled();

// Writes "tarvo: diag: " and the formatted text as one line on standard error. Call it only
// when diag_enabled().
[[gnu::format(printf, 1, 2)]] void diag(const char* format, ...);

}  // namespace tarvo::host
