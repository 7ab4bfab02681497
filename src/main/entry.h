#pragma once

namespace vorn {

// Builds the single-threaded runtime, runs the program on it and returns the
// exit status.
int start_runtime(int argc, char** argv);

}  // namespace vorn
