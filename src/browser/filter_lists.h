#pragma once

#include <string>
#include <vector>

#include "support/error.h"

namespace vorn {

// Reads each filter-list file whole, in the order given, as UTF-8 text. The
// first file that cannot be read ends the reading: "could not read filter
// list <path as written>", with the reason beneath; no later file is read.
Result<std::vector<std::string>> read_filter_lists(const std::vector<std::string>& paths);

}  // namespace vorn
