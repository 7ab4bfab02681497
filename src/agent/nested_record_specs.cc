// The records nested inside requests, one line per field in declaration order.
#include "agent/request_specs.h"

namespace vorn::mapping {

// Built once on the first call and shared after. Field order is also the order of the sequence
// form, where only defaulted fields may be left off the end: ["json"] fails with invalid length 1
// because the optional since must still be given.
const RecordSpec& RecordTraits<InspectOptions>::spec() {
  using R = InspectOptions;
  static const RecordSpec s{"struct InspectOptions", {
      defaulted<&R::format, ChoiceOf<Format>>("format"),
      optional<&R::since, Text>("since"),
      defaulted<&R::query, Text>("query"),
      optional<&R::limit, Usize>("limit"),
      defaulted<&R::interactive, Boolean>("interactive"),
  }};
  return s;
}

const RecordSpec& RecordTraits<Rect>::spec() {
  using R = Rect;
  // Four required numbers; in map form a missing one is reported by the first in this order, so
  // {"width":1,"height":2} reports missing field `x`.
  static const RecordSpec s{"struct Rect", {
      required<&R::x, F64>("x"),
      required<&R::y, F64>("y"),
      required<&R::width, F64>("width"),
      required<&R::height, F64>("height"),
  }};
  return s;
}

const RecordSpec& RecordTraits<DragPoint>::spec() {
  using R = DragPoint;
  // All three are optional, so an empty map reads; which combinations make sense is not checked
  // here.
  static const RecordSpec s{"struct DragPoint", {
      optional<&R::ref, Text>("ref"),
      optional<&R::x, F64>("x"),
      optional<&R::y, F64>("y"),
  }};
  return s;
}

const RecordSpec& RecordTraits<FillField>::spec() {
  using R = FillField;
  // value is the only required key; ref and selector may both be absent.
  static const RecordSpec s{"struct FillField", {
      optional<&R::ref, Text>("ref"),
      optional<&R::selector, Text>("selector"),
      required<&R::value, Text>("value"),
      defaulted<&R::append, Boolean>("append"),
  }};
  return s;
}

const RecordSpec& RecordTraits<ReadTarget>::spec() {
  using R = ReadTarget;
  static const RecordSpec s{"struct ReadTarget", {
      optional<&R::ref, Text>("ref"),
      optional<&R::selector, Text>("selector"),
  }};
  return s;
}

const RecordSpec& RecordTraits<AttrCheck>::spec() {
  using R = AttrCheck;
  static const RecordSpec s{"struct AttrCheck", {
      required<&R::name, Text>("name"),
      optional<&R::value, Text>("value"),
  }};
  return s;
}

const RecordSpec& RecordTraits<EmulateViewport>::spec() {
  using R = EmulateViewport;
  static const RecordSpec s{"struct EmulateViewport", {
      required<&R::width, U32>("width"),
      required<&R::height, U32>("height"),
  }};
  return s;
}

const RecordSpec& RecordTraits<CookieSpec>::spec() {
  using R = CookieSpec;
  static const RecordSpec s{"struct CookieSpec", {
      required<&R::name, Text>("name"),
      required<&R::value, Text>("value"),
      optional<&R::url, Text>("url"),
      optional<&R::domain, Text>("domain"),
      optional<&R::path, Text>("path"),
      optional<&R::expires, F64>("expires"),
      optional<&R::secure, Boolean>("secure"),
      optional<&R::http_only, Boolean>("httpOnly"),
  }};
  return s;
}

const RecordSpec& RecordTraits<Retag>::spec() {
  using R = Retag;
  static const RecordSpec s{"struct Retag", {
      required<&R::i, U64>("i"),
      required<&R::kind, ChoiceOf<RetagKind>>("kind"),
  }};
  return s;
}

const RecordSpec& RecordTraits<ExploreBegin>::spec() {
  using R = ExploreBegin;
  static const RecordSpec s{"struct ExploreBegin", {
      required<&R::name, Text>("name"),
      required<&R::minutes, U32>("minutes"),
      optional<&R::pages, U32>("pages"),
      defaulted<&R::permissions, ListOf<Text>>("permissions"),
  }};
  return s;
}

const RecordSpec& RecordTraits<ExploreEnd>::spec() {
  using R = ExploreEnd;
  static const RecordSpec s{"struct ExploreEnd", {
      optional<&R::dump, Text>("dump"),
  }};
  return s;
}

// read_choice yields the position in this list, so "text" is 0 and "json" is 1.
std::span<const std::string_view> ChoiceTraits<Format>::names() {
  static constexpr std::string_view kNames[] = {"text", "json"};
  return kNames;
}

std::span<const std::string_view> ChoiceTraits<RetagKind>::names() {
  static constexpr std::string_view kNames[] = {"act", "explore"};
  return kNames;
}

}  // namespace vorn::mapping
