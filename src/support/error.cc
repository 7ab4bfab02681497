/*
 * Renders an Error as the text written to standard error, indenting each continuation line of a
 * multi-line cause so it sits under the cause's first line.
 */
#include "support/error.h"

#include <cstdio>

namespace vorn {

namespace {

// Continues a multi-line cause under its first line.
void append_indented(std::string& out, const std::string& text, std::string_view indent) {
  for (char c : text) {
    out += c;
    if (c == '\n') out += indent;
  }
}

}  // namespace

std::string format_error_report(const Error& e) {
  std::string out = "Error: " + e.message();
  const auto& causes = e.causes();
  if (!causes.empty()) {
    out += "\n\nCaused by:\n";
    if (causes.size() == 1) {
      out += "    ";
      append_indented(out, causes[0], "    ");
      out += '\n';
    } else {
      for (size_t i = 0; i < causes.size(); ++i) {
        char num[32];
        // Pads the index to five columns, so cause 0 starts with "    0: ", seven characters, the
        // width of the seven-space continuation indent passed below.
        std::snprintf(num, sizeof num, "%5zu: ", i);
        out += num;
        append_indented(out, causes[i], "       ");
        out += '\n';
      }
    }
    return out;
  }
  out += '\n';
  return out;
}

}  // namespace vorn
