#pragma once

#include <chrono>
#include <cstdint>

namespace vorn {

// Whole milliseconds since the Unix epoch, rounded down; 0 for a clock that
// reads earlier than the epoch.
inline std::uint64_t unix_millis(std::chrono::system_clock::time_point t) {
  auto since = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch());
  return since.count() < 0 ? 0 : static_cast<std::uint64_t>(since.count());
}

inline std::uint64_t unix_millis_now() { return unix_millis(std::chrono::system_clock::now()); }

}  // namespace vorn
