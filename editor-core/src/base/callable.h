#pragma once
// A copyable callable that owns what it holds, for the rows and callbacks of headers that many files include.
// std::function would do, but <functional> (with the <memory> it brings) is most of what such a header would cost
// every file that includes it; this needs only <type_traits> and <utility>. It holds a function object or a
// function pointer (no member pointers); calling an empty one is a fault of the caller.
#include <type_traits>
#include <utility>

template <class Signature>
class Callable;

template <class R, class... A>
class Callable<R(A...)> {
 public:
  Callable() noexcept = default;
  Callable(decltype(nullptr)) noexcept {}

  template <class F, class D = std::decay_t<F>,
            class = std::enable_if_t<!std::is_same_v<D, Callable> && !std::is_member_pointer_v<D> &&
                                     std::is_invocable_r_v<R, D&, A...>>>
  Callable(F&& f) {
    // A null function pointer, or an empty wrapper of another kind (one with an explicit test), stays empty.
    if constexpr (std::is_pointer_v<std::remove_reference_t<F>>) {  // (a function named by reference never is)
      if (f == nullptr) return;
    } else if constexpr (std::is_constructible_v<bool, const D&> && !std::is_convertible_v<const D&, bool>) {
      if (!static_cast<bool>(f)) return;
    }
    target_ = new D(std::forward<F>(f));
    ops_ = &ops_of<D>;
  }

  Callable(const Callable& o) : target_(o.ops_ ? o.ops_->clone(o.target_) : nullptr), ops_(o.ops_) {}
  Callable(Callable&& o) noexcept : target_(std::exchange(o.target_, nullptr)), ops_(std::exchange(o.ops_, nullptr)) {}
  Callable& operator=(const Callable& o) {
    if (this != &o) Callable(o).swap(*this);
    return *this;
  }
  Callable& operator=(Callable&& o) noexcept {
    Callable(std::move(o)).swap(*this);
    return *this;
  }
  ~Callable() {
    if (ops_) ops_->destroy(target_);
  }

  void swap(Callable& o) noexcept {
    std::swap(target_, o.target_);
    std::swap(ops_, o.ops_);
  }

  explicit operator bool() const noexcept { return ops_ != nullptr; }
  friend bool operator==(const Callable& f, decltype(nullptr)) noexcept { return !f; }

  // Like std::function, a const call calls the held object as it is (its own state may change).
  R operator()(A... a) const { return ops_->call(target_, std::forward<A>(a)...); }

 private:
  struct Ops {
    R (*call)(void*, A&&...);
    void* (*clone)(const void*);
    void (*destroy)(void*);
  };
  template <class D>
  static R call_of(void* p, A&&... a) {
    if constexpr (std::is_void_v<R>)
      (*static_cast<D*>(p))(std::forward<A>(a)...);
    else
      return (*static_cast<D*>(p))(std::forward<A>(a)...);
  }
  template <class D>
  static void* clone_of(const void* p) {
    return new D(*static_cast<const D*>(p));
  }
  template <class D>
  static void destroy_of(void* p) {
    delete static_cast<D*>(p);
  }
  template <class D>
  static constexpr Ops ops_of{&call_of<D>, &clone_of<D>, &destroy_of<D>};

  void* target_ = nullptr;
  const Ops* ops_ = nullptr;
};
