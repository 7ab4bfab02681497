/*
 * Fills an Exploration's two bounded records: events form a sliding window that drops the oldest,
 * and findings keep only the first ones. Every URL and error text is cut by character count before
 * it is stored.
 */
#include "explore/exploration.h"

#include <utility>

#include "support/text.h"
#include "support/wall_clock.h"

namespace vorn {

void log_exploration_event(Exploration& exploration, std::string method, std::string_view url,
                           std::int64_t status, std::string_view document_url,
                           std::uint64_t at_ms) {
  // Popping before the push keeps the deque at most kMaxExploreEvents long, so the 61st event
  // evicts the first.
  if (exploration.events.size() >= kMaxExploreEvents) exploration.events.pop_front();
  exploration.events.push_back(ExploreEvent{
      .method = std::move(method),
      .url = std::string(truncate_chars(url, kMaxExploreUrlChars)),
      .document_url = std::string(truncate_chars(document_url, kMaxExploreUrlChars)),
      .at_ms = at_ms,
      .status = status,
  });
}

void log_exploration_event(Exploration& exploration, std::string method, std::string_view url,
                           std::int64_t status, std::string_view document_url) {
  // Stamps the event with the current wall clock in ms.
  log_exploration_event(exploration, std::move(method), url, status, document_url,
                        unix_millis_now());
}

void add_exploration_finding(Exploration& exploration, std::string method, std::string_view url,
                             std::string_view error) {
  // Unlike events, it is the newest finding that is lost once 20 are held.
  if (exploration.findings.size() >= kMaxExploreFindings) return;
  exploration.findings.push_back(ExploreFinding{
      .method = std::move(method),
      .url = std::string(truncate_chars(url, kMaxFindingUrlChars)),
      .error = std::string(truncate_chars(error, kMaxFindingErrorChars)),
  });
}

}  // namespace vorn
