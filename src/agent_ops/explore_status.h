#pragma once

// The running exploration's status object, as the state report shows it.

#include "explore/exploration.h"
#include "support/json.h"

namespace vorn {

Json explore_status_json(const Exploration& exploration);

}  // namespace vorn
