// The JSON writer and the one textual form of floats.
#include "support/json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "support/utf8.h"

namespace vorn {

namespace {

// Bytes that a string can hold as they are: printable ASCII other than the
// quotation mark and the backslash.
constexpr bool kPlain[128] = {
    // 0x00-0x1F: control characters are escaped
    false, false, false, false, false, false, false, false, false, false, false,
    false, false, false, false, false, false, false, false, false, false, false,
    false, false, false, false, false, false, false, false, false, false,
    // 0x20-0x7F
    true, true, false, true, true, true, true, true, true, true, true, true, true, true, true, true,
    true, true, true, true, true, true, true, true, true, true, true, true, true, true, true, true,
    true, true, true, true, true, true, true, true, true, true, true, true, true, true, true, true,
    true, true, true, true, true, true, true, true, true, true, true, true, false, true, true, true,
    true, true, true, true, true, true, true, true, true, true, true, true, true, true, true, true,
    true, true, true, true, true, true, true, true, true, true, true, true, true, true, true, true,
};

class Writer {
 public:
  Writer(std::string& out, bool indented) : out_(out), indented_(indented) {}

  void value(const Json& v, int level) {
    switch (v.type()) {
      case Json::value_t::null: out_ += "null"; return;
      case Json::value_t::boolean: out_ += v.get<bool>() ? "true" : "false"; return;
      case Json::value_t::number_integer: integer(v.get<int64_t>()); return;
      case Json::value_t::number_unsigned: integer(v.get<uint64_t>()); return;
      case Json::value_t::number_float: {
        const double d = v.get<double>();
        // JSON has no NaN or infinity; such a value is written as null.
        if (std::isfinite(d)) {
          out_ += format_float(d);
        } else {
          out_ += "null";
        }
        return;
      }
      case Json::value_t::string: string(*v.get_ptr<const Json::string_t*>()); return;
      case Json::value_t::array: array(*v.get_ptr<const Json::array_t*>(), level); return;
      case Json::value_t::object: object(*v.get_ptr<const Json::object_t*>(), level); return;
      case Json::value_t::binary:
      case Json::value_t::discarded:
        // Never built by this program; written as null rather than failing.
        out_ += "null";
        return;
    }
    out_ += "null";
  }

 private:
  template <class Int>
  void integer(Int i) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, i);
    out_.append(buf, r.ptr);
  }

  void line_break(int level) {
    if (!indented_) return;
    out_ += '\n';
    out_.append(static_cast<size_t>(level) * 2, ' ');
  }

  void array(const Json::array_t& items, int level) {
    if (items.empty()) {
      out_ += "[]";
      return;
    }
    out_ += '[';
    bool first = true;
    for (const auto& item : items) {
      if (!first) out_ += ',';
      first = false;
      line_break(level + 1);
      value(item, level + 1);
    }
    line_break(level);
    out_ += ']';
  }

  void object(const Json::object_t& members, int level) {
    if (members.empty()) {
      out_ += "{}";
      return;
    }
    out_ += '{';
    bool first = true;
    for (const auto& [key, item] : members) {  // std::map: ascending byte order
      if (!first) out_ += ',';
      first = false;
      line_break(level + 1);
      string(key);
      out_ += indented_ ? ": " : ":";
      value(item, level + 1);
    }
    line_break(level);
    out_ += '}';
  }

  // Ill-formed UTF-8 in a held string is written as U+FFFD, one per maximal
  // ill-formed sequence, so the output is always valid JSON.
  void string(std::string_view s) {
    out_ += '"';
    size_t i = 0;
    while (i < s.size()) {
      size_t run = i;
      while (run < s.size()) {
        const auto c = static_cast<unsigned char>(s[run]);
        if (c >= 0x80 || !kPlain[c]) break;
        ++run;
      }
      out_.append(s.data() + i, run - i);
      i = run;
      if (i == s.size()) break;
      const auto c = static_cast<unsigned char>(s[i]);
      if (c >= 0x80) {
        const auto d = utf8::decode(s, i);
        if (d.valid) {
          out_.append(s.data() + i, d.length);
        } else {
          out_ += "\xEF\xBF\xBD";
        }
        i += d.length;
        continue;
      }
      ++i;
      switch (c) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '\b': out_ += "\\b"; break;
        case '\t': out_ += "\\t"; break;
        case '\n': out_ += "\\n"; break;
        case '\f': out_ += "\\f"; break;
        case '\r': out_ += "\\r"; break;
        default: {
          static constexpr char kHex[] = "0123456789abcdef";
          const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
          out_.append(esc, 6);
        }
      }
    }
    out_ += '"';
  }

  std::string& out_;
  bool indented_;
};

}  // namespace

std::string to_json_line(const Json& value) {
  std::string out;
  Writer(out, false).value(value, 0);
  return out;
}

std::string to_json_file(const Json& value) {
  std::string out;
  Writer(out, true).value(value, 0);
  return out;
}

// The shortest digits that read back as the same double, laid out as plain
// decimals while that stays short ("200.0", "0.001") and in exponent form
// otherwise ("1e300", "1.5e-7").
std::string format_float(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, r.ptr - buf);  // "-d.ddde+XX"
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  const int n = static_cast<int>(digits.size());
  const int point = exponent + 1;  // digits before the decimal point
  if (point >= n && point <= 16) {
    out += digits;
    out.append(point - n, '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    out.append(digits, 0, point);
    out += '.';
    out.append(digits, point);
  } else if (point > -5 && point <= 0) {
    out += "0.";
    out.append(-point, '0');
    out += digits;
  } else {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += std::to_string(exponent);
  }
  return out;
}

}  // namespace vorn
