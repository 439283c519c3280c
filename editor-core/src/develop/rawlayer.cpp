#include "develop/rawlayer.h"

#include <string>

#include "raster/raster.h"
#include "raster/raster_hash.h"

namespace {

const char* mode_key_name(Mode m) {
  switch (m) {
    case Mode::Rgb: return "Rgb";
    case Mode::Gray: return "Gray";
    case Mode::Lab: return "Lab";
    case Mode::Cmyk: return "Cmyk";
  }
  return "Rgb";
}
const char* space_key_name(Space s) {
  switch (s) {
    case Space::Srgb: return "Srgb";
    case Space::AdobeRgb: return "AdobeRgb";
    case Space::ProPhoto: return "ProPhoto";
    case Space::DisplayP3: return "DisplayP3";
  }
  return "Srgb";
}

// The most recent keys of this thread, newest first: callers ask many times per frame with unchanged settings.
struct KeyCacheEntry {
  std::vector<GeomOp> geometry;
  Develop develop;
  uint64_t width, height;
  Mode mode;
  Space space;
  uint64_t key;
};
constexpr size_t KEY_CACHE_SIZE = 12;
thread_local std::vector<KeyCacheEntry> t_key_cache;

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
  for (const GeomOp& g : raw.geometry) {
    bytes += g.to_text();
    bytes += '\xFF';
  }
  bytes += mode_key_name(mode);
  bytes += space_key_name(space);
  bytes += '\xFF';
  u64(width);
  u64(height);
  return raster_detail::siphash13(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

uint64_t develop_key(const RawLayer& raw, Mode mode, Space space, uint64_t width, uint64_t height) {
  for (const KeyCacheEntry& e : t_key_cache)
    if (e.width == width && e.height == height && e.mode == mode && e.space == space &&
        geometry_ops_eq(e.geometry, raw.geometry) && Develop::eq(e.develop, raw.develop))
      return e.key;
  uint64_t key = compute_key(raw, mode, space, width, height);
  // The reserved values mean "unset", "stripped" and "matches nothing"; a real key never takes them.
  if (key == DEVELOPED_KEY_UNSET || key == DEVELOPED_KEY_STRIPPED || key == 0) key = 1;
  t_key_cache.insert(t_key_cache.begin(), KeyCacheEntry{raw.geometry, raw.develop, width, height, mode, space, key});
  while (t_key_cache.size() > KEY_CACHE_SIZE) t_key_cache.pop_back();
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
