#include "develop/rawlayer.h"

#include <string>

#include "color/mode_names.h"
#include "raster/raster.h"
#include "raster/raster_hash.h"
#include "platform/thread_owned.h"

namespace {

// The most recent keys of this thread, newest first: callers ask many times per frame with unchanged settings.
struct KeyCacheEntry {
  std::vector<GeomOp> geometry;
  Develop develop;
  uint8_t scan_mode;
  uint64_t width, height;
  Mode mode;
  Space space;
  uint64_t key;
};
constexpr size_t KEY_CACHE_SIZE = 12;
thread_local std::vector<KeyCacheEntry>* t_key_cache_slot = nullptr;

uint64_t compute_key(const RawLayer& raw, Mode mode, Space space, uint64_t width, uint64_t height) {
  std::string bytes;
  bytes.reserve(1024);
  auto u64 = [&](uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes += static_cast<char>(v >> (8 * i));
  };
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>(ENGINE_VERSION >> (8 * i));
  bytes += raw.develop.to_text();
  bytes += '\xFF';
  // The fringe view is not part of the text but changes the pixels.
  bytes += static_cast<char>(raw.develop.defringe.view ? 1 : 0);
  // A film scan develops to linear light, other pixels than the photo's; keys of layers outside it stay as they were.
  if (raw.in_scan_mode()) bytes += "scan-mode\xFF";
  for (const GeomOp& g : raw.geometry) {
    bytes += g.to_text();
    bytes += '\xFF';
  }
  bytes += mode::name(mode);
  bytes += mode::space_name(space);
  bytes += '\xFF';
  u64(width);
  u64(height);
  return raster_detail::siphash13(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

uint64_t develop_key(const RawLayer& raw, Mode mode, Space space, uint64_t width, uint64_t height) {
  std::vector<KeyCacheEntry>& cache = platform::thread_owned(t_key_cache_slot);
  for (const KeyCacheEntry& e : cache)
    if (e.width == width && e.height == height && e.mode == mode && e.space == space &&
        e.scan_mode == raw.scan_mode && geometry_ops_eq(e.geometry, raw.geometry) && Develop::eq(e.develop, raw.develop))
      return e.key;
  uint64_t key = compute_key(raw, mode, space, width, height);
  // The reserved values mean "unset", "stripped" and "matches nothing"; a real key never takes them.
  if (key == DEVELOPED_KEY_UNSET || key == DEVELOPED_KEY_STRIPPED || key == 0) key = 1;
  cache.insert(cache.begin(), KeyCacheEntry{raw.geometry, raw.develop, raw.scan_mode, width, height, mode, space, key});
  while (cache.size() > KEY_CACHE_SIZE) cache.pop_back();
  return key;
}

RawSourceRecord snapshot_raw_source(const RawLayer& raw, uint64_t width, uint64_t height) {
  RawSourceRecord r;
  if (raw.source) r.source_path = raw.source->path;
  r.geometry = raw.geometry;
  r.develop = raw.develop;
  r.width = width;
  r.height = height;
  return r;
}
