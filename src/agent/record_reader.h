#pragma once

// The one declarative reader behind every request record. A record is a list
// of fields, each a key, a presence and a codec for its value type, e.g.
//
//   RecordSpec{"struct AttrCheck", {
//       required<&AttrCheck::name, Text>("name"),
//       optional<&AttrCheck::value, Text>("value"),
//   }}
//
// so adding a field is one line. The walkers below apply the common rules to
// any such list: members in ascending byte order of their keys, the first
// fault deciding the message, required fields tested afterwards in
// declaration order, and the array form of the fields in declaration order.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "agent/mapping_messages.h"
#include "agent/request_records.h"
#include "support/error.h"
#include "support/json.h"

namespace vorn::mapping {

enum class Presence {
  kRequired,  // absent fails with "missing field"; null is a wrong type
  kOptional,  // absent or null gives none
  kDefault,   // absent keeps the record's initial value; null is a wrong type
};

struct FieldSpec {
  std::string_view key;
  Presence presence;
  // Reads a present value (null included) into the record `record` points to.
  Status (*read)(const Json& value, void* record);
};

struct RecordSpec {
  std::string_view name;  // expected text, e.g. "struct Rect"
  std::vector<FieldSpec> fields;

  std::vector<std::string_view> keys() const;
};

// One member of an object, borrowed from the JSON value it stands in.
using Member = std::pair<std::string_view, const Json*>;

// The members of an object in ascending byte order of their keys.
std::vector<Member> buffer_object_content(const Json& object);

// A whole value: an object by keys, an array by position, any other value an
// invalid type naming the record.
Status read_record(const Json& value, const RecordSpec& spec, void* record);
Status read_record_members(std::span<const Member> members, const RecordSpec& spec, void* record);
Status read_record_elements(std::span<const Json> elements, const RecordSpec& spec, void* record);

// A record whose object also carries the keys of an inner record: own keys
// first, then the missing own required keys, then the inner keys among those
// set aside, and last "unknown field `…`" for the first key nobody claimed.
Status read_flattened(std::span<const Member> members, const RecordSpec& own, void* own_record,
                      const RecordSpec& inner, void* inner_record);

// A choice of fixed names: a string, or an object of one member whose value is
// null or {}. Yields the index of the name.
Result<std::size_t> read_choice(const Json& value, std::span<const std::string_view> names);

Status read_unsigned(const Json& value, std::string_view expected, std::uint64_t max,
                     std::uint64_t& out);
Status read_signed(const Json& value, std::string_view expected, std::int64_t min,
                   std::int64_t max, std::int64_t& out);

// ---- Codecs: one per type word; `read` fills a value of type `Value`. ----

struct Text {
  using Value = std::string;
  static Status read(const Json& v, Value& out);
};

struct Boolean {
  using Value = bool;
  static Status read(const Json& v, Value& out);
};

template <class T, std::uint64_t Max, const char* Expected>
struct UnsignedCodec {
  using Value = T;
  static Status read(const Json& v, Value& out) {
    std::uint64_t n = 0;
    Status s = read_unsigned(v, Expected, Max, n);
    if (s) out = static_cast<T>(n);
    return s;
  }
};

template <class T, std::int64_t Min, std::int64_t Max, const char* Expected>
struct SignedCodec {
  using Value = T;
  static Status read(const Json& v, Value& out) {
    std::int64_t n = 0;
    Status s = read_signed(v, Expected, Min, Max, n);
    if (s) out = static_cast<T>(n);
    return s;
  }
};

inline constexpr char kU8Name[] = "u8";
inline constexpr char kU32Name[] = "u32";
inline constexpr char kU64Name[] = "u64";
inline constexpr char kUsizeName[] = "usize";
inline constexpr char kI32Name[] = "i32";
inline constexpr char kI64Name[] = "i64";

using U8 = UnsignedCodec<std::uint8_t, 0xff, kU8Name>;
using U32 = UnsignedCodec<std::uint32_t, 0xffffffff, kU32Name>;
using U64 = UnsignedCodec<std::uint64_t, UINT64_MAX, kU64Name>;
using Usize = UnsignedCodec<std::uint64_t, UINT64_MAX, kUsizeName>;
using I32 = SignedCodec<std::int32_t, INT32_MIN, INT32_MAX, kI32Name>;
using I64 = SignedCodec<std::int64_t, INT64_MIN, INT64_MAX, kI64Name>;

struct F64 {
  using Value = double;
  static Status read(const Json& v, Value& out);
};

// Any JSON value, kept unchanged.
struct AnyJson {
  using Value = Json;
  static Status read(const Json& v, Value& out);
};

struct StringMap {
  using Value = std::unordered_map<std::string, std::string>;
  static Status read(const Json& v, Value& out);
};

// A selector text, else a Rect; either failure is one message.
struct RegionCodec {
  using Value = Region;
  static Status read(const Json& v, Value& out);
};

template <class Item>
struct ListOf {
  using Value = std::vector<typename Item::Value>;
  static Status read(const Json& v, Value& out) {
    if (!v.is_array()) return invalid_type(v, "a sequence");
    out.clear();
    out.reserve(v.size());
    for (const Json& element : v) {
      typename Item::Value item{};
      if (Status s = Item::read(element, item); !s) return s;
      out.push_back(std::move(item));
    }
    return {};
  }
};

// Each nested record and each choice names its spec through a specialisation
// of these (see request_specs.h).
template <class R>
struct RecordTraits;
template <class E>
struct ChoiceTraits;

template <class R>
struct RecordOf {
  using Value = R;
  static Status read(const Json& v, Value& out) {
    return read_record(v, RecordTraits<R>::spec(), &out);
  }
};

template <class E>
struct ChoiceOf {
  using Value = E;
  static Status read(const Json& v, Value& out) {
    Result<std::size_t> index = read_choice(v, ChoiceTraits<E>::names());
    if (!index) return std::move(index).error();
    out = static_cast<E>(*index);
    return {};
  }
};

// ---- Field declarations ----

template <class M>
struct MemberOf;
template <class R, class V>
struct MemberOf<V R::*> {
  using Record = R;
  using Value = V;
};

template <auto Member, class Codec>
Status read_plain_field(const Json& v, void* record) {
  using R = typename MemberOf<decltype(Member)>::Record;
  static_assert(std::is_same_v<typename MemberOf<decltype(Member)>::Value, typename Codec::Value>);
  return Codec::read(v, static_cast<R*>(record)->*Member);
}

template <auto Member, class Codec>
Status read_optional_field(const Json& v, void* record) {
  using R = typename MemberOf<decltype(Member)>::Record;
  static_assert(std::is_same_v<typename MemberOf<decltype(Member)>::Value,
                               std::optional<typename Codec::Value>>);
  auto& slot = static_cast<R*>(record)->*Member;
  if (v.is_null()) {
    slot.reset();
    return {};
  }
  typename Codec::Value value{};
  if (Status s = Codec::read(v, value); !s) return s;
  slot = std::move(value);
  return {};
}

template <auto Member, class Codec>
FieldSpec required(std::string_view key) {
  return {key, Presence::kRequired, &read_plain_field<Member, Codec>};
}

template <auto Member, class Codec>
FieldSpec optional(std::string_view key) {
  return {key, Presence::kOptional, &read_optional_field<Member, Codec>};
}

// The default is the member's initial value in the record's declaration.
template <auto Member, class Codec>
FieldSpec defaulted(std::string_view key) {
  return {key, Presence::kDefault, &read_plain_field<Member, Codec>};
}

}  // namespace vorn::mapping
