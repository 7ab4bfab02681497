/*
 * Binds the inspection to this session: its CDP calls run under the request deadline, and the tree
 * is checked against the session's reference table and page generation.
 */
#include "agent_ops/inspect_op.h"

#include "agent/inspect.h"
#include "agent_ops/cdp_call.h"

namespace vorn {

awaitable<Result<Json>> fetch_ax_tree(SessionState& session, StepContext& ctx,
                                      InspectOptions options) {
  CdpCaller call = [&session, &ctx](std::string method, Json params) {
    return cdp_call_with_deadline(session, ctx, std::move(method), std::move(params));
  };
  co_return co_await fetch_ax_tree_with(session.refs, session.page_generation, std::move(options),
                                        std::move(call));
}

}  // namespace vorn
