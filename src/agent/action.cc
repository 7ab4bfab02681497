/*
 * Turns one JSON value into an Action, then a list of values into a list of Actions. A value is
 * either an object whose "op" member names the kind, or an array whose first element does. The
 * op's position in kActionOps selects a reader from kReaders, a table with one entry per Action
 * alternative in variant order, so kActionOps must list the ops in that same order. The chosen
 * reader fills the record from the remaining members or elements.
 */
#include "agent/action.h"

#include <utility>

#include "agent/mapping_messages.h"
#include "agent/request_specs.h"

namespace vorn {
namespace {

using mapping::Member;
using mapping::RecordSpec;
using mapping::RecordTraits;

// What follows the tag: an object's other members (ascending key order) or
// an array's other elements.
struct Content {
  // Only members is filled for the object form, and only elements for the array form. Both refer
  // into the parsed value, which must outlive this struct.
  bool is_array = false;
  std::vector<Member> members;
  std::span<const Json> elements;
};

// True for records with an options member, whose InspectOptions fields sit in the same object as
// the record's own fields.
template <class V>
constexpr bool kHasFlattenedOptions = requires(V v) { v.options; };

template <class V>
Result<Action> read_variant(const Content& content) {
  if constexpr (std::is_same_v<V, action::Close>) {
    return Action(action::Close{});  // whatever follows the tag is ignored
  } else {
    const RecordSpec& spec = RecordTraits<V>::spec();
    V record{};
    Status status;
    if constexpr (kHasFlattenedOptions<V>) {
      // Flattened options can only be matched by name, so the positional array form is rejected
      // for these kinds.
      if (content.is_array) return Error("invalid type: sequence, expected " + std::string(spec.name));
      status = mapping::read_flattened(content.members, spec, &record,
                                       RecordTraits<InspectOptions>::spec(), &record.options);
    } else if (content.is_array) {
      status = mapping::read_record_elements(content.elements, spec, &record);
    } else {
      status = mapping::read_record_members(content.members, spec, &record);
    }
    if (!status) return std::move(status).error();
    return Action(std::move(record));
  }
}

using VariantReader = Result<Action> (*)(const Content&);

// Builds one reader per alternative, in index order, so that index i reads alternative i.
template <std::size_t... I>
constexpr std::array<VariantReader, sizeof...(I)> make_readers(std::index_sequence<I...>) {
  return {&read_variant<std::variant_alternative_t<I, Action>>...};
}

constexpr auto kReaders = make_readers(std::make_index_sequence<std::variant_size_v<Action>>());

Result<std::size_t> identify_action_op_in_value(const Json& op) {
  if (!op.is_string()) return mapping::invalid_type(op, "variant identifier");
  return identify_action_op(op.get_ref<const std::string&>());
}

// The tag settles the kind before any field is read, so a bad or missing
// "op" decides the message whatever else is wrong.
Result<std::size_t> read_tagged_object(const Json& object, Content& content) {
  std::optional<std::size_t> index;
  // If "op" appears more than once, each occurrence is checked and the last one decides. The first
  // invalid one returns its error at once.
  for (const Member& member : mapping::buffer_object_content(object)) {
    if (member.first == "op") {
      Result<std::size_t> found = identify_action_op_in_value(*member.second);
      if (!found) return found;
      index = *found;
    } else {
      content.members.push_back(member);
    }
  }
  if (!index) return mapping::missing_field("op");
  return *index;
}

}  // namespace

// Linear search over the op names. An unknown name yields an error that lists the known ones.
Result<std::size_t> identify_action_op(std::string_view op) {
  for (std::size_t i = 0; i < kActionOps.size(); ++i) {
    if (kActionOps[i] == op) return i;
  }
  return mapping::unknown_variant(op, kActionOps);
}

Result<Action> deserialize_action(const Json& value) {
  Content content;
  Result<std::size_t> index = [&]() -> Result<std::size_t> {
    if (value.is_object()) return read_tagged_object(value, content);
    if (!value.is_array()) return mapping::invalid_type(value, "internally tagged enum Action");
    const auto& elements = value.get_ref<const Json::array_t&>();
    if (elements.empty()) return mapping::missing_field("op");
    content.is_array = true;
    // subspan(1) skips the tag, so the reader sees only the record's positional fields.
    content.elements = std::span<const Json>(elements).subspan(1);
    return identify_action_op_in_value(elements.front());
  }();
  if (!index) return std::move(index).error();
  // The index is below kActionOps.size(), which must not exceed the number of Action alternatives.
  return kReaders[*index](content);
}

// Stops at the first value that fails and returns its error alone, without saying which value it
// was.
Result<std::vector<Action>> parse_actions(std::span<const Json> values) {
  std::vector<Action> actions;
  actions.reserve(values.size());
  for (const Json& value : values) {
    Result<Action> action = deserialize_action(value);
    if (!action) return std::move(action).error();
    actions.push_back(std::move(action).value());
  }
  return actions;
}

}  // namespace vorn
