// Stand-in until the session core lands: every page action fails plainly.
#include "agent_ops/cdp_call.h"

namespace vorn {

awaitable<Result<Json>> cdp_call_with_deadline(SessionState&, StepContext&, std::string method,
                                               Json) {
  co_return Error("page actions are not available yet (" + method + ")");
}

awaitable<Result<Json>> cdp_request(SessionState&, StepContext&, std::string label,
                                    std::uint64_t) {
  co_return Error("page actions are not available yet (" + label + ")");
}

awaitable<CdpWaitResult> await_cdp_reply(StepContext&, Deadline) {
  co_return Result<Json>(Error("page actions are not available yet"));
}

}  // namespace vorn
