// Stand-in until the inspection lands: every snapshot fails plainly.
#include "agent_ops/page_snapshot.h"

namespace vorn {

awaitable<Result<Json>> take_page_snapshot(SessionState&, StepContext&, InspectOptions) {
  co_return Error("inspection is not available yet");
}

}  // namespace vorn
