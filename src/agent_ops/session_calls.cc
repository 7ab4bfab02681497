// Stand-in until the session core lands: handling a browser message fails
// plainly.
#include "agent_ops/session_calls.h"

namespace vorn {

awaitable<Status> handle_cdp_message(Json, SessionState&, CdpConnection&, const RequestBlocker&,
                                     const Viewport&) {
  co_return Error("browser events are not handled yet");
}

}  // namespace vorn
