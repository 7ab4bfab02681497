#pragma once

#include <deque>
#include <string>

namespace vorn {

// The recent screenshot captures kept for comparison. The screenshot code
// fills it; the session only builds it empty.
struct FrameStore {
  std::deque<std::string> captures;  // base64 PNG
};

}  // namespace vorn
