#pragma once
// The last few results something made, newest first, found again by their key: the small caches that spare a
// development, an analysis or a look-up made a moment ago. Threads share one; each call holds its lock only to
// look or to insert, and the values it lets go (pushed out, or all of them by clear) are released after the lock,
// since releasing one may free device memory or take other locks.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

template <class V, class K = uint64_t>
class RecentResults {
 public:
  explicit RecentResults(size_t kept) : kept_(kept < 1 ? 1 : kept) {}

  // The newest value kept under the key that `fits` accepts.
  template <class Fits>
  std::optional<V> find(const K& key, const Fits& fits) const {
    std::lock_guard lk(lock_);
    for (const auto& [k, v] : entries_)
      if (k == key && fits(v)) return v;
    return std::nullopt;
  }
  std::optional<V> find(const K& key) const {
    return find(key, [](const V&) { return true; });
  }

  // v kept as the newest; the oldest goes when more would be kept than the limit.
  void keep(K key, V v) {
    Entries gone;
    std::lock_guard lk(lock_);
    make_room(gone);
    entries_.insert(entries_.begin(), {std::move(key), std::move(v)});
  }

  // The value another caller kept under the key meanwhile (one copy is kept, and returned to both), otherwise v,
  // kept as the newest.
  V keep_first(K key, V v) {
    Entries gone;
    std::lock_guard lk(lock_);
    for (const auto& [k, kept] : entries_)
      if (k == key) return kept;
    make_room(gone);
    entries_.insert(entries_.begin(), {std::move(key), v});
    return v;
  }

  void clear() {
    Entries gone;
    std::lock_guard lk(lock_);
    gone.swap(entries_);
  }

  size_t size() const {
    std::lock_guard lk(lock_);
    return entries_.size();
  }

 private:
  using Entries = std::vector<std::pair<K, V>>;

  // Moves the entries past the limit less one into `gone`, which the caller destroys after unlocking (it is
  // declared before the lock guard).
  void make_room(Entries& gone) {
    if (entries_.size() < kept_) return;
    gone.assign(std::make_move_iterator(entries_.begin() + static_cast<ptrdiff_t>(kept_ - 1)),
                std::make_move_iterator(entries_.end()));
    entries_.erase(entries_.begin() + static_cast<ptrdiff_t>(kept_ - 1), entries_.end());
  }

  mutable std::mutex lock_;
  size_t kept_;
  Entries entries_;  // newest first
};
