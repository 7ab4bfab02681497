#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>

namespace vorn {

// The tokens handed out for recent screenshots ("f" and a number), each with
// the key of its image. The screenshot code fills it; the session only builds
// it empty.
struct FrameRegistry {
  std::deque<std::pair<std::string, std::string>> tokens;  // token, image key
  std::uint64_t counter = 0;
};

}  // namespace vorn
