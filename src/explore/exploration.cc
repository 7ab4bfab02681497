#include "explore/exploration.h"

#include <utility>

#include "support/wall_clock.h"

namespace vorn {
namespace {

// The first `n` Unicode scalar values of UTF-8 text.
std::string first_chars(std::string_view text, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen == n) return std::string(text.substr(0, i));
    ++seen;
  }
  return std::string(text);
}

}  // namespace

void log_exploration_event(Exploration& exploration, std::string method, std::string_view url,
                           std::int64_t status, std::string_view document_url,
                           std::uint64_t at_ms) {
  if (exploration.events.size() >= kMaxExploreEvents) exploration.events.pop_front();
  exploration.events.push_back(ExploreEvent{
      .method = std::move(method),
      .url = first_chars(url, kMaxExploreUrlChars),
      .document_url = first_chars(document_url, kMaxExploreUrlChars),
      .at_ms = at_ms,
      .status = status,
  });
}

void log_exploration_event(Exploration& exploration, std::string method, std::string_view url,
                           std::int64_t status, std::string_view document_url) {
  log_exploration_event(exploration, std::move(method), url, status, document_url,
                        unix_millis_now());
}

void add_exploration_finding(Exploration& exploration, std::string method, std::string_view url,
                             std::string_view error) {
  if (exploration.findings.size() >= kMaxExploreFindings) return;
  exploration.findings.push_back(ExploreFinding{
      .method = std::move(method),
      .url = first_chars(url, kMaxFindingUrlChars),
      .error = first_chars(error, kMaxFindingErrorChars),
  });
}

}  // namespace vorn
