#pragma once
// Tiles: shared, reference-counted buffers of 256 x 256 elements. A tile is written only through
// `Tile::make_mut`, which copies it when anyone else still holds it (copy-on-write).
//
// The handle is intrusive with separate strong and weak counts: weak handles (used by the resize cache) keep
// the small control block alive but not the samples, which live in their own allocation. Every buffer gets a
// serial from a process-wide counter; identities compare serials, so a freed and reused address can never be
// mistaken for the tile that lived there before.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

inline constexpr uint64_t TILE_SIDE = 256;
// Tile addressing by shifts and masks: column x lies in tile x >> TILE_SHIFT at offset x & TILE_MASK.
inline constexpr unsigned TILE_SHIFT = 8;
inline constexpr uint64_t TILE_MASK = TILE_SIDE - 1;
static_assert(TILE_SIDE == uint64_t{1} << TILE_SHIFT);
inline constexpr size_t TILE_SAMPLES = TILE_SIDE * TILE_SIDE;

struct Rgba16 {
  uint16_t r = 0, g = 0, b = 0, a = 0;
  constexpr uint64_t pack() const {
    return uint64_t(r) | (uint64_t(g) << 16) | (uint64_t(b) << 32) | (uint64_t(a) << 48);
  }
  static constexpr Rgba16 unpack(uint64_t v) {
    return {uint16_t(v), uint16_t(v >> 16), uint16_t(v >> 32), uint16_t(v >> 48)};
  }
  constexpr uint16_t operator[](int i) const { return i == 0 ? r : i == 1 ? g : i == 2 ? b : a; }
  constexpr uint16_t& operator[](int i) { return i == 0 ? r : i == 1 ? g : i == 2 ? b : a; }
  friend constexpr bool operator==(Rgba16 x, Rgba16 y) { return x.pack() == y.pack(); }
};

struct RgbaF32 {
  float r = 0, g = 0, b = 0, a = 0;
  constexpr float operator[](int i) const { return i == 0 ? r : i == 1 ? g : i == 2 ? b : a; }
  constexpr float& operator[](int i) { return i == 0 ? r : i == 1 ? g : i == 2 ? b : a; }
  // Float comparison: NaN never equals, 0.0 equals -0.0.
  friend constexpr bool operator==(RgbaF32 x, RgbaF32 y) {
    return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a;
  }
};

static_assert(sizeof(Rgba16) == 8 && sizeof(RgbaF32) == 16);

template <class T>
concept TileElement = std::is_same_v<T, uint16_t> || std::is_same_v<T, Rgba16> || std::is_same_v<T, float> ||
                      std::is_same_v<T, RgbaF32>;

// True when every bit of the value is zero (then tiles come from zeroed memory, not a fill loop).
template <class T>
inline bool all_zero_bits(const T& v) {
  unsigned char bytes[sizeof(T)];
  std::memcpy(bytes, &v, sizeof(T));
  for (unsigned char c : bytes)
    if (c) return false;
  return true;
}

namespace tile_detail {

struct Block {
  // strong: number of Tile handles. weak: number of WeakTile handles, plus one while any strong handle lives.
  std::atomic<uint32_t> strong{1};
  std::atomic<uint32_t> weak{1};
  uint64_t serial = 0;
  void* samples = nullptr;
  uint32_t bytes = 0;
};

uint64_t next_serial();
// `written_whole`: the caller writes every byte at once, so a fresh buffer is backed with memory from the start.
void* alloc_samples(size_t bytes, bool zeroed, bool written_whole = false);
void free_samples(void* p, size_t bytes);
Block* new_block(void* samples, size_t bytes);
void release_weak(Block* b);
void release_strong(Block* b);

// Process-wide count of bytes held by live tile buffers.
size_t live_tile_bytes();
// Freed buffers kept for reuse, and giving them back to the system (under memory pressure).
size_t recycled_tile_bytes();
// Whole-image working buffers kept for reuse beside them.
size_t recycled_plane_bytes();
void trim_recycled_tiles();

}  // namespace tile_detail

template <TileElement T>
class WeakTile;

template <TileElement T>
class Tile {
 public:
  static constexpr size_t BYTES = TILE_SAMPLES * sizeof(T);

  Tile() = default;
  Tile(const Tile& o) : b_(o.b_) {
    if (b_) b_->strong.fetch_add(1, std::memory_order_relaxed);
  }
  Tile(Tile&& o) noexcept : b_(std::exchange(o.b_, nullptr)) {}
  Tile& operator=(const Tile& o) {
    if (this != &o) {
      Tile tmp(o);
      std::swap(b_, tmp.b_);
    }
    return *this;
  }
  Tile& operator=(Tile&& o) noexcept {
    if (this != &o) {
      Tile tmp(std::move(o));
      std::swap(b_, tmp.b_);
    }
    return *this;
  }
  ~Tile() {
    if (b_) tile_detail::release_strong(b_);
  }

  // A fresh buffer with one reference, every element set to the fill (zeroed memory for an all-zero fill).
  static Tile filled(const T& fill) {
    bool zero = all_zero_bits(fill);
    void* mem = tile_detail::alloc_samples(BYTES, zero);
    if (!zero) {
      T* p = static_cast<T*>(mem);
      for (size_t i = 0; i < TILE_SAMPLES; ++i) p[i] = fill;
    }
    return Tile(tile_detail::new_block(mem, BYTES));
  }
  // A fresh buffer whose contents the caller writes at once (through make_mut, which is free here).
  static Tile uninitialized() {
    return Tile(tile_detail::new_block(tile_detail::alloc_samples(BYTES, false, true), BYTES));
  }
  static Tile copy_of(const T* src) {
    void* mem = tile_detail::alloc_samples(BYTES, false, true);
    std::memcpy(mem, src, BYTES);
    return Tile(tile_detail::new_block(mem, BYTES));
  }

  explicit operator bool() const { return b_ != nullptr; }
  const T* data() const { return static_cast<const T*>(b_->samples); }
  const T& operator[](size_t i) const { return data()[i]; }
  static constexpr size_t size() { return TILE_SAMPLES; }

  // Identity of the shared buffer: equal for handles to the same buffer, never reused.
  uint64_t identity() const { return b_ ? b_->serial : 0; }
  bool same_buffer(const Tile& o) const { return b_ == o.b_; }
  uint32_t strong_count() const { return b_ ? b_->strong.load(std::memory_order_acquire) : 0; }
  uint32_t weak_count() const { return b_ ? b_->weak.load(std::memory_order_acquire) - 1 : 0; }

  // A buffer only this handle refers to: the same one when unshared and unobserved; the same samples in a new
  // block when only weak handles observe it (they then see the tile as gone); else a copy.
  T* make_mut() {
    uint32_t one = 1;
    if (b_->strong.compare_exchange_strong(one, 0, std::memory_order_acquire, std::memory_order_relaxed)) {
      // With the strong count at 0 no one can take a new handle while the weak count is checked.
      if (b_->weak.load(std::memory_order_acquire) == 1) {
        b_->strong.store(1, std::memory_order_release);
        return static_cast<T*>(b_->samples);
      }
      tile_detail::Block* fresh = tile_detail::new_block(b_->samples, b_->bytes);
      tile_detail::Block* old = b_;
      old->samples = nullptr;  // moved: the old block now reports the tile as gone
      b_ = fresh;
      tile_detail::release_weak(old);
      return static_cast<T*>(b_->samples);
    }
    Tile copy = copy_of(data());
    std::swap(b_, copy.b_);
    return static_cast<T*>(b_->samples);
  }

 private:
  friend class WeakTile<T>;
  explicit Tile(tile_detail::Block* b) : b_(b) {}
  tile_detail::Block* b_ = nullptr;
};

template <TileElement T>
class WeakTile {
 public:
  WeakTile() = default;
  explicit WeakTile(const Tile<T>& t) : b_(t.b_) {
    if (b_) b_->weak.fetch_add(1, std::memory_order_relaxed);
  }
  WeakTile(const WeakTile& o) : b_(o.b_) {
    if (b_) b_->weak.fetch_add(1, std::memory_order_relaxed);
  }
  WeakTile(WeakTile&& o) noexcept : b_(std::exchange(o.b_, nullptr)) {}
  WeakTile& operator=(WeakTile o) noexcept {
    std::swap(b_, o.b_);
    return *this;
  }
  ~WeakTile() {
    if (b_) tile_detail::release_weak(b_);
  }
  bool alive() const { return b_ && b_->strong.load(std::memory_order_acquire) > 0; }
  // Whether this weak handle observes exactly the buffer of t (and it still lives).
  bool refers_to(const Tile<T>& t) const { return b_ != nullptr && b_ == t.b_ && alive(); }

 private:
  tile_detail::Block* b_ = nullptr;
};
