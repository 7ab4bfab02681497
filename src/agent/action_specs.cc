// The fields of each kind of action, one line per field in declaration order.
// The name is what array-form messages call the kind.
#include "agent/request_specs.h"

namespace vorn::mapping {
namespace {

// hover and click share their keys; only their names differ.
template <class R>
RecordSpec pointer_target(std::string_view name) {
  // The order of these lines is the order of the fields in array form, after the op, so both hover
  // and click read as [op, ref, selector, x, y]. All four keys are optional, which lets an object
  // give any mix of them, for example only "ref" or only "x" and "y"; the action decides later
  // which mix it accepts.
  return RecordSpec{name, {
      optional<&R::ref, Text>("ref"),
      optional<&R::selector, Text>("selector"),
      optional<&R::x, F64>("x"),
      optional<&R::y, F64>("y"),
  }};
}

}  // namespace

using namespace vorn::action;

// Each spec() builds its RecordSpec once, in a function-local static, which C++ initializes on
// first use even when several threads call it at once. Callers may therefore keep the returned
// reference for the life of the program.
const RecordSpec& RecordTraits<State>::spec() {
  // The name string is what array-form messages call this kind. "snapshot" uses the defaulted rule
  // rather than the optional one because the member is a plain bool, not a std::optional.
  static const RecordSpec s{"struct variant Action::State", {
      defaulted<&State::snapshot, Boolean>("snapshot"),
  }};
  return s;
}

const RecordSpec& RecordTraits<Inspect>::spec() {
  static const RecordSpec s{"struct variant Action::Inspect", {}};
  return s;
}

const RecordSpec& RecordTraits<Screenshot>::spec() {
  using R = Screenshot;
  // Each codec matches its member's type: RegionCodec fills std::optional<Region>, and U32 fills
  // the std::uint32_t width.
  static const RecordSpec s{"struct variant Action::Screenshot", {
      optional<&R::region, RegionCodec>("region"),
      optional<&R::ref, Text>("ref"),
      defaulted<&R::labels, Boolean>("labels"),
      optional<&R::width, U32>("width"),
      optional<&R::since, Text>("since"),
      defaulted<&R::diff, Boolean>("diff"),
  }};
  return s;
}

const RecordSpec& RecordTraits<Hover>::spec() {
  // The spec is copied from the shared builder into this kind's own static, so hover and click
  // keep separate specs that differ only in name.
  static const RecordSpec s = pointer_target<Hover>("struct variant Action::Hover");
  return s;
}

const RecordSpec& RecordTraits<Navigate>::spec() {
  // "url" is required, matching the header, where Navigate::url is a plain std::string with no
  // optional wrapper.
  static const RecordSpec s{"struct variant Action::Navigate", {
      required<&Navigate::url, Text>("url"),
      defaulted<&Navigate::snapshot, Boolean>("snapshot"),
  }};
  return s;
}

const RecordSpec& RecordTraits<Click>::spec() {
  static const RecordSpec s = pointer_target<Click>("struct variant Action::Click");
  return s;
}

const RecordSpec& RecordTraits<Type>::spec() {
  using R = Type;
  // "text" comes first and is the only required field, so in array form the first element after
  // the op is always the text.
  static const RecordSpec s{"struct variant Action::Type", {
      required<&R::text, Text>("text"),
      defaulted<&R::clear, Boolean>("clear"),
      optional<&R::ref, Text>("ref"),
      optional<&R::selector, Text>("selector"),
  }};
  return s;
}

const RecordSpec& RecordTraits<Press>::spec() {
  static const RecordSpec s{"struct variant Action::Press", {
      required<&Press::key, Text>("key"),
  }};
  return s;
}

const RecordSpec& RecordTraits<Scroll>::spec() {
  using R = Scroll;
  static const RecordSpec s{"struct variant Action::Scroll", {
      optional<&R::dy, I32>("dy"),
      optional<&R::to, Text>("to"),
      optional<&R::ref, Text>("ref"),
  }};
  return s;
}

const RecordSpec& RecordTraits<Wait>::spec() {
  using R = Wait;
  static const RecordSpec s{"struct variant Action::Wait", {
      optional<&R::url_contains, Text>("url_contains"),
      optional<&R::selector, Text>("selector"),
      optional<&R::gone, Text>("gone"),
      optional<&R::text, Text>("text"),
      optional<&R::network_idle, Boolean>("network_idle"),
      optional<&R::timeout_ms, U64>("timeout_ms"),
      defaulted<&R::snapshot, Boolean>("snapshot"),
  }};
  return s;
}

const RecordSpec& RecordTraits<Eval>::spec() {
  static const RecordSpec s{"struct variant Action::Eval", {
      required<&Eval::js, Text>("js"),
  }};
  return s;
}

const RecordSpec& RecordTraits<Read>::spec() {
  using R = Read;
  static const RecordSpec s{"struct variant Action::Read", {
      optional<&R::ref, Text>("ref"),
      optional<&R::selector, Text>("selector"),
      optional<&R::targets, ListOf<RecordOf<ReadTarget>>>("targets"),
      optional<&R::limit, Usize>("limit"),
  }};
  return s;
}

const RecordSpec& RecordTraits<Assert>::spec() {
  using R = Assert;
  static const RecordSpec s{"struct variant Action::Assert", {
      optional<&R::ref, Text>("ref"),
      optional<&R::selector, Text>("selector"),
      optional<&R::count, U32>("count"),
      optional<&R::visible, Boolean>("visible"),
      optional<&R::text, Text>("text"),
      optional<&R::value, Text>("value"),
      optional<&R::checked, Boolean>("checked"),
      optional<&R::attr, RecordOf<AttrCheck>>("attr"),
      optional<&R::url_contains, Text>("url_contains"),
      optional<&R::title_contains, Text>("title_contains"),
  }};
  return s;
}

const RecordSpec& RecordTraits<Fill>::spec() {
  static const RecordSpec s{"struct variant Action::Fill", {
      required<&Fill::fields, ListOf<RecordOf<FillField>>>("fields"),
  }};
  return s;
}

const RecordSpec& RecordTraits<Upload>::spec() {
  // Both fields are required: the single ref and the list of file name strings.
  static const RecordSpec s{"struct variant Action::Upload", {
      required<&Upload::ref, Text>("ref"),
      required<&Upload::files, ListOf<Text>>("files"),
  }};
  return s;
}

const RecordSpec& RecordTraits<Drag>::spec() {
  using R = Drag;
  static const RecordSpec s{"struct variant Action::Drag", {
      optional<&R::from, RecordOf<DragPoint>>("from"),
      optional<&R::to, RecordOf<DragPoint>>("to"),
      optional<&R::steps, U8>("steps"),
  }};
  return s;
}

const RecordSpec& RecordTraits<Tabs>::spec() {
  static const RecordSpec s{"struct variant Action::Tabs", {
      optional<&Tabs::select, Usize>("select"),
  }};
  return s;
}

const RecordSpec& RecordTraits<Network>::spec() {
  static const RecordSpec s{"struct variant Action::Network", {
      optional<&Network::limit, Usize>("limit"),
      optional<&Network::id, Text>("id"),
  }};
  return s;
}

const RecordSpec& RecordTraits<Emulate>::spec() {
  using R = Emulate;
  static const RecordSpec s{"struct variant Action::Emulate", {
      optional<&R::viewport, RecordOf<EmulateViewport>>("viewport"),
      optional<&R::network, Text>("network"),
      optional<&R::cpu, F64>("cpu"),
      optional<&R::theme, Text>("theme"),
      optional<&R::clear, Boolean>("clear"),
  }};
  return s;
}

const RecordSpec& RecordTraits<Evidence>::spec() {
  using R = Evidence;
  static const RecordSpec s{"struct variant Action::Evidence", {
      optional<&R::limit, Usize>("limit"),
      optional<&R::action, Text>("action"),
      defaulted<&R::report, Boolean>("report"),
      optional<&R::dump, Text>("dump"),
      optional<&R::retag, ListOf<RecordOf<Retag>>>("retag"),
  }};
  return s;
}

const RecordSpec& RecordTraits<Replay>::spec() {
  using R = Replay;
  static const RecordSpec s{"struct variant Action::Replay", {
      optional<&R::file, Text>("file"),
      optional<&R::steps, ListOf<AnyJson>>("steps"),
      optional<&R::kind, Text>("kind"),
      optional<&R::from, U64>("from"),
      optional<&R::dump, Text>("dump"),
  }};
  return s;
}

const RecordSpec& RecordTraits<Cookies>::spec() {
  using R = Cookies;
  static const RecordSpec s{"struct variant Action::Cookies", {
      optional<&R::set, ListOf<RecordOf<CookieSpec>>>("set"),
      optional<&R::get, Text>("get"),
      optional<&R::clear, Boolean>("clear"),
  }};
  return s;
}

const RecordSpec& RecordTraits<Storage>::spec() {
  using R = Storage;
  static const RecordSpec s{"struct variant Action::Storage", {
      optional<&R::kind, Text>("kind"),
      optional<&R::set, StringMap>("set"),
      optional<&R::get, Text>("get"),
      optional<&R::clear, Boolean>("clear"),
  }};
  return s;
}

const RecordSpec& RecordTraits<Expect>::spec() {
  using R = Expect;
  static const RecordSpec s{"struct variant Action::Expect", {
      optional<&R::url_contains, Text>("url_contains"),
      optional<&R::method, Text>("method"),
      optional<&R::failed, Boolean>("failed"),
      optional<&R::status, I64>("status"),
      optional<&R::body_contains, Text>("body_contains"),
  }};
  return s;
}

const RecordSpec& RecordTraits<Explore>::spec() {
  static const RecordSpec s{"struct variant Action::Explore", {
      optional<&Explore::begin, RecordOf<ExploreBegin>>("begin"),
      optional<&Explore::end, RecordOf<ExploreEnd>>("end"),
  }};
  return s;
}

}  // namespace vorn::mapping
