#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// A mutating request that the page's scripts completed during an exploration.
struct ExploreEvent {
  std::string method;
  std::string url;           // at most kMaxExploreUrlChars characters
  std::string document_url;  // at most kMaxExploreUrlChars characters
  std::uint64_t at_ms = 0;   // wall clock, ms since the Unix epoch
  std::int64_t status = 0;
};

// A request that failed during an exploration.
struct ExploreFinding {
  std::string method;  // empty when the request had left the network log
  std::string url;     // at most kMaxFindingUrlChars characters
  std::string error;   // at most kMaxFindingErrorChars characters
};

inline constexpr std::size_t kMaxExploreEvents = 60;
inline constexpr std::size_t kMaxExploreFindings = 20;
inline constexpr std::size_t kMaxExploreUrlChars = 2000;
inline constexpr std::size_t kMaxFindingUrlChars = 300;
inline constexpr std::size_t kMaxFindingErrorChars = 120;

// The running exploration: so far only the records its network hooks keep.
struct Exploration {
  std::deque<ExploreEvent> events;       // oldest first
  std::vector<ExploreFinding> findings;  // in arrival order
};

// Appends an event, dropping the oldest when kMaxExploreEvents are kept.
// `at_ms` is the wall-clock time of the call.
void log_exploration_event(Exploration& exploration, std::string method, std::string_view url,
                           std::int64_t status, std::string_view document_url,
                           std::uint64_t at_ms);
void log_exploration_event(Exploration& exploration, std::string method, std::string_view url,
                           std::int64_t status, std::string_view document_url);

// Appends a finding unless kMaxExploreFindings are kept already: the first
// failures are the ones worth reporting, so later ones are dropped.
void add_exploration_finding(Exploration& exploration, std::string method, std::string_view url,
                             std::string_view error);

}  // namespace vorn
