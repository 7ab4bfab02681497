// Arbitrary JSON values fed to the request reader: it must never crash, and
// every failure must be one message without causes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "agent/action.h"

namespace {

void check(const vorn::Json& value) {
  vorn::Result<vorn::Action> action = vorn::deserialize_action(value);
  if (!action.ok() && (action.error().message().empty() || !action.error().causes().empty())) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const vorn::Json value = vorn::Json::parse(data + 1, data + size, nullptr, false);
  if (value.is_discarded()) return 0;
  check(value);

  // Random text rarely spells a valid op, so the first byte also picks one and
  // the value is read again as that kind's content, to reach every reader.
  const std::string op(vorn::kActionOps[data[0] % vorn::kActionOps.size()]);
  if (value.is_object()) {
    vorn::Json tagged = value;
    tagged["op"] = op;
    check(tagged);
  } else if (value.is_array()) {
    vorn::Json tagged = vorn::Json::array({op});
    for (const vorn::Json& element : value) tagged.push_back(element);
    check(tagged);
    const auto& elements = value.get_ref<const vorn::Json::array_t&>();
    vorn::Result<std::vector<vorn::Action>> actions = vorn::parse_actions(elements);
    if (actions.ok() && actions->size() != elements.size()) std::abort();
  }
  return 0;
}
