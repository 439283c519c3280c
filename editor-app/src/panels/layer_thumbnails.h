#pragma once
// The layers panel's thumbnails: one small texture per layer's pixels and per mask, for each open document,
// keyed by the fingerprints of the rasters they show, so that only what changed is made again.
#include <imgui.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <optional>
#include <utility>
#include <vector>

#include "document/document.h"

class UiRenderer;

namespace layers {

// The textures' maker: the window's renderer unless a test put its own.
struct TextureHooks {
  std::function<ImTextureID(int w, int h, const uint8_t* rgba)> create;
  std::function<void(ImTextureID t, int w, int h, const uint8_t* rgba)> update;
  std::function<void(ImTextureID t)> destroy;
};
TextureHooks renderer_hooks(UiRenderer& renderer);

struct Thumbnail {
  ImTextureID texture = nullptr;
  int width = 0, height = 0;
};
using ThumbKey = std::pair<uint64_t, bool>;  // layer id, is mask
struct ThumbKeyHash {
  size_t operator()(const ThumbKey& k) const noexcept { return std::hash<uint64_t>{}(k.first * 2 + k.second); }
};

// Hashed, not ordered: a document of thousands of layers is looked through every frame while its pictures fill in.
struct DocumentThumbnails {
  std::unordered_map<ThumbKey, Thumbnail, ThumbKeyHash> textures;
  std::unordered_map<ThumbKey, uint64_t, ThumbKeyHash> keys;
  // The last refresh stopped at its limit with pictures still to make.
  bool pending = false;
};

// How much one refresh may make: it stops once `pictures` were made or the clock passed `until`, having made at
// least one, so that a document of thousands of layers gets its thumbnails over several frames.
struct RefreshLimit {
  size_t pictures = SIZE_MAX;
  std::optional<std::chrono::steady_clock::time_point> until;
};

// Thumbnail size of a document of w x h: the long side 76 px, the short one at least 1.
std::pair<int, int> thumbnail_size(uint64_t width, uint64_t height);
// Hash of what every thumbnail of the document depends on besides its layer: mode, space and size.
uint64_t thumbnail_context(Mode mode, Space space, int w, int h);
// Content key of a pixel layer's thumbnail, or of its mask's.
uint64_t pixel_thumbnail_key(const Layer& layer, uint64_t context);
uint64_t mask_thumbnail_key(const Layer& layer, uint64_t context);

// The 8-bit RGBA pictures of a layer's pixels and of its mask (grey) at w x h.
std::vector<uint8_t> pixel_thumbnail(const Layer& layer, Mode mode, Space space, int w, int h);
std::vector<uint8_t> mask_thumbnail(const RasterU16& mask, int w, int h);

// Brings the thumbnails of a (reduced) document up to date within the limit, top layer first (the panel's first
// rows): only changed keys are made again, the textures of layers and masks that went are released. Returns how
// many pictures were uploaded; `thumbs.pending` tells whether some are left for another call.
size_t refresh_thumbnails(DocumentThumbnails& thumbs, const Document& document, const TextureHooks& hooks,
                          const RefreshLimit& limit = {});
// Releases every texture.
void release_thumbnails(DocumentThumbnails& thumbs, const TextureHooks& hooks);

}  // namespace layers
