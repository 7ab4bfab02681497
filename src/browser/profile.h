#pragma once

#include <filesystem>

#include "support/error.h"

namespace vorn {

// Readies a persistent profile directory named by the user: creates it with
// any missing parents, refuses it while its "SingletonLock" names a live
// process, writes the ".vorn-profile" marker when missing (an existing one is
// not rewritten) and removes a stale "DevToolsActivePort" so that only the new
// browser's file is read. A failure leaves what was already done in place.
Status prepare_persistent_profile(const std::filesystem::path& dir);

// Creates a fresh "vorn-XXXXXX" directory in the system's temporary directory.
// The error is the system's, with no message of its own.
Result<std::filesystem::path> create_throwaway_profile();

}  // namespace vorn
