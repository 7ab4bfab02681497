// Building the engine: parse every line, keep the network rules, and file
// each rule under its rarest whole token (or its host), so that a check only
// tries the few rules whose token the URL contains.
#include <re2/re2.h>

#include <algorithm>
#include <unordered_map>

#include "support/filter/engine.h"
#include "support/filter/pattern.h"
#include "support/filter/rule.h"

namespace vorn::filter {

// Gathers rules from any number of lists into one engine, then files them into the four
// categories; finish must come last, since it moves the engine out.
class EngineBuilder {
 public:
  explicit EngineBuilder(bool indexed) : indexed_(indexed) {}

  void add_list(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    while (!text.empty()) {
      // A last line without a newline is still read: npos makes the slice take the rest of the
      // text and the prefix removal empty it, ending the loop.
      size_t nl = text.find('\n');
      std::string_view line = text.substr(0, nl);
      text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
      ++e_.stats_.lines;
      // scratch_ is parsed into again for every line, so add_rule copies out whatever it keeps;
      // the token views it takes from the pattern are used only within that call.
      if (parse_filter_rule(line, scratch_)) add_rule(scratch_);
    }
  }

  // Filing waits until every list is read because a rule's best token depends on how many rules
  // across all lists share each token.
  FilterEngine finish() {
    Entries entries[kCategories][2];
    std::vector<uint32_t> unindexed[kCategories];
    for (const Pending& p : pending_) {
      uint32_t key = p.host_key;
      // Without indexing, every rule, host rules included, ends up in unindexed and is matched in
      // full on every request.
      bool by_host = p.by_host && indexed_;
      const Token* token = by_host || !indexed_ ? nullptr : best_token(p);
      bool indexed = by_host || token != nullptr;
      if (token) {
        key = token->hash;
        FilterEngine::Rule& r = e_.rules_[p.rule];
        // kAtToken needs a pattern with no "*", so the token's distance from the pattern start is
        // fixed, and an offset that fits the 16-bit token_offset; otherwise the rule is still
        // filed under the token but matched by a full search.
        if (p.single_piece && token->offset <= UINT16_MAX) {
          r.flags |= FilterEngine::kAtToken;
          r.token_offset = static_cast<uint16_t>(token->offset);
        }
      }
      if (by_host) ++e_.stats_.host_rules;
      if (!indexed) ++e_.stats_.unindexed;
      // An exception may carry both the kAllow and kPageAllow bits; its rule number is then filed
      // in each category under the same key, and a rule with no bits is filed nowhere.
      for (int c = 0; c < kCategories; ++c) {
        if (!(p.categories & (1u << c))) continue;
        if (indexed)
          entries[c][by_host ? 1 : 0].emplace_back(key, p.rule);
        else
          unindexed[c].push_back(p.rule);
      }
    }
    // This order must follow the Category enum, since c indexes both.
    FilterEngine::Category* categories[kCategories] = {&e_.important_, &e_.block_, &e_.allow_, &e_.page_allow_};
    size_t bytes = 0;
    for (int c = 0; c < kCategories; ++c) {
      categories[c]->tokens = BucketMap(std::move(entries[c][0]));
      categories[c]->hosts = BucketMap(std::move(entries[c][1]));
      categories[c]->unindexed = std::move(unindexed[c]);
      for (const BucketMap* m : {&categories[c]->tokens, &categories[c]->hosts}) {
        e_.stats_.largest_bucket = std::max(e_.stats_.largest_bucket, m->largest_bucket());
        bytes += m->memory_bytes();
      }
      bytes += categories[c]->unindexed.capacity() * sizeof(uint32_t);
    }
    // Shrinking before summing makes index_bytes count capacity that stays held rather than growth
    // slack left over from parsing.
    e_.rules_.shrink_to_fit();
    e_.domains_.shrink_to_fit();
    e_.text_.shrink_to_fit();
    e_.regexes_.shrink_to_fit();
    bytes += e_.rules_.capacity() * sizeof(FilterEngine::Rule) +
             e_.domains_.capacity() * sizeof(FilterEngine::DomainEntry) + e_.text_.capacity() +
             e_.regexes_.capacity() * sizeof(void*);
    e_.stats_.index_bytes = bytes;
    return std::move(e_);
  }

 private:
  using Entries = std::vector<std::pair<uint32_t, uint32_t>>;
  // kCategories is the count, used for array sizes and bit loops; every category bit fits the
  // uint8_t mask in Pending.
  enum Category { kImportant, kBlock, kAllow, kPageAllow, kCategories };
  struct Pending {
    uint32_t rule;
    uint8_t categories;  // bits of Category
    bool by_host;
    bool single_piece;  // a plain pattern without "*"
    uint32_t host_key;
    uint32_t tokens_begin;  // candidate tokens in tokens_
    uint32_t tokens_end;
  };
  struct Token {
    uint32_t hash;
    uint32_t size;
    uint32_t offset;  // in the pattern
  };

  // Rules that fail the size check or whose regex does not compile return before anything is
  // stored, so rules_ and pending_ grow together and share indexes.
  void add_rule(const ParsedRule& p) {
    using R = FilterEngine;
    R::Rule r;
    r.types = p.types;
    r.methods = p.methods;
    r.excluded_methods = p.excluded_methods;
    r.parties = p.parties;
    if (p.anchor_start) r.flags |= R::kAnchorStart;
    if (p.anchor_host) r.flags |= R::kAnchorHost;
    if (p.anchor_end) r.flags |= R::kAnchorEnd;
    if (p.match_case) r.flags |= R::kMatchCase;
    // domains_size is 16 bits, so a longer domain list drops the rule rather than truncating it.
    if (p.domains.size() > UINT16_MAX || p.pattern.size() > UINT32_MAX / 2) return;

    token_views_.clear();
    if (p.regex) {
      RE2::Options options;
      options.set_case_sensitive(p.match_case);
      options.set_log_errors(false);
      // A regex whose compiled program exceeds this budget fails to compile and is dropped at the
      // ok() check.
      options.set_max_mem(kRegexMemory);
      auto re = std::make_unique<RE2>(p.pattern, options);
      if (!re->ok()) return;
      r.flags |= R::kRegex;
      // For a regex, pattern_offset is reused as its index in regexes_ and pattern_size stays 0.
      r.pattern_offset = static_cast<uint32_t>(e_.regexes_.size());
      e_.regexes_.push_back(std::move(re));
      regex_tokens(p.pattern, regex_storage_, token_views_);
      ++e_.stats_.regexes;
    } else {
      r.pattern_offset = static_cast<uint32_t>(e_.text_.size());
      r.pattern_size = static_cast<uint32_t>(p.pattern.size());
      e_.text_ += p.pattern;
      pattern_tokens(p.pattern, Anchors{p.anchor_start, p.anchor_host, p.anchor_end}, token_views_);
    }

    r.domains_offset = static_cast<uint32_t>(e_.domains_.size());
    r.domains_size = static_cast<uint16_t>(p.domains.size());
    for (const DomainOption& d : p.domains) {
      if (!d.negated) r.flags |= R::kPositiveDomain;
      // The stored size is capped at 65535 while the whole name is appended to text_.
      e_.domains_.push_back({token_hash(d.name), static_cast<uint32_t>(e_.text_.size()),
                             static_cast<uint16_t>(std::min<size_t>(d.name.size(), UINT16_MAX)), d.negated});
      e_.text_ += d.name;
    }
    // Sorting only this rule's slice by hash lets domains_match binary-search it; entries with
    // equal hashes stay adjacent and are told apart by name.
    std::sort(e_.domains_.begin() + r.domains_offset, e_.domains_.end(),
              [](const R::DomainEntry& a, const R::DomainEntry& b) { return a.hash < b.hash; });

    Pending pending{static_cast<uint32_t>(e_.rules_.size()), 0, false, false, 0, 0, 0};
    pending.single_piece = !p.regex && p.pattern.find('*') == std::string::npos;
    if (p.exception) {
      // An exception with no request types goes only to kPageAllow, or nowhere if it does not
      // allow pages either; it still counts as a rule.
      if (p.types) pending.categories |= 1u << kAllow;
      if (p.allows_page) pending.categories |= 1u << kPageAllow;
      ++e_.stats_.exceptions;
    } else {
      pending.categories |= 1u << (p.important ? kImportant : kBlock);
      if (p.important) ++e_.stats_.important;
    }
    if (is_host_rule(p)) {
      pending.by_host = true;
      // The key hashes the name without its trailing "^", the same text Check looks up as the run
      // of non-separators at a label start.
      pending.host_key = token_hash(std::string_view(p.pattern).substr(0, p.pattern.size() - 1));
    } else {
      pending.tokens_begin = static_cast<uint32_t>(tokens_.size());
      for (std::string_view t : token_views_) {
        // Tokens of a match-case rule are hashed lowercased because Check finds tokens in the
        // lowercase URL; the rule's own comparison still uses the original case.
        if (p.match_case) {
          lowered_.assign(t);
          for (char& c : lowered_) c = ascii_lower(c);
        }
        uint32_t h = token_hash(p.match_case ? std::string_view(lowered_) : t);
        auto begin = tokens_.begin() + pending.tokens_begin;
        // A token repeated in one pattern is kept once, so token_rules_ counts each rule at most
        // once per token.
        if (std::any_of(begin, tokens_.end(), [h](const Token& x) { return x.hash == h; })) continue;
        // Regex tokens may point into regex_storage_ rather than the pattern, so no offset is
        // taken; single_piece is false for regexes, so kAtToken never uses it.
        uint32_t offset = p.regex ? 0 : static_cast<uint32_t>(t.data() - p.pattern.data());
        tokens_.push_back({h, static_cast<uint32_t>(t.size()), offset});
        ++token_rules_[h];
      }
      pending.tokens_end = static_cast<uint32_t>(tokens_.size());
    }
    pending_.push_back(pending);
    e_.rules_.push_back(r);
    ++e_.stats_.rules;
  }

  // "||host^" and nothing more in the pattern: found by looking the request's
  // host and its parent domains up, with no pattern matching at all.
  static bool is_host_rule(const ParsedRule& p) {
    // Uppercase letters are refused because Check looks names up in the lowercase URL.
    if (p.regex || !p.anchor_host || p.anchor_end || p.match_case || p.pattern.size() < 2 || p.pattern.back() != '^')
      return false;
    return std::all_of(p.pattern.begin(), p.pattern.end() - 1, [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    });
  }

  // The candidate found in the fewest rules, avoiding tokens nearly every URL
  // has and very short ones; null when the rule has no candidate.
  const Token* best_token(const Pending& p) const {
    // Penalties outweigh ordinary counts: a token used by 500 rules scores 500 and beats a
    // two-character token used by 3, which scores 3 + 1024; on a tie the earlier candidate stays.
    uint64_t best_score = UINT64_MAX;
    const Token* best = nullptr;
    for (uint32_t i = p.tokens_begin; i < p.tokens_end; ++i) {
      const Token& t = tokens_[i];
      // at() cannot miss: add_rule counted every candidate hash in token_rules_.
      uint64_t score = token_rules_.at(t.hash);
      if (std::find(std::begin(common_), std::end(common_), t.hash) != std::end(common_)) score += 1u << 24;
      if (t.size == 1)
        score += 1u << 16;
      else if (t.size == 2)
        score += 1u << 10;
      if (score < best_score) {
        best_score = score;
        best = &t;
      }
    }
    return best;
  }

  static constexpr int64_t kRegexMemory = 2 << 20;
  // Tokens found in most URLs: a rule filed under one would be tried on nearly every request.
  const uint32_t common_[22] = {
      token_hash("http"),   token_hash("https"),   token_hash("www"),    token_hash("com"),    token_hash("net"),
      token_hash("org"),    token_hash("html"),    token_hash("js"),     token_hash("php"),    token_hash("css"),
      token_hash("png"),    token_hash("jpg"),     token_hash("gif"),    token_hash("static"), token_hash("cdn"),
      token_hash("assets"), token_hash("img"),     token_hash("images"), token_hash("min"),    token_hash("api"),
      token_hash("json"),   token_hash("content"),
  };

  bool indexed_;
  FilterEngine e_;
  ParsedRule scratch_;
  std::vector<Pending> pending_;
  std::vector<Token> tokens_;
  std::unordered_map<uint32_t, uint32_t> token_rules_;  // how many rules have each token
  std::vector<std::string_view> token_views_;
  std::string regex_storage_;
  std::string lowered_;
};

// Lists go into one builder in order, and rules repeated across lists are kept as separate rules.
FilterEngine FilterEngine::from_lists(std::span<const std::string> lists, bool indexed) {
  EngineBuilder builder(indexed);
  for (const std::string& list : lists) builder.add_list(list);
  return builder.finish();
}

}  // namespace vorn::filter
