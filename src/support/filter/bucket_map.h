#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace vorn::filter {

// A read-only multimap from 32-bit keys (token or host hashes) to rule numbers,
// laid out flat: one open-addressing table of key ranges over one array of
// numbers. Built once; a lookup touches one or two cache lines.
class BucketMap {
 public:
  BucketMap() = default;
  // `entries` are (key, rule number) pairs in any order; consumed.
  explicit BucketMap(std::vector<std::pair<uint32_t, uint32_t>> entries);

  std::span<const uint32_t> find(uint32_t key) const {
    if (slots_.empty()) return {};
    for (size_t i = mix(key) & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.begin == s.end) return {};
      if (s.key == key) return {ids_.data() + s.begin, s.end - s.begin};
    }
  }

  bool empty() const { return ids_.empty(); }
  size_t bucket_count() const { return buckets_; }
  size_t largest_bucket() const { return largest_; }
  size_t memory_bytes() const { return slots_.capacity() * sizeof(Slot) + ids_.capacity() * sizeof(uint32_t); }

 private:
  struct Slot {
    uint32_t key = 0;
    uint32_t begin = 0;
    uint32_t end = 0;  // begin == end marks an empty slot
  };
  static uint32_t mix(uint32_t k) {
    k ^= k >> 16;
    k *= 0x45d9f3bu;
    k ^= k >> 16;
    return k;
  }

  std::vector<Slot> slots_;
  std::vector<uint32_t> ids_;
  size_t mask_ = 0;
  size_t buckets_ = 0;
  size_t largest_ = 0;
};

}  // namespace vorn::filter
