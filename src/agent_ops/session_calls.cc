// Stand-ins until the session core and page scripting provide these.
#include "agent_ops/session_calls.h"

namespace vorn {

awaitable<Result<std::uint64_t>> send_cdp(CdpConnection&, std::string method, Json) {
  co_return Error("page actions are not available yet (" + method + ")");
}

awaitable<Status> select_tab(SessionState&, CdpConnection&, std::size_t, Viewport) {
  co_return Error("page actions are not available yet (select_tab)");
}

awaitable<Result<Json>> evaluate(SessionState&, StepContext&, std::string, std::uint32_t, bool) {
  co_return Error("page actions are not available yet (Runtime.evaluate)");
}

}  // namespace vorn
