#pragma once
// One description per settings record: the list of its fields in order, each with its name, its member and
// how it travels. The cache-key text, the editing-settings text, equality and the content hash all walk this
// list, so a field is named once and none of them can forget it.
//
// A record is described by a specialisation of `Describe`:
//   template <> struct fields::Describe<Wheel> {
//     static constexpr const char* name = "Wheel";   // "" for a tuple such as a point: "(x, y)"
//     static constexpr auto list = std::tuple{field("x", &Wheel::x), ...};
//   };
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>

#include "base/fmt_float.h"

namespace fields {

// Field flags.
enum : uint8_t {
  PAIR = 1,    // a two-element array written as a tuple "(a, b)" in the cache-key text
  HEADER = 2,  // not among the numbers of the editing text's grade line (the LUT id travels in its header)
  // Place of a scan field in the editing text: before the channel triples, a triple, after them, or the reads.
  EARLY = 4,
  TRIPLE = 8,
  LATE = 16,
  READS = 32,
};

template <class R, class M>
struct Field {
  using Member = M;
  const char* name;
  M R::*member;
  uint8_t flags = 0;
  uint16_t limit = 0;  // enums: how many values the text may name; counts: the largest count
};

template <class R, class M>
constexpr Field<R, M> field(const char* name, M R::*member, uint8_t flags = 0, uint16_t limit = 0) {
  return {name, member, flags, limit};
}

template <class R>
struct Describe;

template <class T>
concept Described = requires { Describe<T>::list; };

template <class T>
struct is_array : std::false_type {};
template <class T, size_t N>
struct is_array<std::array<T, N>> : std::true_type {};
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// Calls f(field, value) for every field of r in order.
template <class R, class F>
void for_each(const R& r, F&& f) {
  std::apply([&](const auto&... fd) { (f(fd, r.*(fd.member)), ...); }, Describe<R>::list);
}
template <class R, class F>
void for_each_mut(R& r, F&& f) {
  std::apply([&](const auto&... fd) { (f(fd, r.*(fd.member)), ...); }, Describe<R>::list);
}

// Field by field; floats compare as numbers (NaN unequal to everything, -0 equal to 0).
template <class T>
bool equal(const T& a, const T& b) {
  if constexpr (Described<T>) {
    return std::apply([&](const auto&... fd) { return (equal(a.*(fd.member), b.*(fd.member)) && ...); },
                      Describe<T>::list);
  } else if constexpr (is_array<T>::value) {
    for (size_t i = 0; i < a.size(); ++i)
      if (!equal(a[i], b[i])) return false;
    return true;
  } else if constexpr (is_optional<T>::value) {
    if (a.has_value() != b.has_value()) return false;
    return !a || equal(*a, *b);
  } else {
    return a == b;
  }
}

// 64-bit FNV-1a over every field; records that compare equal hash alike (-0 hashes as 0).
template <class T>
void hash(uint64_t& h, const T& v) {
  auto bytes = [&h](uint64_t x, int n) {
    for (int i = 0; i < n; ++i) {
      h ^= (x >> (8 * i)) & 0xff;
      h *= 0x100000001b3ull;
    }
  };
  if constexpr (Described<T>) {
    for_each(v, [&](const auto&, const auto& m) { hash(h, m); });
  } else if constexpr (is_array<T>::value) {
    for (const auto& e : v) hash(h, e);
  } else if constexpr (is_optional<T>::value) {
    bytes(v ? 1 : 0, 1);
    if (v) hash(h, *v);
  } else if constexpr (std::is_same_v<T, float>) {
    uint32_t u = 0;
    if (v != 0.0f) std::memcpy(&u, &v, 4);
    bytes(u, 4);
  } else if constexpr (std::is_enum_v<T>) {
    bytes(static_cast<uint64_t>(v), sizeof(T));
  } else {
    static_assert(std::is_integral_v<T>);
    bytes(static_cast<uint64_t>(v), sizeof(T));
  }
}

template <class T>
uint64_t content_hash(const T& v) {
  uint64_t h = 0xcbf29ce484222325ull;
  hash(h, v);
  return h;
}

// The cache-key text: "Name { field: value, ... }", tuples "(a, b)", arrays "[a, b]", "Some(v)" or "None",
// floats in the debug form, enums by name (a `name_of` overload for the enum type).
template <class T>
void append_key_text(std::string& s, const T& v, uint8_t flags = 0) {
  if constexpr (Described<T>) {
    const char* name = Describe<T>::name;
    const bool tuple = name[0] == '\0';
    s += tuple ? "(" : name;
    if (!tuple) s += " { ";
    bool first = true;
    for_each(v, [&](const auto& fd, const auto& m) {
      if (!first) s += ", ";
      first = false;
      if (!tuple) {
        s += fd.name;
        s += ": ";
      }
      append_key_text(s, m, fd.flags);
    });
    s += tuple ? ")" : " }";
  } else if constexpr (is_array<T>::value) {
    const bool pair = (flags & PAIR) != 0;
    s += pair ? '(' : '[';
    for (size_t i = 0; i < v.size(); ++i) {
      if (i) s += ", ";
      append_key_text(s, v[i]);
    }
    s += pair ? ')' : ']';
  } else if constexpr (is_optional<T>::value) {
    if (v) {
      s += "Some(";
      append_key_text(s, *v);
      s += ')';
    } else {
      s += "None";
    }
  } else if constexpr (std::is_same_v<T, float>) {
    fmt_float::append_debug(s, v);
  } else if constexpr (std::is_same_v<T, bool>) {
    s += v ? "true" : "false";
  } else if constexpr (std::is_enum_v<T>) {
    s += name_of(v);
  } else {
    static_assert(std::is_integral_v<T> && std::is_unsigned_v<T>);
    s += std::to_string(static_cast<uint64_t>(v));
  }
}

}  // namespace fields
