/*
 * Tests RefTable, which issues element references (e1, e2, …) and snapshot ids (s4, …) from one
 * counter. References are minted per backend node id, and lookup maps a name back to its id by
 * exact match. forget_document drops every name while the counter keeps rising; forget_snapshots
 * clears only the history. Once the table holds more than 600 entries, pruning keeps entries
 * numbered above counter minus 450 plus those shown in the current listing.
 */
#include "agent/ref_table.h"

#include <gtest/gtest.h>

#include "agent/inspect.h"
#include "unit/agent/ax_reply.h"

namespace vorn {
namespace {

using test::ax;
using test::ax_reply;

// Every failed lookup gives this message, whether the name is malformed, never minted or
// forgotten.
constexpr const char* kStale = "unknown or stale ref; inspect the current page and retry";

TEST(RefTable, ReferencesAndSnapshotIdsShareOneCounter) {
  RefTable table;
  Json reply = ax_reply({ax("RootWebArea", "Shop", 1), ax("button", "Buy", 11),
                         ax("link", "Home", 12), ax("textbox", "Search", 13)});
  // The root gets no reference, so the three controls take 1 to 3, the snapshot takes 4, and the
  // next node minted gets 5.
  Json first = inspect_page(table, reply, {});
  EXPECT_EQ(first["text"], "page \"Shop\"\n[e1] button \"Buy\"\n[e2] link \"Home\"\n[e3] textbox \"Search\"");
  EXPECT_EQ(first["snapshot"], "s4");
  EXPECT_EQ(ref_for_backend_node(table, 99), "e5");

  // The same page again: every element keeps its reference, and the snapshot
  // is the stored one.
  Json second = inspect_page(table, reply, {});
  // Reusing the stored snapshot mints nothing, so the counter stays at 5.
  EXPECT_EQ(second, first);
  EXPECT_EQ(table.snapshots.entries.size(), 1u);
  EXPECT_EQ(table.counter, 5u);
}

TEST(RefTable, MintingIsByNodeId) {
  RefTable table;
  EXPECT_EQ(ref_for_backend_node(table, 7), "e1");
  EXPECT_EQ(ref_for_backend_node(table, 8), "e2");
  EXPECT_EQ(ref_for_backend_node(table, 7), "e1");
  EXPECT_EQ(table.counter, 2u);
  EXPECT_EQ(*lookup_ref(table, "e2"), 8u);
}

TEST(RefTable, ResetForgetsNamesButNotTheCounter) {
  RefTable table;
  for (std::uint64_t id = 1; id <= 40; ++id) ref_for_backend_node(table, id);
  ASSERT_EQ(*lookup_ref(table, "e40"), 40u);
  // After the reset, the same node id draws a fresh number from the still-rising counter, so the
  // old name is not reused.
  table.forget_document();
  auto stale = lookup_ref(table, "e40");
  ASSERT_FALSE(stale.ok());
  EXPECT_EQ(stale.error().message(), kStale);
  EXPECT_EQ(ref_for_backend_node(table, 40), "e41");
}

TEST(RefTable, LookupComparesBytes) {
  RefTable table;
  ref_for_backend_node(table, 5);
  EXPECT_EQ(*lookup_ref(table, "e1"), 5u);
  // Case, leading zeros, whitespace, empty and bare prefix all fail, and failed lookups add no
  // entry.
  for (const char* name : {"E1", "e01", " e1", "e1 ", "", "e", "e2"}) {
    SCOPED_TRACE(name);
    auto found = lookup_ref(table, name);
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error().message(), kStale);
  }
  EXPECT_EQ(table.refs.size(), 1u);
}

TEST(RefTable, SameDocumentNavigationKeepsReferences) {
  RefTable table;
  inspect_page(table, test::buttons_page(2), {});
  table.forget_snapshots();
  EXPECT_TRUE(table.snapshots.empty());
  EXPECT_EQ(*lookup_ref(table, "e2"), 1002u);
}

TEST(PruneRefTable, KeepsRecentAndShownReferences) {
  struct Case {
    const char* name;
    bool shown;
    bool stays;
  };
  const Case cases[] = {
      {"e250", false, false}, {"e251", false, true},  {"e10", true, true},
      {"e11", false, false},  {"e+300", false, true}, {"e+", false, false},
      {"e", false, false},    {"e12a", false, false}, {"e99999999999999999999", false, false},
      {"e-300", false, false}, {"e12b", true, true},
  };
  std::unordered_map<std::uint64_t, std::string> refs;
  std::vector<AxNode> shown;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    refs[i] = cases[i].name;
    if (cases[i].shown) shown.push_back(AxNode{"button", "x", cases[i].name, false, false});
  }
  // The threshold is passed directly: e250 sits at it and goes, e251 stays. Lower numbers and
  // names that do not read as a number, overflowing ones included, stay only when shown.
  prune_ref_table(refs, 250, shown);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(refs.contains(i), cases[i].stays);
  }
}

TEST(PruneRefTable, StartsAfter600Entries) {
  RefTable table;
  // e1 … e600, then the counter moves on to 700 through snapshot ids.
  for (std::uint64_t id = 1; id <= 600; ++id) ref_for_backend_node(table, id);
  table.counter = 700;
  // Exactly 600 entries is not yet full, so nothing goes even with counter 700.
  prune_if_full(table, {});
  EXPECT_EQ(table.refs.size(), 600u);

  table.refs[601] = "e601";  // 601 entries: threshold 700 - 450 = 250
  std::vector<AxNode> shown = {AxNode{"link", "old", "e10", false, false}};
  prune_if_full(table, shown);
  EXPECT_FALSE(lookup_ref(table, "e250").ok());
  EXPECT_EQ(*lookup_ref(table, "e251"), 251u);
  EXPECT_EQ(*lookup_ref(table, "e10"), 10u);
  EXPECT_EQ(table.refs.size(), 351u + 1u);  // e251 … e601 and e10

  // A counter below 450 prunes nothing by number.
  RefTable young;
  for (std::uint64_t id = 1; id <= 601; ++id) young.refs[id] = "e" + std::to_string(id);
  young.counter = 300;
  prune_if_full(young, {});
  EXPECT_EQ(young.refs.size(), 601u);
}

TEST(PruneRefTable, InspectionPrunesWithTheNodesItLists) {
  RefTable table;
  ASSERT_EQ(ref_for_backend_node(table, 1001), "e1");  // will be listed again
  for (std::uint64_t id = 1; id <= 1000; ++id) ref_for_backend_node(table, id);
  // Pruning runs while the counter is 1001, so the threshold is 551. Nodes 1 to 550 lose e2 to
  // e551, while e1 survives because this listing shows it. The snapshot then takes 1002.
  Json result = inspect_page(table, test::buttons_page(1), {});
  EXPECT_EQ(result["text"], "page \"Page\"\n[e1] button \"b1\"");
  EXPECT_EQ(*lookup_ref(table, "e1"), 1001u);
  EXPECT_FALSE(lookup_ref(table, "e551").ok());
  EXPECT_EQ(*lookup_ref(table, "e552"), 551u);
  EXPECT_EQ(table.refs.size(), 451u);  // e552 … e1001 and e1
  EXPECT_EQ(result["snapshot"], "s1002");
}

}  // namespace
}  // namespace vorn
