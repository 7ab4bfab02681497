/*
 * Turns a URL's host text into its serialized form, with parse_host choosing the route. Bracketed
 * text goes through the IPv6 parser and serializer, and a host of a non-special scheme is only
 * checked for forbidden bytes and percent-encoded. A special host is percent-decoded, checked for
 * forbidden bytes, mapped to ASCII label by label through libidn2, and checked again. It is then
 * read as IPv4 when its last label looks numeric. Each failure is an Error with a short reason.
 */
#include "support/url_host.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include <idn2.h>

#include "support/percent_encode.h"

namespace vorn {
namespace {

bool is_forbidden_host_byte(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// Domains also forbid '%', so decoding must happen first, and a '%' left over fails: "a%25b"
// decodes to "a%b" and is rejected.
bool is_forbidden_domain_byte(unsigned char c) {
  return is_forbidden_host_byte(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_digit(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// There is always at least one part: "" gives [""] and "a." gives ["a", ""].
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto dot = text.find('.');
    parts.push_back(text.substr(0, dot));
    if (dot == text.npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

// One part of an IPv4 address: decimal, "0x" hex or leading-zero octal; an
// empty hex part is 0. Values saturate just above 32 bits.
std::optional<uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  // "0x" alone leaves nothing, so the loop never runs and the part is 0; a lone "0" stays decimal.
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  uint64_t value = 0;
  for (char c : part) {
    int digit = hex_digit(c);
    // hex_digit serves all three radixes, and a digit too large for the radix, such as '8' in "08"
    // or 'a' in a decimal part, rejects the part.
    if (digit < 0 || digit >= radix) return std::nullopt;
    // Clamping at 2^33 keeps the multiplication from overflowing while staying above every
    // accepted value, the largest being 2^32 - 1.
    value = std::min<uint64_t>(value * radix + digit, uint64_t{1} << 33);
  }
  return value;
}

// A domain whose last label (ignoring one trailing dot) looks numeric must
// be an IPv4 address: "1.2.3.4.5" or "foo.09" fail instead of passing as names.
bool ends_in_number(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty()) {
    // Only an empty domain has a single empty part.
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  // An all-decimal label counts even when it cannot parse, so "foo.09" goes to parse_ipv4 and
  // fails there; "com" does not count, because 'c' is no decimal digit.
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view domain) {
  const Error invalid("invalid IPv4 address");
  auto parts = split_dots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return invalid;
  std::vector<uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return invalid;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return invalid;
  // The last number fills every byte the earlier parts left.
  const uint64_t last = numbers.back();
  // With n numbers, the last may fill 5 - n bytes. For "1.2.3" it must be below 2^16, and the
  // address becomes 1.2.0.3.
  if (last >= (uint64_t{1} << (8 * (5 - numbers.size())))) return invalid;
  uint64_t address = last;
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::string serialize_ipv6(const std::array<uint16_t, 8>& pieces) {
  // The first longest run of two or more zero pieces becomes "::".
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best_len) best = i, best_len = j - i;
    i = j == i ? i + 1 : j;
  }
  std::string out = "[";
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      // The piece before the run has already written its ':', so one more is enough unless the run
      // starts the address. A run that reaches the end leaves the loop right after, so pieces
      // 1,0,0,0,0,0,0,0 give "[1::]".
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    std::string piece;
    // Lowercase hex without leading zeros; a zero piece prints nothing here and becomes "0" below.
    for (unsigned v = pieces[i]; v; v >>= 4) piece.insert(piece.begin(), kHex[v & 0xF]);
    out += piece.empty() ? "0" : piece;
    if (i != 7) out += ':';
  }
  return out + "]";
}

Result<std::string> parse_ipv6(std::string_view in) {
  const Error invalid("invalid IPv6 address");
  std::array<uint16_t, 8> pieces{};
  int index = 0;
  int compress = -1;
  std::size_t p = 0;
  auto at = [&](std::size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : -1; };
  // A leading ':' must be part of "::". compress records the piece index at which the pieces after
  // "::" begin.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return invalid;
    p += 2;
    compress = ++index;
  }
  while (at(p) != -1) {
    if (index == 8) return invalid;
    if (at(p) == ':') {
      if (compress != -1) return invalid;
      ++p;
      compress = ++index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // A piece takes at most four hex digits; a fifth is neither ':' nor the end, so it fails
    // below.
    while (length < 4 && at(p) != -1 && hex_digit(in[p]) >= 0) {
      value = value * 16 + hex_digit(in[p]);
      ++p, ++length;
    }
    if (at(p) == '.') {
      // An IPv4 address in the last 32 bits.
      if (length == 0 || index > 6) return invalid;
      p -= length;
      int seen = 0;
      while (at(p) != -1) {
        if (seen > 0) {
          if (at(p) != '.' || seen >= 4) return invalid;
          ++p;
        }
        if (at(p) == -1 || !is_digit(in[p])) return invalid;
        int octet = -1;
        while (at(p) != -1 && is_digit(in[p])) {
          // An octet that is already 0 takes no more digits, which rejects "01" but accepts "0".
          if (octet == 0) return invalid;  // no leading zeros
          octet = (octet < 0 ? 0 : octet * 10) + (in[p] - '0');
          if (octet > 255) return invalid;
          ++p;
        }
        pieces[index] = static_cast<uint16_t>(pieces[index] * 0x100 + octet);
        if (++seen == 2 || seen == 4) ++index;
      }
      if (seen != 4) return invalid;
      break;
    }
    if (at(p) == ':') {
      // A ':' that ends the text, as in "1:", leaves a piece missing.
      if (at(++p) == -1) return invalid;
    } else if (at(p) != -1) {
      return invalid;
    }
    pieces[index++] = static_cast<uint16_t>(value);
  }
  if (compress != -1) {
    int swaps = index - compress;
    // Moves the pieces written after "::" to the end of the array and leaves zeros in the gap, so
    // "1::2" ends as 1,0,0,0,0,0,0,2.
    for (int i = 7; i != 0 && swaps > 0; --i, --swaps) std::swap(pieces[i], pieces[compress + swaps - 1]);
  } else if (index != 8) {
    // Without "::", all eight pieces must be given.
    return invalid;
  }
  return serialize_ipv6(pieces);
}

// UTS 46 processing, label by label: an ASCII label is only lower-cased (as
// browsers do, "xn--" labels included), so libidn2's stricter IDNA 2008 checks
// apply only to labels that hold non-ASCII text.
Result<std::string> domain_to_ascii(std::string domain) {
  // The full stops UTS 46 maps to '.', so that labels split as it would split them.
  for (std::string_view dot : {"\xE3\x80\x82", "\xEF\xBC\x8E", "\xEF\xBD\xA1"})
    for (auto at = domain.find(dot); at != domain.npos; at = domain.find(dot, at + 1)) domain.replace(at, dot.size(), ".");
  std::string out;
  bool first = true;
  // Empty labels are kept, so a trailing dot survives into the ASCII form.
  for (std::string_view label : split_dots(domain)) {
    if (!first) out += '.';
    first = false;
    if (std::all_of(label.begin(), label.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      for (char c : label) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      continue;
    }
    char* ascii = nullptr;
    // idn2_to_ascii_8z needs a NUL-terminated string, and a string_view into `domain` is not one.
    const std::string owned(label);
    const int rc = idn2_to_ascii_8z(owned.c_str(), &ascii, IDN2_NONTRANSITIONAL);
    // The library's own message becomes the error's cause.
    if (rc != IDN2_OK) return Error("invalid international domain name").caused_by(idn2_strerror(rc));
    out += ascii;
    // libidn2 allocates the output buffer, which goes back through idn2_free once it has been
    // copied.
    idn2_free(ascii);
  }
  return out;
}

Result<std::string> parse_opaque_host(std::string_view input) {
  // Unlike domains, opaque hosts may hold '%' and the bytes not listed as forbidden; what remains
  // goes through append_percent_encoded with the C0 control set.
  if (std::any_of(input.begin(), input.end(), [](char c) { return is_forbidden_host_byte(c); }))
    return Error("invalid host character");
  std::string out;
  append_percent_encoded(out, input, EncodeSet::kC0Control);
  return out;
}

bool has_forbidden_domain_byte(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return is_forbidden_domain_byte(c); });
}

}  // namespace

Result<std::string> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    // A lone '[' or an unclosed bracket fails before the IPv6 parser runs; the brackets are
    // stripped here and serialize_ipv6 adds them back.
    if (input.size() < 2 || input.back() != ']') return Error("invalid IPv6 address");
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (!special) return parse_opaque_host(input);
  // Decoding comes first, so percent-encoded bytes such as "%2F" are checked as the bytes they
  // decode to.
  std::string domain = percent_decode(input);
  if (has_forbidden_domain_byte(domain)) return Error("invalid domain character");
  auto ascii = domain_to_ascii(std::move(domain));
  if (!ascii) return ascii;
  // Mapping can produce a forbidden character (a full-width '/', say).
  if (has_forbidden_domain_byte(*ascii)) return Error("invalid domain character");
  // An empty input passes every earlier step and comes out of domain_to_ascii as an empty string,
  // so it is caught here.
  if (ascii->empty()) return Error("empty host");
  // A numeric-looking host never falls back to being a name, so a failed IPv4 parse becomes the
  // host's error.
  if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
  // Chromium writes '*' in a host name as "%2A"; match it so the browser
  // reports our URLs back unchanged.
  std::string name;
  for (char c : *ascii) name += c == '*' ? std::string_view("%2A") : std::string_view(&c, 1);
  return name;
}

}  // namespace vorn
