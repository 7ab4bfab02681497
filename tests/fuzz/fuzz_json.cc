// Arbitrary bytes through both readers; whatever reads must write and read
// back to the same value, in both written forms.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/json.h"

namespace {

void check_round_trip(const vorn::Json& value) {
  for (const auto& text : {vorn::to_json_line(value), vorn::to_json_file(value)}) {
    auto again = vorn::parse_json(text);
    if (!again.ok() || *again != value) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto strict = vorn::parse_json(text);
  auto lenient = vorn::parse_json_lenient(text);
  // The lenient reader accepts all the strict one does, with the same result.
  if (strict.ok() && (!lenient.ok() || *lenient != *strict)) std::abort();
  if (strict.ok()) {
    check_round_trip(*strict);
  } else if (strict.error().message().find(" at line ") == std::string::npos) {
    std::abort();
  }
  if (lenient.ok()) check_round_trip(*lenient);
  return 0;
}
