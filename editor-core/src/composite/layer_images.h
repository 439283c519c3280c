#pragma once
// Layer images on the GPU: the caller-owned cache of uploaded layer pixels, masks and K planes (keyed by layer
// id, compared by tile identity), the prepared tables of adjustment and scan layers, and the kept state of a
// view composite; and the step that brings them up to date for one document.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "composite/composite_params.h"
#include "composite/film_reach.h"
#include "document/composite_cpu.h"
#include "document/document.h"
#include "gpu/context.h"
#include "gpu/transfer.h"

namespace gpu {

// The GPU form of one adjustment layer.
struct GpuAdjust {
  document::LayerAdjust adjust;
  std::optional<KeyViewBlock> key_view;  // when the layer shows what it selects (on bit 1024)
  std::optional<FilmReach> film;  // the film's reach and table, when the adjustment has a film
  Buffer flm;
  Buffer tab;
  Buffer grade;
  Buffer scn;
};

// What one layer brings to a walk: its images on the device, its prepared tables, what changed in its tiles.
struct LayerGpu {
  SharedTexture image;
  SharedTexture mask;
  SharedTexture k_plane;
  std::shared_ptr<GpuAdjust> adjust;
  Buffer scan;
  TileChanges changes;
};

// What decides a layer's contribution apart from its pixels; equal summaries composite alike.
struct LayerSummary {
  std::optional<uint64_t> parent;
  std::optional<Scan> scan;
  std::shared_ptr<const Adjustments> adjustments;  // compared by value; held apart, as documents have thousands of summaries
  uint64_t id = 0;
  float opacity = 1.0f;
  bool visible = true;
  bool clipped = false;
  bool is_pixels = false;
  bool mask_active = false;
  bool k_active = false;
  uint8_t group = 2;  // a group's pass-through (0 or 1); 2 for other kinds
  BlendMode blend = BlendMode::Normal;

  friend bool operator==(const LayerSummary& a, const LayerSummary& b);
};
std::vector<LayerSummary> layer_summaries(const Document& document, size_t first, size_t end);

// What remains of the last view composite.
struct ViewState {
  std::optional<uint64_t> shown_selection;  // the document's marker at the prepare
  Mode mode = Mode::Rgb;
  Space space = Space::Srgb;
  bool scan = false;
  std::vector<LayerSummary> base_summaries, top_summaries;
  std::vector<SharedTexture> retired;
  bool has_maps = false;
  std::vector<uint8_t> base_dirty, top_dirty, small_change;
  uint64_t maps_part_size = 0;
  SharedTexture base, base_k;
  SharedTexture top;
  uint64_t n = 0, width = 0, height = 0;
  PixelRect top_window, base_window;
  SharedTexture top_k, display;
};

// Owned by the caller (one per shown document, or a temporary one for a document composite).
struct LayerTextureCache {
  std::optional<uint64_t> part_size;    // replaces the computed part size when set
  // Without a part size: the whole document in one part when a texture holds it (a reduced copy's view, which
  // runs whole in one call), so the part's image becomes the view image instead of being copied into it.
  bool whole_part = false;
  std::optional<PixelRect> view_rect;   // what the screen needs; none: the whole document
  std::optional<ViewState> state;

  std::vector<TileTextureEntry<Rgba16>> pixels;
  std::vector<TileTextureEntry<uint16_t>> masks;
  std::vector<TileTextureEntry<Rgba16>> k_planes;
  // Layers whose changes are followed without an image on the device (base layers, or all with upload on
  // demand).
  std::vector<TileTrackEntry<Rgba16>> pixel_tracks;
  std::vector<TileTrackEntry<uint16_t>> mask_tracks;
  std::vector<TileTrackEntry<Rgba16>> k_tracks;
  // Layers cropped to the part being composited, with upload on demand; emptied when a queue is exhausted.
  std::vector<TileTextureEntry<Rgba16>> part_pixels;
  std::vector<TileTextureEntry<uint16_t>> part_masks;
  std::vector<TileTextureEntry<Rgba16>> part_k_planes;
  bool upload_on_demand = false;
  // Pixel and K-plane images are made at least this size (0: the layer's), so the parts of a document composite
  // share them. Masks keep their own size: where a mask does not reach is read from its image's size.
  uint64_t texture_width = 0, texture_height = 0;  // set by the owner: layers go to the device part by part, never whole
  // What one begin or run call may do, so that a document of thousands of layers reaches the screen over
  // several calls instead of in one long one: the cost of the new layer images it sends (texel bytes plus
  // IMAGE_UPLOAD_COST per image; 0: no limit) and the layers one step of a part walks (0: the whole part).
  uint64_t upload_step = 0;
  uint64_t walk_step_layers = 0;
  // What the document's layer and window images may take on the device; a view composite that would need more
  // fails before anything is uploaded (0: not checked).
  uint64_t memory_limit = 0;
  std::vector<std::pair<std::string, std::shared_ptr<GpuAdjust>>> adjusts;
  std::vector<std::pair<std::string, Buffer>> scans;
  uint8_t grid_space = 255;
  Buffer grid;

  std::weak_ptr<const GpuContext> owner;  // the context its GPU objects belong to
  uint64_t counter = 0;
  uint64_t parts_composited = 0;
  uint64_t generation = 0;

  // Everything but the part size and the view rectangle.
  void empty_gpu_objects();
  // Whether an image or a followed layer here was made from pixels the document's layer no longer has (or of a
  // layer gone): the kept view is out of date and its next composite sends that layer again whole, while its
  // tiles stay alive here beside the layer's new ones (for a developed photo, a second copy of it).
  bool holds_stale_images(const Document& d) const;
  bool belongs_to(const GpuContext& ctx) const { return owner.lock().get() == &ctx; }
  // Hands the layer images nothing else holds to the context's shared pool and empties the image lists.
  void recycle_images(const GpuContext& ctx);
  // Images of base layers [0, n) unchanged for 4 composites go back to the pool; their layers are tracked
  // instead. Only while the kept view state has a base image made for the same split.
  void evict_base_images(const GpuContext& ctx, const Document& d, uint64_t n);
  // Uploads the images of the visible base layers [0, n) that are only tracked, within the upload step; the
  // layers left for later calls are added to `later`.
  void upload_tracked_base(const GpuContext& ctx, const Document& d, uint64_t n, std::vector<size_t>& later);
  void release_part_uploads(const GpuContext& ctx);
};

// The upload step's charge for one new image besides its texel bytes: making a texture and its staging costs
// about as much as sending this many bytes (on a CPU device), which is what counts for layers of a few pixels.
inline constexpr uint64_t IMAGE_UPLOAD_COST = 1024 * 1024;

// Brings the layer images and tables of the document up to date in the cache (a cache of another context is
// emptied first) and returns one entry per layer. W and H are the whole document's size.
// view_mode and n are a view composite's: base layers [0, n) (all layers with upload on demand) that have no
// image yet are only tracked, and a layer may take its image from the process-wide upload cache. With `later`
// given, layers whose new images exceed the cache's upload step get none now (their changes count as new)
// and are listed there for `upload_later`.
std::vector<LayerGpu> prepare_layer_images(LayerTextureCache& cache, const ContextRef& ctx, const Document& d,
                                           uint64_t W, uint64_t H, bool view_mode = false, uint64_t n = 0,
                                           std::vector<size_t>* later = nullptr);

// Sends the images of the listed layers of d within the cache's upload step (at least one layer per call),
// removing them from the list.
void upload_later(LayerTextureCache& cache, const GpuContext& ctx, const Document& d, std::vector<size_t>& later);

// The device bytes of the images the view composite of d needs: every visible layer's pixels, enabled mask and
// K plane (CMYK) at their own size, and window images of the document's size (the top image, the base image
// with a split, the K images of CMYK and the display image of other modes).
uint64_t view_image_bytes(const GpuContext& ctx, const Document& d, uint64_t n);

// The images of the layers [first, end) cropped to the padded rectangle, uploaded into the part lists.
void upload_part_layers(LayerTextureCache& cache, const GpuContext& ctx, const Document& d, size_t first,
                        size_t end, PixelRect padded);

// The layer images the cache holds for the document's layers, with the given tables.
std::vector<LayerGpu> cached_layer_images(const LayerTextureCache& cache, const Document& d,
                                          const std::vector<LayerGpu>& tables, bool part_uploads = false);

// The selection view of a prepared adjustment's qualifier.
KeyViewBlock key_view_block(const Prepared& prepared);
inline constexpr uint32_t ADJ_KEY_VIEW = 1024;

// Whether every pixel raster, enabled mask and K plane has the document's size.
bool layer_sizes_match(const Document& d);

}  // namespace gpu
