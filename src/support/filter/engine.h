#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "support/filter/bucket_map.h"
#include "support/filter/request.h"

namespace re2 {
class RE2;
}

namespace vorn::filter {

// A set of network rules from filter lists, indexed for checking requests.
// Built once; checks are read-only, do no I/O and never fail.
//
// A check answers true when a blocking rule matches the request and either
// that rule is important or no exception rule matches it (an exception naming
// the "document" type also matches every request of a page it matches).
class FilterEngine {
 public:
  // Blocks nothing.
  FilterEngine();
  ~FilterEngine();
  FilterEngine(FilterEngine&&) noexcept;
  FilterEngine& operator=(FilterEngine&&) noexcept;

  // All lists act as one. Lines that are not network rules this engine can
  // honour exactly are skipped. Without `indexed`, every rule is tried on
  // every request: slow, but a reference to check the index against.
  static FilterEngine from_lists(std::span<const std::string> lists, bool indexed = true);

  bool should_block(const Request& request) const noexcept;

  struct Stats {
    size_t lines = 0;           // every line read
    size_t rules = 0;           // network rules kept
    size_t exceptions = 0;      // of which "@@" rules
    size_t important = 0;       // of which important blocking rules
    size_t regexes = 0;         // of which regular expressions
    size_t host_rules = 0;      // of which found by host ("||host^")
    size_t unindexed = 0;       // of which tried on every request: no usable token
    size_t largest_bucket = 0;  // most rules under one token or host
    size_t index_bytes = 0;     // held by the indexes, rules and texts (not the regexes)
  };
  const Stats& stats() const { return stats_; }

 private:
  friend class EngineBuilder;
  enum RuleFlag : uint8_t {
    kAnchorStart = 1 << 0,
    kAnchorHost = 1 << 1,
    kAnchorEnd = 1 << 2,
    kMatchCase = 1 << 3,
    kRegex = 1 << 4,
    kPositiveDomain = 1 << 5,  // some "domain=" entry is not negated
    // Filed under a token at `token_offset` of a pattern without "*": it can
    // only match where that token sits in the URL.
    kAtToken = 1 << 6,
  };
  struct Rule {
    uint32_t pattern_offset = 0;  // in text_; for a regex, the index in regexes_
    uint32_t pattern_size = 0;
    uint32_t domains_offset = 0;  // in domains_, sorted by hash
    uint16_t domains_size = 0;
    uint16_t token_offset = 0;
    TypeMask types = 0;
    uint16_t methods = 0;
    uint16_t excluded_methods = 0;
    uint8_t parties = 0;
    uint8_t flags = 0;
  };
  struct DomainEntry {
    uint32_t hash = 0;
    uint32_t offset = 0;  // name in text_
    uint16_t size = 0;
    bool negated = false;
  };
  struct Category {
    BucketMap tokens;                 // by the rule's rarest whole token
    BucketMap hosts;                  // "||host^" rules, by host
    std::vector<uint32_t> unindexed;  // rules without a usable token
  };
  class Check;

  std::vector<Rule> rules_;
  std::vector<DomainEntry> domains_;
  std::string text_;  // patterns and domain names
  std::vector<std::unique_ptr<re2::RE2>> regexes_;
  Category important_;   // important blocking rules
  Category block_;       // other blocking rules
  Category allow_;       // exception rules, matched against the request
  Category page_allow_;  // exception rules with "document", matched against the page
  Stats stats_;
};

}  // namespace vorn::filter
