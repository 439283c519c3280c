#pragma once
// The one failure type of every GPU operation, and a small result type around it.
#include <cstdint>
#include <string_view>
#include <utility>
#include <variant>

namespace gpu {

enum class GpuDevelopError : uint8_t { Unavailable = 0, TooLarge = 1, Failed = 2, Cancelled = 3 };

// The variant's name: the text used in "GPU: {}" lines.
std::string_view to_string(GpuDevelopError e);

// A value or a GpuDevelopError.
template <class T>
class Result {
 public:
  Result(T v) : v_(std::in_place_index<0>, std::move(v)) {}
  Result(GpuDevelopError e) : v_(std::in_place_index<1>, e) {}
  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  GpuDevelopError error() const { return std::get<1>(v_); }

 private:
  std::variant<T, GpuDevelopError> v_;
};

// Success or a GpuDevelopError.
class Status {
 public:
  Status() = default;
  Status(GpuDevelopError e) : ok_(false), e_(e) {}
  static Status ok() { return {}; }
  bool has_value() const { return ok_; }
  explicit operator bool() const { return ok_; }
  GpuDevelopError error() const { return e_; }

 private:
  bool ok_ = true;
  GpuDevelopError e_ = GpuDevelopError::Failed;
};

}  // namespace gpu
