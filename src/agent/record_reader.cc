/*
 * Reads JSON into records described by RecordSpec field tables. A record may come as a map, read
 * key by key from members sorted by key, or as a sequence, read position by position;
 * read_flattened splits one map between an outer record and an inner one. The scalar readers check
 * type and range and write through their out parameter, each failure becoming a mapping message.
 * Fields write through the untyped record pointer via each FieldSpec's read, so the spec and the
 * pointer must belong to the same record type.
 */
#include "agent/record_reader.h"

#include <algorithm>

#include "agent/request_specs.h"

namespace vorn::mapping {
namespace {

// First field whose key matches exactly; null for a key the record does not declare.
const FieldSpec* find_field(const RecordSpec& spec, std::string_view key) {
  for (const FieldSpec& f : spec.fields) {
    if (f.key == key) return &f;
  }
  return nullptr;
}

// The first required field not seen, in declaration order.
Status check_required(const RecordSpec& spec, const std::vector<bool>& seen) {
  // Only the first missing field is reported, so a map lacking both x and y says missing field
  // `x`.
  for (std::size_t i = 0; i < spec.fields.size(); ++i) {
    if (spec.fields[i].presence == Presence::kRequired && !seen[i]) {
      return missing_field(spec.fields[i].key);
    }
  }
  return {};
}

bool is_integer(const Json& v) { return v.is_number_integer(); }

}  // namespace

std::vector<std::string_view> RecordSpec::keys() const {
  std::vector<std::string_view> out;
  out.reserve(fields.size());
  for (const FieldSpec& f : fields) out.push_back(f.key);
  return out;
}

// The members point into `object`, so they are valid only while it lives unchanged.
std::vector<Member> buffer_object_content(const Json& object) {
  std::vector<Member> members;
  members.reserve(object.size());
  for (auto it = object.begin(); it != object.end(); ++it) {
    members.emplace_back(it.key(), &it.value());
  }
  // Object keys are held in a std::map already; sorting again keeps the byte
  // order a property of this function rather than of the JSON library.
  std::stable_sort(members.begin(), members.end(),
                   [](const Member& a, const Member& b) { return a.first < b.first; });
  return members;
}

Status read_record(const Json& value, const RecordSpec& spec, void* record) {
  if (value.is_object()) return read_record_members(buffer_object_content(value), spec, record);
  if (value.is_array()) {
    const auto& elements = value.get_ref<const Json::array_t&>();
    return read_record_elements(elements, spec, record);
  }
  // Anything but a map or a sequence fails with the record's name: invalid type: integer `3`,
  // expected struct Rect.
  return invalid_type(value, spec.name);
}

Status read_record_members(std::span<const Member> members, const RecordSpec& spec, void* record) {
  std::vector<bool> seen(spec.fields.size(), false);
  // Keys are read in sorted order, so when two values are bad, the alphabetically first one is
  // reported.
  for (const auto& [key, value] : members) {
    const FieldSpec* f = find_field(spec, key);
    if (f == nullptr) return unknown_field(key, spec.keys());
    if (Status s = f->read(*value, record); !s) return s;
    // The field's index comes from its address within spec.fields.
    seen[static_cast<std::size_t>(f - spec.fields.data())] = true;
  }
  return check_required(spec, seen);
}

Status read_record_elements(std::span<const Json> elements, const RecordSpec& spec, void* record) {
  const std::size_t count = spec.fields.size();
  for (std::size_t i = 0; i < count; ++i) {
    const FieldSpec& f = spec.fields[i];
    if (i < elements.size()) {
      if (Status s = f.read(elements[i], record); !s) return s;
    } else if (f.presence != Presence::kDefault) {
      return too_few_elements(i, spec.name, count);
    }
  }
  // Checked after every field was read, so a bad value is reported before an excess length.
  if (elements.size() > count) return too_many_elements(elements.size(), count);
  return {};
}

Status read_flattened(std::span<const Member> members, const RecordSpec& own, void* own_record,
                      const RecordSpec& inner, void* inner_record) {
  std::vector<bool> seen(own.fields.size(), false);
  std::vector<Member> set_aside;
  for (const auto& [key, value] : members) {
    const FieldSpec* f = find_field(own, key);
    if (f == nullptr) {
      set_aside.emplace_back(key, value);
      continue;
    }
    if (Status s = f->read(*value, own_record); !s) return s;
    seen[static_cast<std::size_t>(f - own.fields.data())] = true;
  }
  // The outer record's required fields are checked before the inner record is touched, so a
  // missing outer field is reported ahead of any inner error.
  if (Status s = check_required(own, seen); !s) return s;

  std::vector<bool> inner_seen(inner.fields.size(), false);
  std::vector<Member> unclaimed;
  for (const auto& [key, value] : set_aside) {
    const FieldSpec* f = find_field(inner, key);
    if (f == nullptr) {
      unclaimed.emplace_back(key, value);
      continue;
    }
    if (Status s = f->read(*value, inner_record); !s) return s;
    inner_seen[static_cast<std::size_t>(f - inner.fields.data())] = true;
  }
  if (Status s = check_required(inner, inner_seen); !s) return s;
  // Only the first leftover key is named, with no list of expected keys, since it could have
  // belonged to either record.
  if (!unclaimed.empty()) return unknown_field(unclaimed.front().first);
  return {};
}

// Accepts "json", {"json": null} or {"json": {}}, and yields the name's index in `names`.
Result<std::size_t> read_choice(const Json& value, std::span<const std::string_view> names) {
  auto identify = [&](const std::string& name) -> Result<std::size_t> {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return i;
    }
    return unknown_variant(name, names);
  };
  if (value.is_string()) return identify(value.get_ref<const std::string&>());
  if (!value.is_object()) return invalid_type(value, "string or map");
  // {} and {"a":null,"b":null} both fail here before any name is looked up.
  if (value.size() != 1) return invalid_value(value, "map with a single key");
  auto member = value.begin();
  Result<std::size_t> index = identify(member.key());
  if (!index) return index;
  const Json& content = member.value();
  // {"json": 1} fails with invalid type: integer `1`, expected unit.
  if (!content.is_null() && !(content.is_object() && content.empty())) {
    return invalid_type(content, "unit");
  }
  return index;
}

Status read_unsigned(const Json& value, std::string_view expected, std::uint64_t max,
                     std::uint64_t& out) {
  if (!is_integer(value)) return invalid_type(value, expected);
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > max) return invalid_value(value, expected);
    out = n;
    return {};
  }
  const auto n = value.get<std::int64_t>();
  // With max 255, -1 and 256 both fail with invalid value, while "7" fails earlier with invalid
  // type.
  if (n < 0 || static_cast<std::uint64_t>(n) > max) return invalid_value(value, expected);
  out = static_cast<std::uint64_t>(n);
  return {};
}

Status read_signed(const Json& value, std::string_view expected, std::int64_t min,
                   std::int64_t max, std::int64_t& out) {
  if (!is_integer(value)) return invalid_type(value, expected);
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(max)) return invalid_value(value, expected);
    out = static_cast<std::int64_t>(n);
    return {};
  }
  const auto n = value.get<std::int64_t>();
  // With the range -10..10, -11 gives invalid value: integer `-11`.
  if (n < min || n > max) return invalid_value(value, expected);
  out = n;
  return {};
}

Status Text::read(const Json& v, Value& out) {
  if (!v.is_string()) return invalid_type(v, "a string");
  out = v.get_ref<const std::string&>();
  return {};
}

Status Boolean::read(const Json& v, Value& out) {
  if (!v.is_boolean()) return invalid_type(v, "a boolean");
  out = v.get<bool>();
  return {};
}

Status F64::read(const Json& v, Value& out) {
  if (!v.is_number()) return invalid_type(v, "f64");
  out = v.get<double>();  // integers convert to the nearest double
  return {};
}

Status AnyJson::read(const Json& v, Value& out) {
  // Accepts any value, null included.
  out = v;
  return {};
}

Status StringMap::read(const Json& v, Value& out) {
  if (!v.is_object()) return invalid_type(v, "a map");
  // Cleared first, so after a failure only the entries read before the bad one remain.
  out.clear();
  for (auto it = v.begin(); it != v.end(); ++it) {
    std::string text;
    // A non-text value fails with invalid type, expected a string, without naming its key.
    if (Status s = Text::read(it.value(), text); !s) return s;
    out.emplace(it.key(), std::move(text));
  }
  return {};
}

Status RegionCodec::read(const Json& v, Value& out) {
  if (v.is_string()) {
    out = v.get_ref<const std::string&>();
    return {};
  }
  Rect rect;
  // Any failure of the Rect reading is replaced by this single message, and `out` keeps its
  // earlier value.
  if (!read_record(v, RecordTraits<Rect>::spec(), &rect)) {
    return Error("data did not match any variant of untagged enum Region");
  }
  out = rect;
  return {};
}

}  // namespace vorn::mapping
