#pragma once

// Which declaration each request record and choice is read by. The
// declarations themselves live in nested_record_specs.cc and
// action_specs.cc; this header only ties the types to them.

#include <span>
#include <string_view>

#include "agent/action.h"
#include "agent/record_reader.h"
#include "agent/request_records.h"

namespace vorn::mapping {

#define VORN_DECLARE_RECORD_SPEC(Type) \
  template <>                          \
  struct RecordTraits<Type> {          \
    static const RecordSpec& spec();   \
  }

VORN_DECLARE_RECORD_SPEC(InspectOptions);
VORN_DECLARE_RECORD_SPEC(Rect);
VORN_DECLARE_RECORD_SPEC(DragPoint);
VORN_DECLARE_RECORD_SPEC(FillField);
VORN_DECLARE_RECORD_SPEC(ReadTarget);
VORN_DECLARE_RECORD_SPEC(AttrCheck);
VORN_DECLARE_RECORD_SPEC(EmulateViewport);
VORN_DECLARE_RECORD_SPEC(CookieSpec);
VORN_DECLARE_RECORD_SPEC(Retag);
VORN_DECLARE_RECORD_SPEC(ExploreBegin);
VORN_DECLARE_RECORD_SPEC(ExploreEnd);

// The variants' own fields. For state, inspect, navigate and wait these are
// the keys beside the flattened InspectOptions.
VORN_DECLARE_RECORD_SPEC(action::State);
VORN_DECLARE_RECORD_SPEC(action::Inspect);
VORN_DECLARE_RECORD_SPEC(action::Screenshot);
VORN_DECLARE_RECORD_SPEC(action::Hover);
VORN_DECLARE_RECORD_SPEC(action::Navigate);
VORN_DECLARE_RECORD_SPEC(action::Click);
VORN_DECLARE_RECORD_SPEC(action::Type);
VORN_DECLARE_RECORD_SPEC(action::Press);
VORN_DECLARE_RECORD_SPEC(action::Scroll);
VORN_DECLARE_RECORD_SPEC(action::Wait);
VORN_DECLARE_RECORD_SPEC(action::Eval);
VORN_DECLARE_RECORD_SPEC(action::Read);
VORN_DECLARE_RECORD_SPEC(action::Assert);
VORN_DECLARE_RECORD_SPEC(action::Fill);
VORN_DECLARE_RECORD_SPEC(action::Upload);
VORN_DECLARE_RECORD_SPEC(action::Drag);
VORN_DECLARE_RECORD_SPEC(action::Tabs);
VORN_DECLARE_RECORD_SPEC(action::Network);
VORN_DECLARE_RECORD_SPEC(action::Emulate);
VORN_DECLARE_RECORD_SPEC(action::Evidence);
VORN_DECLARE_RECORD_SPEC(action::Replay);
VORN_DECLARE_RECORD_SPEC(action::Cookies);
VORN_DECLARE_RECORD_SPEC(action::Storage);
VORN_DECLARE_RECORD_SPEC(action::Expect);
VORN_DECLARE_RECORD_SPEC(action::Explore);

#undef VORN_DECLARE_RECORD_SPEC

template <>
struct ChoiceTraits<Format> {
  static std::span<const std::string_view> names();
};

template <>
struct ChoiceTraits<RetagKind> {
  static std::span<const std::string_view> names();
};

}  // namespace vorn::mapping
