#include "support/filter/pattern.h"

namespace vorn::filter {
namespace {

constexpr size_t npos = std::string_view::npos;

// The end of the earliest match of `part` starting at or after `from`, or npos.
// The earliest match is always the best one for the parts that follow a "*".
size_t find_part(std::string_view text, size_t from, std::string_view part) {
  if (part.find('^') == npos) {
    size_t at = text.find(part, from);
    return at == npos ? npos : at + part.size();
  }
  size_t lead = part.find_first_not_of('^');
  for (size_t p = from; p <= text.size(); ++p) {
    // Jump to the next place the first literal character can sit.
    if (lead != npos) {
      size_t c = text.find(part[lead], p + lead);
      if (c == npos) return npos;
      p = c - lead;
    }
    if (size_t end = match_piece_at(text, p, part); end != npos) return end;
  }
  return npos;
}

// Matches the "*"-separated parts of `pattern` from `pos`; the first part must
// sit exactly at `pos` when `pinned`.
bool match_from(std::string_view text, size_t pos, std::string_view pattern, bool pinned, bool anchor_end) {
  bool first = true;
  while (true) {
    size_t star = pattern.find('*');
    std::string_view part = pattern.substr(0, star);
    bool last = star == npos;
    if (last && anchor_end) {
      if (first && pinned) return match_piece_at(text, pos, part) == text.size();
      // The part may end one "^" early at the very end: try the few starts that can reach the end.
      size_t lo = text.size() >= part.size() ? text.size() - part.size() : 0;
      for (size_t s = std::max(lo, pos); s <= text.size(); ++s)
        if (match_piece_at(text, s, part) == text.size()) return true;
      return false;
    }
    size_t end = (first && pinned) ? match_piece_at(text, pos, part) : find_part(text, pos, part);
    if (end == npos) return false;
    if (last) return true;
    pos = end;
    pattern.remove_prefix(star + 1);
    first = false;
  }
}

void add_complete_tokens(std::string_view run, bool open_start, bool open_end, std::vector<std::string_view>& out) {
  size_t i = 0;
  while (i < run.size()) {
    while (i < run.size() && !is_token_char(run[i])) ++i;
    size_t b = i;
    while (i < run.size() && is_token_char(run[i])) ++i;
    if (b == i) break;
    if ((b > 0 || !open_start) && (i < run.size() || !open_end)) out.push_back(run.substr(b, i - b));
  }
}

}  // namespace

// "^" past the end of the URL matches nothing, so a piece ending in "^" also
// matches at the very end.
size_t match_piece_at(std::string_view text, size_t p, std::string_view piece) {
  for (char pc : piece) {
    if (p == text.size()) {
      if (pc == '^') continue;
      return npos;
    }
    if (pc == '^' ? !is_separator(text[p]) : pc != text[p]) return npos;
    ++p;
  }
  return p;
}

void pattern_tokens(std::string_view pattern, Anchors anchors, std::vector<std::string_view>& out) {
  out.clear();
  // Each "*"-separated piece is a literal run; a token touching a "*" or an
  // unanchored end may be part of a longer token in the URL.
  bool open_start = !(anchors.start || anchors.host);
  while (true) {
    size_t star = pattern.find('*');
    bool last = star == npos;
    add_complete_tokens(pattern.substr(0, star), open_start, last ? !anchors.end : true, out);
    if (last) return;
    pattern.remove_prefix(star + 1);
    open_start = true;
  }
}

void regex_tokens(std::string_view regex, std::string& storage, std::vector<std::string_view>& out) {
  out.clear();
  storage.clear();
  // Runs are stored one after another in `storage`, separated by a "\n", which
  // is not a token character, so each run's own edges stay open.
  std::vector<std::pair<size_t, size_t>> runs;
  size_t run_start = 0;
  bool last_literal = false;
  int depth = 0;
  auto close_run = [&] {
    if (storage.size() > run_start) runs.emplace_back(run_start, storage.size() - run_start);
    storage.push_back('\n');
    run_start = storage.size();
    last_literal = false;
  };
  auto literal = [&](char c) {
    if (depth > 0) return;
    storage.push_back(ascii_lower(c));
    last_literal = true;
  };
  for (size_t i = 0; i < regex.size(); ++i) {
    char c = regex[i];
    switch (c) {
      case '\\':
        if (i + 1 == regex.size()) return;
        ++i;
        // Quoted text would have to be read as literals; requiring nothing is
        // always safe.
        if (regex[i] == 'Q') return;
        // "\d", "\w", "\x41" and the like are classes or codes, not the letter.
        if (is_token_char(regex[i])) {
          // "\p{Greek}" and "\x{41}" carry their argument in braces.
          char e = regex[i];
          if ((e == 'p' || e == 'P' || e == 'x') && i + 1 < regex.size() && regex[i + 1] == '{') {
            size_t close = regex.find('}', i);
            if (close == std::string_view::npos) return;
            i = close;
          }
          close_run();
        } else {
          literal(regex[i]);
        }
        break;
      case '(':
        ++depth;
        close_run();
        break;
      case ')':
        --depth;
        close_run();
        break;
      case '[':
        for (++i; i < regex.size() && regex[i] != ']'; ++i)
          if (regex[i] == '\\') ++i;
        close_run();
        break;
      case '|':
        if (depth == 0) return;  // nothing is required of every alternative
        close_run();
        break;
      case '*':
      case '?':
      case '{':
        // The character before may be absent.
        if (last_literal && depth == 0) storage.pop_back();
        // Only "{n}", "{n,}" and "{n,m}" are repetitions; any other brace is
        // a plain character, and what follows it must still be read.
        if (c == '{') {
          size_t end = i + 1;
          while (end < regex.size() && ((regex[end] >= '0' && regex[end] <= '9') || regex[end] == ',')) ++end;
          if (end < regex.size() && regex[end] == '}' && regex[i + 1] != ',' && end > i + 1) i = end;
        }
        close_run();
        break;
      case '+':
      case '.':
      case '^':
      case '$':
        close_run();
        break;
      default:
        literal(c);
    }
  }
  close_run();
  for (auto [b, n] : runs) add_complete_tokens(std::string_view(storage).substr(b, n), true, true, out);
}

bool match_pattern(std::string_view url, std::string_view pattern, Anchors anchors, size_t host_begin,
                   size_t host_end) {
  if (anchors.host) {
    if (host_begin >= host_end) return false;
    for (size_t s = host_begin; s < host_end; ++s) {
      if (s != host_begin && url[s - 1] != '.') continue;
      if (match_from(url, s, pattern, true, anchors.end)) return true;
    }
    return false;
  }
  return match_from(url, 0, pattern, anchors.start, anchors.end);
}

}  // namespace vorn::filter
