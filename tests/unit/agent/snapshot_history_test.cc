/*
 * Tests the snapshot history inspect_page keeps in RefTable. Each inspection stores its listing
 * under an s-id from the counter shared with references, reusing the newest id when the listing is
 * unchanged. A since value, an id or auto, asks for a diff against a stored snapshot, given as
 * text lines or added and removed JSON lists. A baseline that is unknown, evicted, forgotten or
 * taken with other options yields the full listing marked reset; the history holds eight entries.
 */
#include "agent/snapshot_history.h"

#include <gtest/gtest.h>

#include "agent/inspect.h"
#include "unit/agent/ax_reply.h"

namespace vorn {
namespace {

using test::ax;
using test::ax_reply;
using test::buttons_page;
using test::with_flags;

// All calls in one test share this table, so counters and history carry over between calls.
class SnapshotHistoryTest : public ::testing::Test {
 protected:
  // Inspects `reply` and answers the compact JSON line of the result.
  std::string inspect(const Json& reply, std::optional<std::string> since = std::nullopt,
                      Format format = Format::kText, std::string query = "",
                      std::optional<std::uint64_t> limit = std::nullopt) {
    InspectOptions options;
    options.since = std::move(since);
    options.format = format;
    options.query = std::move(query);
    options.limit = limit;
    return to_json_line(inspect_page(table_, reply, options));
  }

  RefTable table_;
};

TEST_F(SnapshotHistoryTest, UnchangedPageReusesTheSnapshot) {
  // Format is not part of comparability: the JSON request against s2 also answers only "changed":
  // false, and nothing new is minted.
  EXPECT_EQ(inspect(buttons_page(1)), R"({"snapshot":"s2","text":"page \"Page\"\n[e1] button \"b1\""})");
  EXPECT_EQ(inspect(buttons_page(1), "s2"), R"({"changed":false,"snapshot":"s2"})");
  EXPECT_EQ(inspect(buttons_page(1), "auto"), R"({"changed":false,"snapshot":"s2"})");
  EXPECT_EQ(inspect(buttons_page(1), "s2", Format::kJson), R"({"changed":false,"snapshot":"s2"})");
  EXPECT_EQ(table_.snapshots.entries.size(), 1u);
  EXPECT_EQ(table_.counter, 2u);
}

TEST_F(SnapshotHistoryTest, ChangesInTextAndJson) {
  Json before = ax_reply({ax("RootWebArea", "Shop", 1), ax("button", "Buy", 10),
                          ax("StaticText", "3 left"), ax("link", "Help", 11)});
  Json after = ax_reply({ax("RootWebArea", "Shop", 1), ax("button", "Buy", 10),
                         ax("StaticText", "2 left"), ax("link", "Help", 11), ax("link", "Cart", 12)});
  ASSERT_EQ(inspect(before), R"({"snapshot":"s3","text":"page \"Shop\"\n[e1] button \"Buy\"\ntext \"3 left\"\n[e2] link \"Help\""})");
  // The text node's new name shows as one removed and one added line; the new link gets e4 before
  // the snapshot takes s5.
  EXPECT_EQ(inspect(after, "s3"),
            R"({"changed":true,"snapshot":"s5","text":"- text \"3 left\"\n+ text \"2 left\"\n+ [e4] link \"Cart\""})");
  // Nodes without a ref are listed without one; the unchanged result reuses e4 and s5.
  EXPECT_EQ(inspect(after, "s3", Format::kJson),
            R"({"added":[{"focused":false,"name":"2 left","role":"StaticText"},)"
            R"({"focused":false,"name":"Cart","ref":"e4","role":"link"}],"changed":true,)"
            R"("removed":[{"focused":false,"name":"3 left","role":"StaticText"}],"snapshot":"s5"})");
}

TEST_F(SnapshotHistoryTest, AutoPicksTheNewestComparableSnapshot) {
  // No comparable snapshot: the full listing, without "reset".
  EXPECT_EQ(inspect(buttons_page(2), "auto"),
            R"({"snapshot":"s3","text":"page \"Page\"\n[e1] button \"b1\"\n[e2] button \"b2\""})");
  // No earlier snapshot was taken under this query, so auto gives the filtered listing, stored as
  // s4.
  EXPECT_EQ(inspect(buttons_page(2), "auto", Format::kText, "b2"),
            R"({"snapshot":"s4","text":"[e2] button \"b2\""})");
  // Button b3 does not match b2, so against s4 nothing changed although the page grew.
  EXPECT_EQ(inspect(buttons_page(3), "auto", Format::kText, "b2"), R"({"changed":false,"snapshot":"s4"})");
  // The query snapshot is newer but not comparable: s3 is the baseline.
  EXPECT_EQ(inspect(buttons_page(3), "auto"),
            R"({"changed":true,"snapshot":"s6","text":"+ [e5] button \"b3\""})");
  EXPECT_EQ(inspect(buttons_page(3), "auto"), R"({"changed":false,"snapshot":"s6"})");
}

TEST_F(SnapshotHistoryTest, ResetWhenTheBaselineIsNotComparableOrGone) {
  ASSERT_EQ(inspect(buttons_page(1), std::nullopt, Format::kText, "", 10),
            R"({"snapshot":"s2","text":"page \"Page\"\n[e1] button \"b1\""})");
  const char* listing = R"("snapshot":"s3","text":"page \"Page\"\n[e1] button \"b1\""})";
  // s2 exists but was taken with another limit.
  EXPECT_EQ(inspect(buttons_page(1), "s2"), std::string(R"({"reset":true,)") + listing);
  // s1 was a reference number, not a snapshot. Every failed baseline gives the same listing, which
  // keeps reusing s3.
  for (const char* since : {"s1", "s99", "", "S3", "s3 "}) {
    SCOPED_TRACE(since);
    EXPECT_EQ(inspect(buttons_page(1), since), std::string(R"({"reset":true,)") + listing);
  }
  // A JSON reset carries the whole listing as items; the root appears without a ref.
  InspectOptions json;
  json.since = "s1";
  json.format = Format::kJson;
  EXPECT_EQ(to_json_line(inspect_page(table_, buttons_page(1), json)),
            R"({"items":[{"focused":false,"name":"Page","role":"RootWebArea"},)"
            R"({"focused":false,"name":"b1","ref":"e1","role":"button"}],"reset":true,"snapshot":"s3"})");

  // A replaced document empties the history.
  table_.forget_document();
  // The forgotten s3 resets, and the button is minted again as e4 before the snapshot takes s5.
  EXPECT_EQ(inspect(buttons_page(1), "s3"),
            R"({"reset":true,"snapshot":"s5","text":"page \"Page\"\n[e4] button \"b1\""})");
}

TEST_F(SnapshotHistoryTest, KeepsTheEightNewest) {
  // Nine titles store s2 to s10, with button e1 reused each time, so s2 is evicted.
  for (int n = 1; n <= 9; ++n) inspect(buttons_page(1, "Page " + std::to_string(n)));
  ASSERT_EQ(table_.snapshots.entries.size(), 8u);
  EXPECT_EQ(table_.snapshots.entries.front().id, "s3");
  EXPECT_EQ(table_.snapshots.entries.back().id, "s10");
  EXPECT_EQ(inspect(buttons_page(1, "Page 9"), "s2"),
            R"({"reset":true,"snapshot":"s10","text":"page \"Page 9\"\n[e1] button \"b1\""})");
  EXPECT_EQ(inspect(buttons_page(1, "Page 9"), "s3"),
            R"({"changed":true,"snapshot":"s10","text":"- page \"Page 2\"\n+ page \"Page 9\""})");
}

TEST_F(SnapshotHistoryTest, SwappedNodesAreReorderedOnly) {
  Json ab = ax_reply({ax("button", "A", 1), ax("button", "B", 2)});
  Json ba = ax_reply({ax("button", "B", 2), ax("button", "A", 1)});
  ASSERT_EQ(inspect(ab), R"({"snapshot":"s3","text":"[e1] button \"A\"\n[e2] button \"B\""})");
  // The same nodes in another order give reordered with no added or removed lines.
  EXPECT_EQ(inspect(ba, "s3"), R"({"changed":true,"reordered":true,"snapshot":"s4","text":""})");
  EXPECT_EQ(inspect(ba, "s3", Format::kJson),
            R"({"added":[],"changed":true,"removed":[],"reordered":true,"snapshot":"s4"})");
  // Common nodes in the same order around an insertion are not reordered.
  Json acb = ax_reply({ax("button", "B", 2), ax("link", "C", 3), ax("button", "A", 1)});
  // Against s4 (B then A) the link is only an insertion, so reordered is absent.
  EXPECT_EQ(inspect(acb, "s4"), R"({"changed":true,"snapshot":"s6","text":"+ [e5] link \"C\""})");
}

TEST_F(SnapshotHistoryTest, StateChangeIsOneRemovedAndOneAddedNode) {
  ASSERT_EQ(inspect(ax_reply({ax("button", "Save", 4)})), R"({"snapshot":"s2","text":"[e1] button \"Save\""})");
  // Gaining focus changes the node's line, so the diff removes the old line and adds the new one
  // under the same ref.
  EXPECT_EQ(inspect(ax_reply({with_flags(ax("button", "Save", 4), {"focused"})}), "s2"),
            R"x({"changed":true,"snapshot":"s3","text":"- [e1] button \"Save\"\n+ [e1] button \"Save\" (focused)"})x");
}

TEST_F(SnapshotHistoryTest, OnlyTruncationChanged) {
  ASSERT_EQ(inspect(buttons_page(1), std::nullopt, Format::kText, "", 2),
            R"({"snapshot":"s2","text":"page \"Page\"\n[e1] button \"b1\""})");
  // Both listings stop at two lines; only the truncated flag differs.
  EXPECT_EQ(inspect(buttons_page(2), "s2", Format::kText, "", 2),
            R"({"changed":true,"snapshot":"s3","text":"","truncated":true})");
}

// store_snapshot compares only with the newest entry. Truncation or a missing ref counts as a
// difference, and a repeat of an older entry is stored anew.
TEST(StoreSnapshot, ReusesOnlyAnEqualNewestSnapshot) {
  SnapshotHistory history;
  std::uint64_t counter = 0;
  InspectSnapshot snapshot;
  snapshot.nodes = {AxNode{"button", "A", "e1", false, false}};
  snapshot.limit = 60;
  EXPECT_EQ(store_snapshot(history, counter, snapshot), "s1");
  EXPECT_EQ(store_snapshot(history, counter, snapshot), "s1");
  InspectSnapshot other = snapshot;
  other.truncated = true;
  EXPECT_EQ(store_snapshot(history, counter, other), "s2");
  // Equal to an older snapshot but not to the newest: stored anew.
  EXPECT_EQ(store_snapshot(history, counter, snapshot), "s3");
  other = snapshot;
  other.nodes[0].ref.reset();
  EXPECT_EQ(store_snapshot(history, counter, other), "s4");
  EXPECT_EQ(history.entries.size(), 4u);
}

}  // namespace
}  // namespace vorn
