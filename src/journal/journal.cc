/*
 * Builds and serializes the session journal. append_journal_entry classifies each request as act
 * or explore through is_observation_request, numbers it from the journal's sequence, measures
 * steady-clock time since the start, clips long strings in both request and response, and trims
 * the deque to the newest kMaxJournalEntries. format_utc_timestamp turns the stored wall-clock
 * start into text using integer arithmetic only.
 */
#include "journal/journal.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "support/text.h"
#include "support/wall_clock.h"

namespace vorn {
namespace {

// Clips `text` in place when it holds more than kJournalClipChars scalar values.
void clip_string(std::string& text) {
  const std::size_t chars = count_chars(text);
  if (chars <= kJournalClipChars) return;
  // Resizing to the byte length of the truncated prefix cuts on a character boundary; a
  // 450-character string keeps 400 characters and gains "…<+50 chars>".
  text.resize(truncate_chars(text, kJournalClipChars).size());
  text += "\u2026<+" + std::to_string(chars - kJournalClipChars) + " chars>";
}

void clip_in_place(Json& value) {
  if (value.is_string()) {
    clip_string(value.get_ref<std::string&>());
  } else if (value.is_array() || value.is_object()) {
    // Iterating an object visits only its values, so keys stay unclipped; nested arrays and
    // objects are walked recursively to any depth.
    for (auto& item : value) clip_in_place(item);
  }
}

// Ops that change, or may change, the page or the session; "tabs" is one only
// when it selects a tab.
constexpr std::array<std::string_view, 16> kActOps = {
    "type",   "fill",   "drag",   "click",  "press",   "hover",   "close",   "scroll",
    "upload", "assert", "expect", "emulate", "cookies", "storage", "explore", "navigate",
};

}  // namespace

std::string_view entry_kind_name(EntryKind kind) {
  return kind == EntryKind::act ? "act" : "explore";
}

Journal new_journal() {
  return new_journal(std::chrono::steady_clock::now(), std::chrono::system_clock::now());
}

Journal new_journal(std::chrono::steady_clock::time_point started_at,
                    std::chrono::system_clock::time_point wall_clock) {
  Journal journal;
  journal.started_at = started_at;
  journal.started_ms = unix_millis(wall_clock);
  return journal;
}

bool is_act_request(const Json& action) {
  if (!action.is_object()) return false;
  auto op = action.find("op");
  if (op == action.end() || !op->is_string()) return false;
  const auto& name = op->get_ref<const std::string&>();
  // "tabs" counts as an act only with a "select" member, whatever its value; without one it is an
  // observation.
  if (name == "tabs") return action.contains("select");
  return std::find(kActOps.begin(), kActOps.end(), name) != kActOps.end();
}

bool is_observation_request(const Json& request) {
  if (request.is_object()) return !is_act_request(request);
  // An empty batch holds no act and counts as an observation; a non-object item is never an act.
  if (request.is_array()) return std::none_of(request.begin(), request.end(), is_act_request);
  return true;
}

void append_journal_entry(Journal& journal, Json request, const Json& response,
                          std::uint64_t duration_ms) {
  append_journal_entry(journal, std::move(request), response, duration_ms,
                       std::chrono::steady_clock::now());
}

void append_journal_entry(Journal& journal, Json request, const Json& response,
                          std::uint64_t duration_ms, std::chrono::steady_clock::time_point now) {
  // The evidence check comes before the sequence is incremented, so a skipped request uses up no
  // number.
  if (request.is_object()) {
    auto op = request.find("op");
    if (op != request.end() && op->is_string() && op->get_ref<const std::string&>() == "evidence")
      return;
  }
  JournalEntry entry;
  entry.seq = ++journal.sequence;
  entry.kind = is_observation_request(request) ? EntryKind::explore : EntryKind::act;
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - journal.started_at);
  // A `now` earlier than the start, possible through the explicit-time overload, is clamped to 0
  // instead of wrapping in the unsigned field.
  entry.elapsed_ms = elapsed.count() < 0 ? 0 : static_cast<std::uint64_t>(elapsed.count());
  entry.duration_ms = duration_ms;
  // The request is owned by value and clipped in place; the response is only borrowed, so a
  // clipped copy is made of it.
  clip_in_place(request);
  entry.request = std::move(request);
  entry.response = clip_json_strings(response);
  // Trimming runs after the push, so a 501st entry brings the deque back to 500 by dropping the
  // oldest.
  journal.entries.push_back(std::move(entry));
  while (journal.entries.size() > kMaxJournalEntries) journal.entries.pop_front();
}

Json journal_entry_json(const JournalEntry& entry) {
  Json out = Json::object();
  out["i"] = entry.seq;
  out["kind"] = std::string(entry_kind_name(entry.kind));
  out["ms"] = entry.duration_ms;
  out["request"] = entry.request;
  out["response"] = entry.response;
  out["t+"] = entry.elapsed_ms;
  return out;
}

Json clip_json_strings(const Json& value) {
  Json copy = value;
  clip_in_place(copy);
  return copy;
}

std::string format_utc_timestamp(const Journal& journal) {
  const std::uint64_t t = journal.started_ms;
  const std::uint64_t millis = t % 1000;
  const std::uint64_t seconds = t / 1000 % 60;
  const std::uint64_t minutes = t / 60'000 % 60;
  const std::uint64_t hours = t / 3'600'000 % 24;
  const std::uint64_t days = t / 86'400'000;

  // Civil date from days since 1970-01-01, counted in 400-year eras that
  // start on 0000-03-01 so the leap day falls at the end of each year.
  const std::uint64_t z = days + 719'468;
  // Worked for 1970-01-01 (days = 0): z = 719468, era = 4, day_of_era = 135080, year_of_era = 369
  // and day_of_year = 306; then mp = 10, so day = 1, month = 1, and because January ends a
  // March-based year, year = 369 + 1600 + 1 = 1970.
  const std::uint64_t era = z / 146'097;
  const std::uint64_t day_of_era = z - era * 146'097;
  const std::uint64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  const std::uint64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::uint64_t mp = (5 * day_of_year + 2) / 153;
  const std::uint64_t day = day_of_year - (153 * mp + 2) / 5 + 1;
  // mp counts months from March: 0 to 9 are March to December, and 10 and 11 are January and
  // February.
  const std::uint64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::uint64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);

  char buf[64];
  std::snprintf(buf, sizeof buf, "%04llu-%02llu-%02lluT%02llu:%02llu:%02llu.%03lluZ",
                static_cast<unsigned long long>(year), static_cast<unsigned long long>(month),
                static_cast<unsigned long long>(day), static_cast<unsigned long long>(hours),
                static_cast<unsigned long long>(minutes), static_cast<unsigned long long>(seconds),
                static_cast<unsigned long long>(millis));
  return buf;
}

}  // namespace vorn
