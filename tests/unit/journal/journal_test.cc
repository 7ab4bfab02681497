/*
 * Checks the journal that records each agent request with its reply. append_journal_entry numbers
 * and classifies each entry, skips bare evidence requests, keeps only the newest entries and clips
 * long strings. new_journal and format_utc_timestamp turn the wall-clock start into text. The
 * JournalTest fixture builds one journal whose steady-clock origin t0 is also the time stamp of
 * every default append. Tests that need other times or durations call append_journal_entry
 * directly.
 */
#include "journal/journal.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

using std::chrono::milliseconds;

// Concatenates n copies of piece; n of zero gives an empty string. Used to build strings just
// under and just over the clipping limit.
std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// Records a test failure tagged with the text when it does not parse, then returns a default Json
// so the test can go on.
Json parse(std::string_view text) {
  auto v = parse_json(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? *v : Json();
}

// A successful reply with an empty result, used as the default response for append.
const Json kOk = Json::parse(R"({"ok":true,"result":{}})");

class JournalTest : public ::testing::Test {
 protected:
  // The steady-clock origin of the fixture's journal. Every default append is stamped with this
  // same instant.
  const std::chrono::steady_clock::time_point t0 =
      std::chrono::steady_clock::time_point() + std::chrono::hours(1);
  Journal journal = new_journal(t0, std::chrono::system_clock::now());

  // Stores request with the given response, a duration of 5 ms and the time t0.
  void append(std::string_view request, const Json& response = kOk) {
    append_journal_entry(journal, parse(request), response, 5, t0);
  }
};

TEST_F(JournalTest, EvidenceRequestsTakeNoNumber) {
  append(R"({"op":"state"})");
  append(R"({"op":"evidence","limit":3})");
  append(R"([{"op":"evidence"}])");
  append(R"({"op":"click","ref":"e1"})");
  // Four appends give three entries. The bare evidence object is dropped and uses no sequence
  // number, while the array that holds an evidence op is kept as entry 2. That makes the click
  // number 3, and journal.sequence equals the last number given out.
  ASSERT_EQ(journal.entries.size(), 3u);
  EXPECT_EQ(journal.entries[0].seq, 1u);
  EXPECT_EQ(journal.entries[1].seq, 2u);
  EXPECT_EQ(journal.entries[1].request, parse(R"([{"op":"evidence"}])"));
  EXPECT_EQ(journal.entries[2].seq, 3u);
  EXPECT_EQ(journal.sequence, 3u);
}

TEST_F(JournalTest, Kinds) {
  struct Case {
    const char* request;
    EntryKind kind;
  };
  // A batch array counts as act when any element has an act op; an empty array is explore. A tabs
  // request is act once it has a select key, even a null one, and an explore request is act once
  // it has an end key. Unknown ops, a non-string op, a missing op key, a bare string, nested
  // arrays and op names in the wrong case all count as explore.
  Case cases[] = {
      {R"([{"op":"read","ref":"e1"},{"op":"click","ref":"e1"}])", EntryKind::act},
      {R"([{"op":"read","ref":"e1"}])", EntryKind::explore},
      {R"([])", EntryKind::explore},
      {R"({"op":"tabs"})", EntryKind::explore},
      {R"({"op":"tabs","select":0})", EntryKind::act},
      {R"({"op":"tabs","select":null})", EntryKind::act},
      {R"({"op":"replay","steps":[]})", EntryKind::explore},
      {R"({"op":"wait","selector":"a"})", EntryKind::explore},
      {R"({"op":"explore","end":{}})", EntryKind::act},
      {R"({"op":"close"})", EntryKind::act},
      {R"({"op":"unknown"})", EntryKind::explore},
      {R"({"op":7})", EntryKind::explore},
      {R"({"kind":"click"})", EntryKind::explore},
      {R"("click")", EntryKind::explore},
      {R"([["click","e1"]])", EntryKind::explore},
      {R"([{"op":"Click"}])", EntryKind::explore},
  };
  for (const char* op : {"type", "fill", "drag", "click", "press", "hover", "scroll", "upload",
                         "assert", "expect", "emulate", "cookies", "storage", "navigate"}) {
    SCOPED_TRACE(op);
    EXPECT_TRUE(is_act_request(Json{{"op", op}}));
  }
  for (const char* op : {"state", "inspect", "screenshot", "eval", "read", "network", "evidence"}) {
    SCOPED_TRACE(op);
    EXPECT_FALSE(is_act_request(Json{{"op", op}}));
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    append(c.request);
    EXPECT_EQ(journal.entries.back().kind, c.kind);
    // is_observation_request must be the exact opposite of the stored kind for every case.
    EXPECT_EQ(is_observation_request(parse(c.request)), c.kind == EntryKind::explore);
  }
}

TEST_F(JournalTest, KeepsTheFiveHundredNewest) {
  for (int i = 0; i < 501; ++i) append(R"({"op":"state"})");
  // Of 501 appends the oldest is dropped. The remaining entries keep their numbers 2 through 501
  // rather than being renumbered.
  ASSERT_EQ(journal.entries.size(), 500u);
  EXPECT_EQ(journal.entries.front().seq, 2u);
  EXPECT_EQ(journal.entries.back().seq, 501u);
}

TEST_F(JournalTest, TimesAndEntryForm) {
  append_journal_entry(journal, parse(R"({"op":"click","ref":"e1"})"),
                       parse(R"({"error":"boom","ok":false})"), 42, t0 + milliseconds(1999));
  const JournalEntry& entry = journal.entries.back();
  // elapsed_ms is the entry time minus the journal origin t0, here 1999; duration_ms is the 42
  // passed in.
  EXPECT_EQ(entry.elapsed_ms, 1999u);
  EXPECT_EQ(entry.duration_ms, 42u);
  // The line keeps the keys in alphabetical order and uses the short names i, ms and t+ for
  // sequence, duration and elapsed time.
  EXPECT_EQ(to_json_line(journal_entry_json(entry)),
            R"({"i":1,"kind":"act","ms":42,"request":{"op":"click","ref":"e1"},)"
            R"("response":{"error":"boom","ok":false},"t+":1999})");
}

TEST(ClipJsonStrings, Cuts) {
  struct Case {
    const char* name;
    std::string text;
    std::string clipped;
  };
  // The limit is 400 characters counted as code points, not bytes. 500 two-byte é characters keep
  // 400 and report +100 cut, and 400 four-byte emoji (1600 bytes) stay whole. A clipped string
  // ends with an ellipsis and a count of the characters removed.
  Case cases[] = {
      {"400 kept", repeat("a", 400), repeat("a", 400)},
      {"401 clipped", repeat("a", 401), repeat("a", 400) + "\u2026<+1 chars>"},
      {"multi-byte", repeat("\u00e9", 500), repeat("\u00e9", 400) + "\u2026<+100 chars>"},
      {"400 multi-byte kept", repeat("\U0001F600", 400), repeat("\U0001F600", 400)},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clip_json_strings(Json(c.text)), Json(c.clipped));
  }
}

TEST(ClipJsonStrings, ReachesEveryDepthButNotKeys) {
  std::string long_text = repeat("x", 450);
  std::string clipped = repeat("x", 400) + "\u2026<+50 chars>";
  Json value = {{long_text, {{"deep", Json::array({long_text, 1, true, nullptr, 2.5})}}}};
  Json expected = {{long_text, {{"deep", Json::array({clipped, 1, true, nullptr, 2.5})}}}};
  // Strings inside nested objects and arrays are clipped, but the 450-character object key is kept
  // whole. Numbers, booleans and null pass through unchanged.
  EXPECT_EQ(clip_json_strings(value), expected);
}

TEST_F(JournalTest, RequestAndResponseAreClipped) {
  Json response = {{"ok", true}, {"result", {{"png", repeat("A", 1000)}}}};
  append(R"({"op":"type","text":")" + repeat("t", 401) + R"("})", response);
  const JournalEntry& entry = journal.entries.back();
  // Both request and response are clipped before they are stored: 401 characters become 400 plus
  // +1, and 1000 become 400 plus +600.
  EXPECT_EQ(entry.request["text"], repeat("t", 400) + "\u2026<+1 chars>");
  EXPECT_EQ(entry.response["result"]["png"], repeat("A", 400) + "\u2026<+600 chars>");
  // The caller's response still holds all 1000 characters after the append.
  EXPECT_EQ(response["result"]["png"].get<std::string>().size(), 1000u);
}

TEST(UtcTimestamp, Formats) {
  struct Case {
    std::uint64_t started_ms;
    const char* text;
  };
  // The cases cover the epoch, the leap day of 2000 (a century divisible by 400), 28 February of
  // the non-leap 2100, millisecond precision and a five-digit year.
  Case cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {951'782'400'000, "2000-02-29T00:00:00.000Z"},
      {951'868'800'000, "2000-03-01T00:00:00.000Z"},
      {1'700'000'000'123, "2023-11-14T22:13:20.123Z"},
      {1'709'251'199'999, "2024-02-29T23:59:59.999Z"},
      {4'107'456'000'000, "2100-02-28T00:00:00.000Z"},
      {253'402'300'800'000, "10000-01-01T00:00:00.000Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Journal journal = new_journal();
    journal.started_ms = c.started_ms;
    EXPECT_EQ(format_utc_timestamp(journal), c.text);
  }
}

TEST(UtcTimestamp, WallClockBeforeTheEpochCountsAsTheEpoch) {
  // Both negative wall times, one millisecond and 400 days before the epoch, store started_ms as
  // 0. A positive time is stored as given.
  for (std::int64_t wall_ms : {-1LL, -86'400'000LL * 400, 1'700'000'000'123LL}) {
    SCOPED_TRACE(wall_ms);
    auto wall = std::chrono::system_clock::time_point(milliseconds(wall_ms));
    Journal journal = new_journal(std::chrono::steady_clock::now(), wall);
    EXPECT_EQ(journal.started_ms, wall_ms < 0 ? 0u : static_cast<std::uint64_t>(wall_ms));
    EXPECT_EQ(journal.sequence, 0u);
    EXPECT_TRUE(journal.entries.empty());
  }
  Journal pre = new_journal(std::chrono::steady_clock::now(),
                            std::chrono::system_clock::time_point(milliseconds(-5)));
  EXPECT_EQ(format_utc_timestamp(pre), "1970-01-01T00:00:00.000Z");
}

}  // namespace
}  // namespace vorn
