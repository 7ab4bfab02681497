#pragma once

#include "main/session_state.h"
#include "support/async.h"

namespace vorn {

// Stamps the current tab's last activity just before input is sent, so that
// a wait for a quiet network counts from this input.
inline void touch_current_tab(SessionState& session) {
  if (session.current < session.tabs.size()) {
    session.tabs[session.current].last_activity = Clock::now();
  }
}

}  // namespace vorn
