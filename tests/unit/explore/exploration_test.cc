/*
 * Checks the caps that exploration logging puts on an Exploration: events keep only the newest
 * sixty, findings only the first twenty, and long text fields are cut to a fixed number of
 * characters. Each test starts from a fresh Exploration and reads its events or findings vectors
 * directly after logging.
 */
#include "explore/exploration.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

// Builds n copies of piece end to end; with a multi-byte piece such as é the result has n
// characters but more bytes.
std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(ExplorationEvents, KeepsTheSixtyNewest) {
  Exploration exploration;
  for (int i = 1; i <= 61; ++i)
    log_exploration_event(exploration, "POST", "https://site.test/" + std::to_string(i), 200 + i,
                          "https://site.test/", 1000);
  // Sixty-one events were logged, so the oldest one, /1, is dropped and the rest keep their order.
  ASSERT_EQ(exploration.events.size(), 60u);
  EXPECT_EQ(exploration.events.front().url, "https://site.test/2");
  EXPECT_EQ(exploration.events.back().url, "https://site.test/61");
  EXPECT_EQ(exploration.events.back().status, 261);
  EXPECT_EQ(exploration.events.back().at_ms, 1000u);
}

TEST(ExplorationEvents, UrlsCutTo2000Characters) {
  Exploration exploration;
  std::string method = repeat("M", 3000);
  log_exploration_event(exploration, method, repeat("\u00e9", 2500), 201, repeat("d", 2001));
  const ExploreEvent& e = exploration.events[0];
  EXPECT_EQ(e.method, method);
  // 2500 é characters come back as exactly 2000 é, so the cut counts whole characters, not bytes;
  // the method is never cut.
  EXPECT_EQ(e.url, repeat("\u00e9", 2000));
  EXPECT_EQ(e.document_url, repeat("d", 2000));
  EXPECT_GT(e.at_ms, 1'600'000'000'000u);
}

TEST(ExplorationFindings, KeepsTheFirstTwentyAndCuts) {
  Exploration exploration;
  add_exploration_finding(exploration, "PUT", repeat("\U0001F600", 500), repeat("\u00e9", 200));
  EXPECT_EQ(exploration.findings[0].method, "PUT");
  EXPECT_EQ(exploration.findings[0].url, repeat("\U0001F600", 300));
  EXPECT_EQ(exploration.findings[0].error, repeat("\u00e9", 120));

  for (int i = 2; i <= 21; ++i)
    add_exploration_finding(exploration, "", "https://site.test/" + std::to_string(i), "failed");
  // Twenty-one findings were added, so /21 is the one left out while the first, PUT, stays.
  ASSERT_EQ(exploration.findings.size(), 20u);
  EXPECT_EQ(exploration.findings.front().method, "PUT");
  EXPECT_EQ(exploration.findings.back().url, "https://site.test/20");
}

}  // namespace
}  // namespace vorn
