#include "support/filter/bucket_map.h"

#include <algorithm>
#include <bit>

namespace vorn::filter {

BucketMap::BucketMap(std::vector<std::pair<uint32_t, uint32_t>> entries) {
  if (entries.empty()) return;
  std::sort(entries.begin(), entries.end());
  ids_.reserve(entries.size());
  std::vector<Slot> ranges;
  for (size_t i = 0; i < entries.size();) {
    size_t j = i;
    Slot s{entries[i].first, static_cast<uint32_t>(ids_.size()), 0};
    for (; j < entries.size() && entries[j].first == s.key; ++j) {
      // The same rule under the same key twice would only be tried twice.
      if (j == i || entries[j].second != entries[j - 1].second) ids_.push_back(entries[j].second);
    }
    s.end = static_cast<uint32_t>(ids_.size());
    largest_ = std::max<size_t>(largest_, s.end - s.begin);
    ranges.push_back(s);
    i = j;
  }
  buckets_ = ranges.size();
  // At most half full, so probes stay short.
  size_t capacity = std::bit_ceil(ranges.size() * 2);
  mask_ = capacity - 1;
  slots_.assign(capacity, Slot{});
  for (const Slot& r : ranges) {
    size_t i = mix(r.key) & mask_;
    while (slots_[i].begin != slots_[i].end) i = (i + 1) & mask_;
    slots_[i] = r;
  }
}

}  // namespace vorn::filter
