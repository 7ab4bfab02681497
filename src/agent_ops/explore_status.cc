// Stand-in until the exploration keeps its name, budgets and counts: an
// empty status object.
#include "agent_ops/explore_status.h"

namespace vorn {

Json explore_status_json(const Exploration&) { return Json::object(); }

}  // namespace vorn
