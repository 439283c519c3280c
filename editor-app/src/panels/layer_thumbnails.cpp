// Thumbnails of the layers panel, made on the UI thread from the reduced copy when their content key changed.
#include "panels/layer_thumbnails.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_set>

#include "color/mode_display.h"
#include "raster/resample.h"
#include "shell/ui_renderer.h"

namespace layers {

// Turns layers and masks into small RGBA pictures and keeps the textures of a document in step
// with them. refresh_thumbnails works out one size and one context hash per call, derives a
// content key for each pixel layer and mask, and has store upload a picture when its key differs
// from the recorded one. Textures are made, changed and freed through TextureHooks alone, so a set
// must be released with hooks of the renderer that made it. The hooks built here hold a plain
// pointer, so the renderer must outlive them.
TextureHooks renderer_hooks(UiRenderer& renderer) {
  UiRenderer* r = &renderer;
  return {[r](int w, int h, const uint8_t* rgba) { return r->create_texture(w, h, rgba, TextureFilter::Linear); },
          [r](ImTextureID t, int w, int h, const uint8_t* rgba) { r->update_texture(t, 0, 0, w, h, rgba); },
          [r](ImTextureID t) { r->destroy_texture(t); }};
}

std::pair<int, int> thumbnail_size(uint64_t width, uint64_t height) {
  const double long_side = static_cast<double>(std::max<uint64_t>({width, height, 1}));
  // Small documents are enlarged as well: 38 x 19 gives s = 2 and 76 x 38. A very flat one, 15200
  // x 10, gives s = 0.005, and its short side of 0.05 is floored to 0 and then raised to 1.
  const double s = 76.0 / long_side;
  const auto side = [s](uint64_t v) {
    const double p = std::floor(static_cast<double>(v) * s);
    return std::max(1, static_cast<int>(std::clamp(p, 0.0, 76.0)));
  };
  return {side(width), side(height)};
}

uint64_t thumbnail_context(Mode mode, Space space, int w, int h) {
  // Written byte by byte, so the hash depends on neither padding nor the byte order of the
  // machine. Three bytes per side are ample for sizes that end at 76.
  const uint8_t bytes[10] = {static_cast<uint8_t>(mode), static_cast<uint8_t>(space),
                             static_cast<uint8_t>(w),    static_cast<uint8_t>(w >> 8),
                             static_cast<uint8_t>(w >> 16), static_cast<uint8_t>(h),
                             static_cast<uint8_t>(h >> 8),  static_cast<uint8_t>(h >> 16),
                             0x74, 0x68};
  return raster_detail::siphash13(bytes, sizeof bytes);
}

uint64_t pixel_thumbnail_key(const Layer& layer, uint64_t context) {
  const RasterRgba16* px = layer.pixels();
  if (!px) return 0;
  uint64_t key = px->fingerprint() ^ context;
  // The rotation keeps two planes with the same fingerprint from simply cancelling each other in
  // the XOR.
  if (layer.k_plane) key ^= std::rotl(layer.k_plane->fingerprint(), 1);
  return key;
}

uint64_t mask_thumbnail_key(const Layer& layer, uint64_t context) {
  return layer.mask ? layer.mask->fingerprint() ^ context : 0;
}

std::vector<uint8_t> pixel_thumbnail(const Layer& layer, Mode mode, Space space, int w, int h) {
  const RasterRgba16* px = layer.pixels();
  if (!px) return {};
  // Shrunk first and converted afterwards, so the float and colour work covers w x h pixels and
  // not the whole raster.
  const RasterRgbaF32 small = to_rgba_f32(resampled_rgba16(*px, uint64_t(w), uint64_t(h)));
  std::optional<RasterRgbaF32> k;
  if (layer.k_plane) k = to_rgba_f32(resampled_rgba16(*layer.k_plane, uint64_t(w), uint64_t(h)));
  return mode::display_rgba8_with(small, k ? &*k : nullptr, mode, space, false);
}

std::vector<uint8_t> mask_thumbnail(const RasterU16& mask, int w, int h) {
  const RasterU16 small = resample_plane_box(mask, uint64_t(w), uint64_t(h));
  std::vector<uint8_t> out(size_t(w) * size_t(h) * 4, 255);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double v = std::min(small.pixel_at(uint64_t(x), uint64_t(y)) / 65535.0, 1.0);
      // Rounds to nearest: 32768 gives 0.500008, times 255 is 127.502, plus 0.5 and floored is
      // 128. Alpha keeps the 255 of the fill above.
      const auto g = static_cast<uint8_t>(std::floor(v * 255.0 + 0.5));
      uint8_t* p = &out[(size_t(y) * size_t(w) + size_t(x)) * 4];
      p[0] = p[1] = p[2] = g;
    }
  return out;
}

namespace {

// Replaces the picture of the texture under the key, or makes the texture; false when none could be made.
bool store(DocumentThumbnails& thumbs, const TextureHooks& hooks, ThumbKey key, int w, int h,
           const std::vector<uint8_t>& rgba) {
  // Also turns away the empty picture of a layer without pixels. The caller then records no key,
  // so the next refresh tries again.
  if (rgba.size() < size_t(w) * size_t(h) * 4) return false;
  auto it = thumbs.textures.find(key);
  if (it != thumbs.textures.end() && it->second.texture && it->second.width == w && it->second.height == h &&
      hooks.update) {
    hooks.update(it->second.texture, w, h, rgba.data());
    return true;
  }
  // A texture of another size cannot take the new picture. It is destroyed and its entry erased
  // before the new one is made, so a failed create leaves no dead handle behind.
  if (it != thumbs.textures.end()) {
    if (it->second.texture && hooks.destroy) hooks.destroy(it->second.texture);
    thumbs.textures.erase(it);
  }
  ImTextureID t = hooks.create ? hooks.create(w, h, rgba.data()) : nullptr;
  if (!t) return false;
  thumbs.textures[key] = Thumbnail{t, w, h};
  return true;
}

}  // namespace

size_t refresh_thumbnails(DocumentThumbnails& thumbs, const Document& document, const TextureHooks& hooks,
                          const RefreshLimit& limit) {
  const auto size = thumbnail_size(document.width, document.height);
  const auto w = size.first, h = size.second;
  const uint64_t context = thumbnail_context(document.mode, document.space, w, h);
  size_t uploads = 0, made = 0;
  // How many stored textures and keys belong to a layer still here: when every one does, nothing went and the
  // sweep below is skipped (no set of every layer is built each frame).
  size_t textures_here = 0, keys_here = 0;
  thumbs.pending = false;
  const auto refresh = [&](ThumbKey k, uint64_t key, const auto& picture) {
    const auto it = thumbs.keys.find(k);
    if (it == thumbs.keys.end() || it->second != key) {
      // Past the limit the layer keeps its old picture (or none) until a later call.
      if (made > 0 && (made >= limit.pictures || (limit.until && std::chrono::steady_clock::now() >= *limit.until))) {
        thumbs.pending = true;
      } else {
        // Counts tries, not successes, so failed uploads use up the limit too. The made > 0 test
        // above lets one picture through even when the time is already over, so each call gets
        // somewhere.
        ++made;
        if (store(thumbs, hooks, k, w, h, picture())) {
          thumbs.keys[k] = key;
          ++uploads;
        }
      }
    }
    textures_here += thumbs.textures.count(k);
    keys_here += thumbs.keys.count(k);
  };
  for (auto l = document.layers.rbegin(); l != document.layers.rend(); ++l) {
    if (l->is_pixels())
      refresh({l->id, false}, pixel_thumbnail_key(*l, context),
              [&] { return pixel_thumbnail(*l, document.mode, document.space, w, h); });
    if (l->mask) refresh({l->id, true}, mask_thumbnail_key(*l, context), [&] { return mask_thumbnail(*l->mask, w, h); });
  }
  if (textures_here == thumbs.textures.size() && keys_here == thumbs.keys.size()) return uploads;
  std::unordered_set<ThumbKey, ThumbKeyHash> here;
  here.reserve(document.layers.size() * 2);
  for (const Layer& l : document.layers) {
    if (l.is_pixels()) here.insert({l.id, false});
    if (l.mask) here.insert({l.id, true});
  }
  for (auto it = thumbs.textures.begin(); it != thumbs.textures.end();) {
    if (here.count(it->first)) {
      ++it;
      continue;
    }
    // The entry holds the handle, so the texture goes first and the entry after it.
    if (it->second.texture && hooks.destroy) hooks.destroy(it->second.texture);
    it = thumbs.textures.erase(it);
  }
  std::erase_if(thumbs.keys, [&](const auto& kv) { return !here.count(kv.first); });
  return uploads;
}

void release_thumbnails(DocumentThumbnails& thumbs, const TextureHooks& hooks) {
  for (auto& [k, t] : thumbs.textures)
    if (t.texture && hooks.destroy) hooks.destroy(t.texture);
  thumbs.textures.clear();
  // The keys must go with the textures: a key left behind would make an unchanged layer look up to
  // date and leave it without a picture.
  thumbs.keys.clear();
}

}  // namespace layers
