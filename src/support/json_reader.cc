// Our own JSON reader. It builds nlohmann values directly from the text: the
// library's parser is slower on large CDP replies, and its error texts are not
// the ones agents are told about.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/json.h"
#include "support/utf8.h"

namespace vorn {

namespace {

// Each failing step returns false at once, all the way up to run(), so the one fault recorded is
// the first one met.
enum class Fault : uint8_t {
  kEofList,
  kEofObject,
  kEofString,
  kEofValue,
  kExpectedColon,
  kExpectedListCommaOrEnd,
  kExpectedObjectCommaOrEnd,
  kExpectedIdent,
  kExpectedValue,
  kInvalidEscape,
  kInvalidNumber,
  kNumberOutOfRange,
  kInvalidCodePoint,
  kControlCharacter,
  kKeyMustBeString,
  kLoneLeadingSurrogate,
  kTrailingComma,
  kTrailingCharacters,
  kUnexpectedEndOfHexEscape,
  kRecursionLimit,
};

// The switch names every Fault; the final return only serves a value outside the enum.
const char* fault_text(Fault f) {
  switch (f) {
    case Fault::kEofList: return "EOF while parsing a list";
    case Fault::kEofObject: return "EOF while parsing an object";
    case Fault::kEofString: return "EOF while parsing a string";
    case Fault::kEofValue: return "EOF while parsing a value";
    case Fault::kExpectedColon: return "expected `:`";
    case Fault::kExpectedListCommaOrEnd: return "expected `,` or `]`";
    case Fault::kExpectedObjectCommaOrEnd: return "expected `,` or `}`";
    case Fault::kExpectedIdent: return "expected ident";
    case Fault::kExpectedValue: return "expected value";
    case Fault::kInvalidEscape: return "invalid escape";
    case Fault::kInvalidNumber: return "invalid number";
    case Fault::kNumberOutOfRange: return "number out of range";
    case Fault::kInvalidCodePoint: return "invalid unicode code point";
    case Fault::kControlCharacter:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case Fault::kKeyMustBeString: return "key must be a string";
    case Fault::kLoneLeadingSurrogate: return "lone leading surrogate in hex escape";
    case Fault::kTrailingComma: return "trailing comma";
    case Fault::kTrailingCharacters: return "trailing characters";
    case Fault::kUnexpectedEndOfHexEscape: return "unexpected end of hex escape";
    case Fault::kRecursionLimit: return "recursion limit exceeded";
  }
  return "invalid JSON";
}

// The root container is read at depth 0 and each nested one at one more, so a container at depth
// 128 (the 129th level) fails with kRecursionLimit.
constexpr int kMaxDepth = 128;

inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// OR-ing 0x20 lowercases 'A' to 'F' and leaves 'a' to 'f' alone; no other byte lands in 'a' to
// 'f', so the mapping stays exact, and -1 marks a non-hex byte.
inline int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c |= 0x20;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// True when any of the eight bytes ends a plain ASCII run inside a string:
// a quotation mark, a backslash, a control character or a non-ASCII byte.
inline bool has_special_byte(uint64_t w) {
  // Each term marks a byte's high bit: (x - ones) & ~x does so for a zero byte, which here is a
  // quotation mark or backslash after the XOR. The term with 0x20 does so for a byte below 0x20,
  // and `w` itself for a byte of 0x80 or more. A borrow can only mark bytes above a real hit, so
  // the yes-or-no answer stays exact.
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  const uint64_t quote = w ^ (kOnes * '"');
  const uint64_t backslash = w ^ (kOnes * '\\');
  const uint64_t special = ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) |
                           ((w - kOnes * 0x20) & ~w) | w;
  return (special & kHighs) != 0;
}

// A failure is recorded as the fault and a byte offset "just after" the place
// at fault (the end of the text when the text ran out); the position shown is
// the line and column of that offset.
class Reader {
 public:
  // Bytes are read as unsigned char so tests such as `c < 0x20` and `c >= 0x80` hold whatever the
  // sign of char.
  Reader(std::string_view text, bool lenient)
      : s_(reinterpret_cast<const unsigned char*>(text.data())), n_(text.size()), lenient_(lenient) {}

  Result<Json> run() {
    Json root;
    if (value(root, 0)) {
      skip_white_space();
      if (pos_ == n_) return root;
      fail_at_peek(Fault::kTrailingCharacters);
    }
    return Error(describe_fault());
  }

 private:
  // Always false, so every caller can end with `return fail(...)`.
  bool fail(Fault f, size_t at) {
    fault_ = f;
    fault_at_ = at;
    return false;
  }
  // Blames the byte about to be read, or the end of the text.
  bool fail_at_peek(Fault f) { return fail(f, pos_ < n_ ? pos_ + 1 : n_); }
  // Blames the bytes read so far.
  bool fail_here(Fault f) { return fail(f, pos_); }

  std::string describe_fault() const {
    size_t line = 1, line_start = 0;
    for (size_t i = 0; i < fault_at_; ++i) {
      if (s_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    return std::string(fault_text(fault_)) + " at line " + std::to_string(line) + " column " +
           std::to_string(fault_at_ - line_start);
  }

  // Only space, line feed, carriage return and tab count; any other byte, a form feed included, is
  // left for the caller to reject.
  void skip_white_space() {
    while (pos_ < n_) {
      const unsigned char c = s_[pos_];
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
      ++pos_;
    }
  }

  // The first byte picks the kind; true, false and null are stored before word() checks the rest,
  // which costs nothing because any failure discards the whole tree.
  bool value(Json& out, int depth) {
    skip_white_space();
    if (pos_ == n_) return fail_at_peek(Fault::kEofValue);
    switch (s_[pos_]) {
      case '"': {
        ++pos_;
        std::string text;
        if (!string(text)) return false;
        out = std::move(text);
        return true;
      }
      case '{': return object(out, depth);
      case '[': return array(out, depth);
      case 't':
        out = true;
        return word("true");
      case 'f':
        out = false;
        return word("false");
      case 'n':
        out = nullptr;
        return word("null");
      case '-':
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
        return number(out);
      default: return fail_at_peek(Fault::kExpectedValue);
    }
  }

  // Faults blame the bytes consumed so far: "nulx" fails at column 4, just after the x, and "nu"
  // at the end of the text as EOF.
  bool word(std::string_view w) {
    ++pos_;  // the first letter chose the word
    for (size_t i = 1; i < w.size(); ++i) {
      if (pos_ == n_) return fail_here(Fault::kEofValue);
      if (s_[pos_++] != static_cast<unsigned char>(w[i])) return fail_here(Fault::kExpectedIdent);
    }
    return true;
  }

  bool array(Json& out, int depth) {
    // Checked before the '[' is consumed, so fail_at_peek blames the offset just after the bracket
    // that goes too deep.
    if (depth == kMaxDepth) return fail_at_peek(Fault::kRecursionLimit);
    ++pos_;
    out = Json::array();
    auto& items = *out.get_ptr<Json::array_t*>();
    skip_white_space();
    if (pos_ == n_) return fail_at_peek(Fault::kEofList);
    if (s_[pos_] == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      // The element is appended first and parsed in its slot; `items` stays a valid reference
      // because `out` is not reassigned during the loop.
      items.emplace_back();
      if (!value(items.back(), depth + 1)) return false;
      skip_white_space();
      if (pos_ == n_) return fail_at_peek(Fault::kEofList);
      const unsigned char c = s_[pos_];
      if (c == ']') {
        ++pos_;
        return true;
      }
      if (c != ',') return fail_at_peek(Fault::kExpectedListCommaOrEnd);
      ++pos_;
      skip_white_space();
      // After a comma, the end of the text is EOF while parsing a value and a ']' is a trailing
      // comma, not a missing value.
      if (pos_ == n_) return fail_at_peek(Fault::kEofValue);
      if (s_[pos_] == ']') return fail_at_peek(Fault::kTrailingComma);
    }
  }

  bool object(Json& out, int depth) {
    // Same depth rule as array(): the fault points just after the '{' that goes too deep.
    if (depth == kMaxDepth) return fail_at_peek(Fault::kRecursionLimit);
    ++pos_;
    out = Json::object();
    auto& members = *out.get_ptr<Json::object_t*>();
    skip_white_space();
    if (pos_ == n_) return fail_at_peek(Fault::kEofObject);
    if (s_[pos_] == '}') {
      ++pos_;
      return true;
    }
    // The first key is checked here and each later one at the loop's end, so every pass begins at
    // a key's opening quote.
    if (s_[pos_] != '"') return fail_at_peek(Fault::kKeyMustBeString);
    for (;;) {
      ++pos_;  // the key's opening quote
      std::string key;
      if (!string(key)) return false;
      skip_white_space();
      if (pos_ == n_) return fail_at_peek(Fault::kEofObject);
      if (s_[pos_] != ':') return fail_at_peek(Fault::kExpectedColon);
      ++pos_;
      // A repeated key finds its earlier slot, and the later value replaces it.
      auto slot = members.try_emplace(std::move(key)).first;
      if (!value(slot->second, depth + 1)) return false;
      skip_white_space();
      if (pos_ == n_) return fail_at_peek(Fault::kEofObject);
      unsigned char c = s_[pos_];
      if (c == '}') {
        ++pos_;
        return true;
      }
      if (c != ',') return fail_at_peek(Fault::kExpectedObjectCommaOrEnd);
      ++pos_;
      skip_white_space();
      if (pos_ == n_) return fail_at_peek(Fault::kEofValue);
      c = s_[pos_];
      // As in array(): a '}' after a comma is a trailing comma.
      if (c == '}') return fail_at_peek(Fault::kTrailingComma);
      if (c != '"') return fail_at_peek(Fault::kKeyMustBeString);
    }
  }

  // Reads a string body after its opening quote. Ill-formed UTF-8 is reported
  // only once the string is closed, so a later fault inside it wins.
  bool string(std::string& out) {
    // `run_start` marks the first byte not yet copied to `out`; plain bytes are appended in runs
    // at a quote or backslash rather than one by one.
    size_t run_start = pos_;
    bool ill_formed = false;
    for (;;) {
      // Skips eight bytes at a time while none can end a run; the byte-by-byte code below then
      // handles the byte that stopped it.
      while (n_ - pos_ >= 8) {
        uint64_t w;
        std::memcpy(&w, s_ + pos_, 8);
        if (has_special_byte(w)) break;
        pos_ += 8;
      }
      if (pos_ == n_) return fail_here(Fault::kEofString);
      const unsigned char c = s_[pos_];
      if (c == '"') {
        out.append(reinterpret_cast<const char*>(s_) + run_start, pos_ - run_start);
        ++pos_;
        return ill_formed ? fail_here(Fault::kInvalidCodePoint) : true;
      }
      if (c == '\\') {
        out.append(reinterpret_cast<const char*>(s_) + run_start, pos_ - run_start);
        ++pos_;
        if (!escape(out)) return false;
        run_start = pos_;
      } else if (c < 0x20) {
        ++pos_;
        return fail_here(Fault::kControlCharacter);
      } else if (c >= 0x80) {
        // A non-ASCII byte starts a sequence that utf8::decode checks; its bytes stay in the run
        // and are later copied as they are.
        const auto d = utf8::decode({reinterpret_cast<const char*>(s_), n_}, pos_);
        ill_formed |= !d.valid;
        pos_ += d.length;
      } else {
        ++pos_;
      }
    }
  }

  // After the backslash.
  bool escape(std::string& out) {
    // `pos_++` moves past the escape letter first, so an unknown one such as "\x" is blamed just
    // after the x.
    if (pos_ == n_) return fail_here(Fault::kEofString);
    switch (s_[pos_++]) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': return unicode_escape(out);
      default: return fail_here(Fault::kInvalidEscape);
    }
  }

  bool hex4(uint32_t& unit) {
    // Fewer than four bytes left means the text ends inside the escape: pos_ jumps to the end,
    // where the EOF is reported.
    if (n_ - pos_ < 4) {
      pos_ = n_;
      return fail_here(Fault::kEofString);
    }
    int v = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = hex_value(s_[pos_ + i]);
      // Once a digit is bad, v stays -1; good digits shift in, so "00e9" gives 0xE9, and all four
      // bytes are consumed before a bad one is blamed.
      v = h < 0 ? -1 : (v < 0 ? -1 : (v << 4) | h);
    }
    pos_ += 4;
    if (v < 0) return fail_here(Fault::kInvalidEscape);
    unit = static_cast<uint32_t>(v);
    return true;
  }

  static bool is_lead(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
  static bool is_trail(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

  // After "\u". UTF-16 surrogates must come in pairs; the lenient reader
  // writes U+FFFD for each one that does not.
  bool unicode_escape(std::string& out) {
    uint32_t unit;
    if (!hex4(unit)) return false;
    // A trailing surrogate with no lead before it: the strict reader fails with the lone-surrogate
    // message, the lenient one writes U+FFFD.
    if (is_trail(unit)) {
      if (!lenient_) return fail_here(Fault::kLoneLeadingSurrogate);
      utf8::append(out, 0xFFFD);
      return true;
    }
    // Loops because, in the lenient reader, a lead followed by another lead writes U+FFFD for the
    // first and retries with the second.
    for (;;) {
      if (!is_lead(unit)) {
        utf8::append(out, unit);
        return true;
      }
      if (pos_ == n_) return fail_here(Fault::kEofString);
      // A lead with no backslash after it: the strict reader consumes and blames that byte, while
      // the lenient one writes U+FFFD and leaves the byte for string().
      if (s_[pos_] != '\\') {
        if (!lenient_) {
          ++pos_;
          return fail_here(Fault::kUnexpectedEndOfHexEscape);
        }
        utf8::append(out, 0xFFFD);
        return true;
      }
      ++pos_;
      if (pos_ == n_) return fail_here(Fault::kEofString);
      // Another escape follows the lead: the lenient reader writes U+FFFD for the lead and reads
      // that escape as usual.
      if (s_[pos_] != 'u') {
        if (!lenient_) {
          ++pos_;
          return fail_here(Fault::kUnexpectedEndOfHexEscape);
        }
        utf8::append(out, 0xFFFD);
        return escape(out);  // not \u, so this recurses no further
      }
      ++pos_;
      uint32_t next;
      if (!hex4(next)) return false;
      if (is_trail(next)) {
        utf8::append(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        return true;
      }
      if (!lenient_) return fail_here(Fault::kLoneLeadingSurrogate);
      utf8::append(out, 0xFFFD);
      unit = next;  // may itself lead a pair
    }
  }

  // Integers from -2^63 to 2^64-1 stay integers; anything else is a double.
  bool number(Json& out) {
    const size_t start = pos_;
    const bool negative = s_[pos_] == '-';
    if (negative) ++pos_;
    if (pos_ == n_) return fail_here(Fault::kEofValue);
    uint64_t magnitude = 0;
    bool too_long = false;   // beyond 64 bits
    bool nonzero = false;    // any nonzero digit before the exponent
    const unsigned char first = s_[pos_];
    // A leading zero may not be followed by a digit: "01" fails with invalid number at column 2,
    // just after the 1.
    if (first == '0') {
      ++pos_;
      if (pos_ < n_ && is_digit(s_[pos_])) return fail_at_peek(Fault::kInvalidNumber);
    } else if (is_digit(first)) {
      nonzero = true;
      while (pos_ < n_ && is_digit(s_[pos_])) {
        const unsigned d = s_[pos_++] - '0';
        // Digits are still consumed after an overflow, so the whole token is read; `too_long`
        // sends 18446744073709551616 (2^64) to the double path.
        if (too_long || __builtin_mul_overflow(magnitude, 10, &magnitude) ||
            __builtin_add_overflow(magnitude, d, &magnitude)) {
          too_long = true;
        }
      }
    } else {
      // After '-', anything but a digit is blamed just after it, as in "-x".
      ++pos_;
      return fail_here(Fault::kInvalidNumber);
    }

    bool is_float = false;
    if (pos_ < n_ && s_[pos_] == '.') {
      is_float = true;
      // `digits` is the offset of the first fraction digit; "1." fails, as EOF when the text ends
      // there and as invalid number otherwise.
      const size_t digits = ++pos_;
      while (pos_ < n_ && is_digit(s_[pos_])) nonzero |= s_[pos_++] != '0';
      if (pos_ == digits) {
        return fail_at_peek(pos_ == n_ ? Fault::kEofValue : Fault::kInvalidNumber);
      }
    }
    if (pos_ < n_ && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      is_float = true;
      ++pos_;
      bool negative_exponent = false;
      // The exponent sign is optional; only '-' makes it negative.
      if (pos_ < n_ && (s_[pos_] == '+' || s_[pos_] == '-')) negative_exponent = s_[pos_++] == '-';
      if (pos_ == n_) return fail_here(Fault::kEofValue);
      if (!is_digit(s_[pos_])) {
        ++pos_;
        return fail_here(Fault::kInvalidNumber);
      }
      // An exponent beyond 32 bits is out of range at the digit that
      // overflows, unless it can only make the number zero.
      int32_t exponent = 0;
      bool huge = false;
      while (pos_ < n_ && is_digit(s_[pos_])) {
        const int d = s_[pos_++] - '0';
        if (!huge && (__builtin_mul_overflow(exponent, 10, &exponent) ||
                      __builtin_add_overflow(exponent, d, &exponent))) {
          huge = true;
          // The fault fires at the overflowing digit, so 1e99999999999 fails there, while
          // 0e99999999999 and 1e-99999999999 become zero.
          if (nonzero && !negative_exponent) return fail_here(Fault::kNumberOutOfRange);
        }
      }
      if (huge) {
        // The zero keeps the mantissa's sign, so "-1e-99999999999" gives -0.0.
        out = negative ? -0.0 : 0.0;
        return true;
      }
    }

    // Only a plain integer that fit in 64 bits gets here; non-negative ones stay unsigned.
    if (!is_float && !too_long) {
      if (!negative) {
        out = magnitude;
        return true;
      }
      // Magnitudes up to 2^63 fit int64_t; "-0" gives the integer 0, and more negative integers
      // fall through to a double.
      if (magnitude <= (uint64_t{1} << 63)) {
        out = static_cast<int64_t>(0 - magnitude);  // two's complement: 2^63 gives INT64_MIN
        return true;
      }
    }
    const char* first_char = reinterpret_cast<const char*>(s_) + start;
    const char* last_char = reinterpret_cast<const char*>(s_) + pos_;
    double d = 0;
    // from_chars parses the same token bytes, the '-' included, which the code above has already
    // checked.
    const auto [end, ec] = std::from_chars(first_char, last_char, d);
    if (ec == std::errc::result_out_of_range || end != last_char) {
      // Rare: tell an overflow (a fault) from an underflow (zero or subnormal).
      const std::string copy(first_char, last_char);
      // strtod gives infinity on overflow and zero or a subnormal on underflow, so only infinity
      // fails, blamed at the number's end.
      d = std::strtod(copy.c_str(), nullptr);
      if (std::isinf(d)) return fail_here(Fault::kNumberOutOfRange);
    }
    out = d;
    return true;
  }

  const unsigned char* s_;
  size_t n_;
  // Offset of the next byte to read; it never passes n_.
  size_t pos_ = 0;
  bool lenient_;
  // Read only after a failure has set it.
  Fault fault_ = Fault::kExpectedValue;
  size_t fault_at_ = 0;
};

}  // namespace

// Strict: any unpaired surrogate escape fails the whole text.
Result<Json> parse_json(std::string_view text) { return Reader(text, false).run(); }

// Unpaired surrogate escapes become U+FFFD; everything else is as strict.
Result<Json> parse_json_lenient(std::string_view text) { return Reader(text, true).run(); }

}  // namespace vorn
