/*
 * Reads every filter list into memory in the given order and stops at the first failure, naming
 * its path. An empty path list yields an empty vector.
 */
#include "browser/filter_lists.h"

#include "browser/text.h"

namespace vorn {

Result<std::vector<std::string>> read_filter_lists(const std::vector<std::string>& paths) {
  std::vector<std::string> texts;
  texts.reserve(paths.size());
  for (const auto& path : paths) {
    auto text = read_text_file(path);
    if (!text) return Error("could not read filter list " + path).caused_by(std::move(text).error());
    texts.push_back(std::move(*text));
  }
  return texts;
}

}  // namespace vorn
