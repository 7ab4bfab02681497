// Checking a request. Everything here runs per paused request, so it reads
// only what the build prepared, computes the page's party and domain labels
// lazily, and keeps short URLs on the stack.
#include "support/filter/engine.h"

#include <re2/re2.h>

#include <algorithm>
#include <cstring>

#include "support/filter/pattern.h"
#include "support/filter/registrable_domain.h"
#include "support/filter/rule.h"

namespace vorn::filter {
namespace {

constexpr size_t npos = std::string_view::npos;

// A lowercase copy of a URL, on the stack unless it is long.
class LowerText {
 public:
  explicit LowerText(std::string_view s) {
    char* out = small_;
    if (s.size() > sizeof(small_)) {
      big_.resize(s.size());
      out = big_.data();
    }
    // Eight bytes at a time: long data URLs are common.
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
      uint64_t x;
      std::memcpy(&x, s.data() + i, 8);
      constexpr uint64_t kHigh = 0x8080808080808080ull;
      uint64_t low7 = x & ~kHigh;
      uint64_t above_z = low7 + 0x2525252525252525ull;  // high bit set where the byte > 'Z'
      uint64_t from_a = low7 + 0x3f3f3f3f3f3f3f3full;   // high bit set where the byte >= 'A'
      uint64_t upper = ~x & kHigh & (from_a ^ above_z);
      x |= upper >> 2;
      std::memcpy(out + i, &x, 8);
    }
    for (; i < s.size(); ++i) out[i] = ascii_lower(s[i]);
    view_ = std::string_view(out, s.size());
  }
  LowerText(const LowerText&) = delete;
  LowerText& operator=(const LowerText&) = delete;
  std::string_view view() const { return view_; }

 private:
  char small_[1024];
  std::string big_;
  std::string_view view_;
};

// Whether two hosts have the same registrable domain. The Public Suffix List
// is only consulted when the hosts differ but end in the same top-level label:
// a registrable domain always includes that label.
bool same_party(std::string_view a, std::string_view b) {
  if (a == b) return true;
  size_t dot_a = a.rfind('.');
  size_t dot_b = b.rfind('.');
  std::string_view top_a = dot_a == npos ? a : a.substr(dot_a);
  std::string_view top_b = dot_b == npos ? b : b.substr(dot_b);
  if (top_a != top_b) return false;
  return registrable_domain(a) == registrable_domain(b);
}

bool is_scheme_char(char c) { return is_token_char(c) || c == '+' || c == '-' || c == '.'; }

// A URL as rules see it: as given, lowercase, and where its host sits.
struct Subject {
  std::string_view url;
  std::string_view lower;
  size_t host_begin = 0;
  size_t host_end = 0;
};

Subject make_subject(std::string_view url, std::string_view lower, std::string_view host) {
  Subject s{url, lower};
  size_t colon = lower.find(':');
  if (colon == npos || colon == 0 || lower.compare(colon, 3, "://") != 0) return s;
  if (!std::all_of(lower.begin(), lower.begin() + colon, is_scheme_char)) return s;
  size_t begin = colon + 3;
  size_t authority_end = std::min(lower.find_first_of("/?#", begin), lower.size());
  std::string_view authority = lower.substr(begin, authority_end - begin);
  if (size_t at = authority.rfind('@'); at != npos) begin += at + 1;
  size_t end = begin;
  if (!host.empty() && lower.compare(begin, host.size(), host) == 0) {
    end = begin + host.size();
  } else if (begin < authority_end && lower[begin] == '[') {
    size_t close = lower.find(']', begin);
    end = (close == npos || close >= authority_end) ? authority_end : close + 1;
  } else {
    while (end < authority_end && lower[end] != ':') ++end;
  }
  s.host_begin = begin;
  s.host_end = end;
  return s;
}

}  // namespace

// The per-request state of one check: what the rules' options are compared
// with, and the lazily computed facts about the page.
class FilterEngine::Check {
 public:
  // `page_level`: matching the page itself against exceptions that allow pages,
  // where request types and methods do not apply.
  Check(const FilterEngine& engine, std::string_view host, std::string_view source_host, TypeMask type,
        std::string_view method, bool page_level)
      : e_(engine), host_(host), source_host_(source_host), type_(type), method_(method), page_level_(page_level) {}

  bool matches(const Category& c, const Subject& s) {
    if (!c.hosts.empty() && s.host_end > s.host_begin) {
      // A host rule's pattern is "<name>^" and the name holds no separator, so
      // at a label start it matches exactly when the run of non-separators
      // there is the name: that run is the key to look up.
      size_t run_end = s.host_begin;
      for (size_t p = s.host_begin; p < s.host_end; ++p) {
        if (p != s.host_begin && s.lower[p - 1] != '.') continue;
        if (run_end < p) run_end = p;
        while (run_end < s.lower.size() && !is_separator(s.lower[run_end])) ++run_end;
        if (run_end == p) continue;
        std::string_view name = s.lower.substr(p, run_end - p);
        for (uint32_t id : c.hosts.find(token_hash(name))) {
          const Rule& r = e_.rules_[id];
          if (r.pattern_size == name.size() + 1 && e_.text_.compare(r.pattern_offset, name.size(), name) == 0 &&
              options_match(r))
            return true;
        }
      }
    }
    if (!c.tokens.empty() && for_each_token(s.lower, [&](uint32_t h, size_t at) {
          for (uint32_t id : c.tokens.find(h)) {
            const Rule& r = e_.rules_[id];
            if (options_match(r) && ((r.flags & kAtToken) ? matches_at_token(r, s, at) : pattern_matches(r, s)))
              return true;
          }
          return false;
        }))
      return true;
    return std::any_of(c.unindexed.begin(), c.unindexed.end(), [&](uint32_t id) {
      const Rule& r = e_.rules_[id];
      return options_match(r) && pattern_matches(r, s);
    });
  }

 private:
  bool options_match(const Rule& r) {
    if (!page_level_) {
      if (!(r.types & type_)) return false;
      if ((r.methods || r.excluded_methods) && !methods_match(r)) return false;
    }
    if (r.parties != kAnyParty && !(r.parties & party())) return false;
    return r.domains_size == 0 || domains_match(r);
  }

  bool methods_match(const Rule& r) {
    if (method_bit_ < 0) method_bit_ = method_bit(method_);
    uint16_t bit = static_cast<uint16_t>(method_bit_);
    if (r.methods && !(r.methods & bit)) return false;
    return !(r.excluded_methods & bit);
  }

  // kFirstParty or kThirdParty; 0 when either side has no host to compare.
  uint8_t party() {
    if (party_ < 0) {
      party_ = host_.empty() || source_host_.empty() ? 0 : same_party(host_, source_host_) ? kFirstParty : kThirdParty;
    }
    return static_cast<uint8_t>(party_);
  }

  // The most specific "domain=" entry naming the page's host or one of its
  // parent domains decides; without one the rule applies only if every entry is negated.
  bool domains_match(const Rule& r) {
    bool default_answer = !(r.flags & kPositiveDomain);
    if (source_host_.empty()) return default_answer;
    if (suffix_count_ < 0) split_page_host();
    const DomainEntry* first = e_.domains_.data() + r.domains_offset;
    const DomainEntry* last = first + r.domains_size;
    for (int k = suffix_count_ - 1; k >= 0; --k) {
      std::string_view suffix = source_host_.substr(suffix_start_[k]);
      auto it =
          std::lower_bound(first, last, suffix_hash_[k], [](const DomainEntry& d, uint32_t h) { return d.hash < h; });
      for (; it != last && it->hash == suffix_hash_[k]; ++it)
        if (e_.text_.compare(it->offset, it->size, suffix) == 0) return !it->negated;
    }
    return default_answer;
  }

  // The page host's label suffixes, shortest first; the longest are left out
  // of absurdly deep names.
  void split_page_host() {
    suffix_count_ = 0;
    std::string_view h = source_host_;
    for (size_t i = h.size(); i-- > 0 && suffix_count_ < kMaxSuffixes;) {
      if (h[i] == '.' && i + 1 < h.size()) suffix_start_[suffix_count_++] = static_cast<uint16_t>(i + 1);
    }
    if (suffix_count_ < kMaxSuffixes && h.size() <= UINT16_MAX) suffix_start_[suffix_count_++] = 0;
    for (int k = 0; k < suffix_count_; ++k) suffix_hash_[k] = token_hash(h.substr(suffix_start_[k]));
  }

  bool pattern_matches(const Rule& r, const Subject& s) const {
    if (r.flags & kRegex) return RE2::PartialMatch(s.url, *e_.regexes_[r.pattern_offset]);
    Anchors anchors{(r.flags & kAnchorStart) != 0, (r.flags & kAnchorHost) != 0, (r.flags & kAnchorEnd) != 0};
    std::string_view pattern = std::string_view(e_.text_).substr(r.pattern_offset, r.pattern_size);
    return match_pattern((r.flags & kMatchCase) ? s.url : s.lower, pattern, anchors, s.host_begin, s.host_end);
  }

  // The rule's token lies at `at` of the URL, so the pattern can only start
  // `token_offset` before it: one comparison instead of a search.
  bool matches_at_token(const Rule& r, const Subject& s, size_t at) const {
    if (at < r.token_offset) return false;
    size_t start = at - r.token_offset;
    if ((r.flags & kAnchorStart) && start != 0) return false;
    if ((r.flags & kAnchorHost) &&
        !(start >= s.host_begin && start < s.host_end && (start == s.host_begin || s.lower[start - 1] == '.')))
      return false;
    std::string_view text = (r.flags & kMatchCase) ? s.url : s.lower;
    size_t end = match_piece_at(text, start, std::string_view(e_.text_).substr(r.pattern_offset, r.pattern_size));
    return end != npos && (!(r.flags & kAnchorEnd) || end == text.size());
  }

  static constexpr int kMaxSuffixes = 32;
  const FilterEngine& e_;
  std::string_view host_;
  std::string_view source_host_;
  TypeMask type_;
  std::string_view method_;
  bool page_level_;
  int method_bit_ = -1;
  int party_ = -1;
  int suffix_count_ = -1;
  uint16_t suffix_start_[kMaxSuffixes];
  uint32_t suffix_hash_[kMaxSuffixes];
};

FilterEngine::FilterEngine() = default;
FilterEngine::~FilterEngine() = default;
FilterEngine::FilterEngine(FilterEngine&&) noexcept = default;
FilterEngine& FilterEngine::operator=(FilterEngine&&) noexcept = default;

bool FilterEngine::should_block(const Request& request) const noexcept {
  if (rules_.empty()) return false;
  LowerText lower(request.url);
  Subject subject = make_subject(request.url, lower.view(), request.host);
  Check check(*this, request.host, request.source_host, type_bit(request.type), request.method, false);
  if (check.matches(important_, subject)) return true;
  if (!check.matches(block_, subject)) return false;
  if (check.matches(allow_, subject)) return false;
  if (page_allow_.tokens.empty() && page_allow_.hosts.empty() && page_allow_.unindexed.empty()) return true;
  if (request.source_url.empty()) return true;
  LowerText page_lower(request.source_url);
  Subject page = make_subject(request.source_url, page_lower.view(), request.source_host);
  Check page_check(*this, request.source_host, request.source_host, 0, {}, true);
  return !page_check.matches(page_allow_, page);
}

}  // namespace vorn::filter
