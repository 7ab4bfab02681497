/*
 * Turns a parsed request line into a RequestBody. A value that is not an array is read as one
 * action; an array is read element by element into a batch. Reading stops at the first element
 * that fails, and that element's error is returned.
 */
#include "agent/agent_request.h"

namespace vorn {

Result<RequestBody> read_request_body(const Json& value) {
  if (!value.is_array()) {
    auto action = deserialize_action(value);
    if (!action) return std::move(action).error();
    return RequestBody(SingleRequest{std::move(*action)});
  }
  BatchRequest batch;
  batch.actions.reserve(value.size());
  for (const Json& element : value) {
    auto action = deserialize_action(element);
    if (!action) return std::move(action).error();
    batch.actions.push_back(std::move(*action));
  }
  return RequestBody(std::move(batch));
}

}  // namespace vorn
