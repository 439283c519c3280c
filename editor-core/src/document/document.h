#pragma once
// The layered document: layers (pixels, adjustments, groups), alpha channels, image resources, canvas size,
// active layer, colour mode and RGB space. Documents are plain values; clones share every tile.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "adjust/adjustments.h"
#include "raster/raster.h"
#include "develop/rawlayer.h"
#include "document/shared_adjustments.h"
#include "filters/gradmask.h"
#include "gpu/error.h"
#include "raster/region_edits.h"

struct Document;
struct DocumentComposite;  // document/composite.h
// Composites layers [first, end) of a document; a region when only that rectangle needs to be correct.
using DocumentCompositor = std::function<gpu::Result<DocumentComposite>(
    const Document& document, size_t first, size_t end, std::optional<PixelRect> region)>;

// The colour of the layer that covers new canvas: the document's three stored channels and K (CMYK only).
struct CanvasFill {
  bool enabled = false;
  std::array<float, 4> colour{};
};

// The selection as layer edits see it: its coverage plane (65535 = selected) and its pixel bounds.
struct SelectionBounds {
  const RasterU16* plane = nullptr;
  PixelRect bounds;
};

enum class BlendMode : uint8_t {
  Normal = 0, Darken, Multiply, ColorBurn, LinearBurn, DarkerColor, Lighten, Screen, ColorDodge, LinearDodge,
  LighterColor, Overlay, SoftLight, HardLight, VividLight, LinearLight, PinLight, HardMix, Difference, Exclusion,
  Subtract, Divide, Hue, Saturation, Color, Luminosity
};
inline constexpr int BLEND_MODE_COUNT = 26;
// The variant name ("Normal", "ColorBurn", ...), which cache keys are built from.
const char* blend_mode_text(BlendMode mode);
// UI text key of the mode ("blend.normal", ...).
const char* blend_mode_key(BlendMode mode);

struct Group {
  bool pass_through = false;
  bool collapsed = false;
  bool operator==(const Group&) const = default;
};
// "Group { pass_through: true, collapsed: false }"
std::string group_text(const Group& group);
// "None" or "Some(" id ")"
std::string parent_text(const std::optional<uint64_t>& parent);

// A heap-held value that is deep-copied with its owner.
template <class T>
class Boxed {
 public:
  Boxed() = default;
  Boxed(T v) : p_(std::make_unique<T>(std::move(v))) {}
  Boxed(const Boxed& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(const Boxed& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;
  Boxed& operator=(T v) {
    p_ = std::make_unique<T>(std::move(v));
    return *this;
  }
  explicit operator bool() const { return p_ != nullptr; }
  T* get() const { return p_.get(); }
  T& operator*() const { return *p_; }
  T* operator->() const { return p_.get(); }
  void reset() { p_.reset(); }

 private:
  std::unique_ptr<T> p_;
};

// Pixels: an RGBA16 raster in the document's mode encoding; Adjust: adjustment settings; Group: a layer group.
using LayerKind = std::variant<RasterRgba16, SharedAdjustments, Group>;

struct Layer {
  std::optional<uint64_t> parent;
  std::string name;
  std::vector<MaskPart> mask_parts;
  std::optional<RasterU16> mask;
  std::optional<RasterRgba16> k_plane;
  std::optional<Scan> scan;
  LayerKind kind{RasterRgba16{}};
  uint64_t id = 0;
  Boxed<RawLayer> raw;
  float opacity = 1.0f;
  bool visible = true;
  bool mask_enabled = true;
  bool clipped = false;
  bool scan_shown = true;
  BlendMode blend = BlendMode::Normal;

  bool is_pixels() const { return std::holds_alternative<RasterRgba16>(kind); }
  bool is_group() const { return std::holds_alternative<Group>(kind); }
  bool is_adjust() const { return std::holds_alternative<SharedAdjustments>(kind); }
  const RasterRgba16* pixels() const { return std::get_if<RasterRgba16>(&kind); }
  RasterRgba16* pixels() { return std::get_if<RasterRgba16>(&kind); }
  const Group* group() const { return std::get_if<Group>(&kind); }
  const Adjustments* adjustments() const {
    const SharedAdjustments* a = std::get_if<SharedAdjustments>(&kind);
    return a ? &a->get() : nullptr;
  }
  // Unshares the settings of this layer from its copies' first.
  Adjustments* adjustments() {
    SharedAdjustments* a = std::get_if<SharedAdjustments>(&kind);
    return a ? &a->make_mut() : nullptr;
  }

  // For a pixel layer, its pixels and its K plane open for changes; a missing K plane is made first (no black ink,
  // the pixels' alpha, sharing tiles exactly where the pixels do). Nothing for other kinds.
  std::optional<std::pair<RasterRgba16*, RasterRgba16*>> pixels_and_k_plane_mut();

  // Same id; rasters share their tiles, the raw state is deep-copied, everything else copied.
  Layer clone() const { return *this; }
  // Change key of the pixel content: SipHash-1-3 over the fingerprints of pixels, K plane and mask.
  static uint64_t content_key(const Layer& layer);

  // Takes the film scan out; when it was shown, the pixels become the positive and the raw state goes.
  // (Defined with the mode conversions.)
  void bake_scan(Mode m, Space space);
  // From (from_mode, from_space) to (to_mode, to_space) in the fixed order: scan baked on a mode change,
  // adjustment settings adapted, pixels to RGB, across spaces, then into the target mode.
  void convert_mode(Mode from_mode, Space from_space, Mode to_mode, Space to_space);
};

struct Channel {
  std::string name;
  RasterU16 plane;
};

struct Document;

struct ImageResource {
  uint16_t id = 0;
  std::vector<uint8_t> data;
  bool operator==(const ImageResource&) const = default;
  // Copy-on-write access to the document's resource list.
  static std::vector<ImageResource>& make_mut(Document& document);
};

// Per-layer results prepared ahead by the perspective correction; only shared and dropped here.
struct PerspectiveCache;

// Half-open range [start, end) of layer indices: one subtree.
struct IndexRange {
  size_t start = 0, end = 0;
  bool operator==(const IndexRange&) const = default;
};

enum class Placement : uint8_t { Above = 0, Below = 1, Into = 2 };

struct MoveStep {
  uint64_t id = 0;
  Placement placement = Placement::Above;
  uint64_t target = 0;
  bool operator==(const MoveStep&) const = default;
};

// Visitor of memory accounting: tile identity and its size in bytes.
using TileVisitor = std::function<void(uint64_t identity, uint64_t bytes)>;
inline constexpr uint64_t RGBA16_TILE_BYTES = 524288;
inline constexpr uint64_t PLANE_TILE_BYTES = 131072;

struct Document {
  // The adjustment layer whose selection (what its grade's qualifier picks) the composites show, by id.
  std::optional<uint64_t> shown_selection;
  std::optional<std::array<uint8_t, 16>> extra;  // copied unchanged with the document
  std::vector<Layer> layers;
  std::vector<Channel> channels;
  std::shared_ptr<std::vector<ImageResource>> resources = std::make_shared<std::vector<ImageResource>>();
  uint64_t width = 0, height = 0;
  uint64_t active = 0;
  uint64_t next_id = 1;
  std::shared_ptr<PerspectiveCache> cache;
  Space space = Space::Srgb;
  Mode mode = Mode::Rgb;

  // One pixel layer (id 1) holding the raster.
  static Document new_with_layer(RasterRgba16 raster, std::string name);
  // The same from a float raster, each distinct tile converted once.
  static Document from_float_raster(RasterRgbaF32 raster, std::string name);

  // Layers copied with their tiles shared, channels likewise, resources and cache shared.
  Document clone() const { return *this; }

  bool has_active() const { return active < layers.size(); }
  const Layer* active_layer() const { return has_active() ? &layers[active] : nullptr; }
  Layer* active_layer() { return has_active() ? &layers[active] : nullptr; }
  std::optional<size_t> index_of(uint64_t id) const;
  const Layer* layer_by_id(uint64_t id) const;
  Layer* layer_by_id(uint64_t id);

  // Lowest index of the subtree of the layer at i (i itself for a non-group or an index past `count`).
  static size_t group_start(std::span<const Layer> layers, size_t count, size_t i);
  bool raw_layer_is_current(size_t i) const;
  void set_resolution(float ppi);
  // Pixels per inch from the resolution resource: 72 without one, with one under 4 bytes or below 1 ppi.
  double resolution() const;

  // Layer tree operations.
  static std::vector<IndexRange> index_ranges_of(std::span<const Layer> layers, std::span<const uint64_t> ids);
  size_t add_layer(std::string name, LayerKind kind);
  void add_adjustment_layer(std::string name);
  std::vector<uint64_t> duplicate_layers(std::span<const uint64_t> ids, const std::string& suffix);
  void insert_layers(std::vector<Layer> given, Mode source_mode, Space source_space);
  bool remove_layers(std::span<const uint64_t> ids);
  std::optional<MoveStep> move_target(bool up) const;
  static bool can_place_layers(std::span<const Layer> layers, std::span<const uint64_t> ids, Placement placement,
                               uint64_t target_id);
  bool can_move_layer(bool up) const;
  // Whether the active layer can be made a clipping layer, or unclipped: a clipped layer always can; otherwise
  // it must be no group and have something below it (below the whole contents, for a group).
  bool can_clip_active_layer() const;
  bool move_layers(std::span<const uint64_t> ids, Placement placement, uint64_t target_id);

  // Every tile slot: per layer (bottom first) pixels, K plane, mask; then the alpha channels.
  void visit_tiles(const TileVisitor& visitor) const;

  // The copy whose longer side is at most max_side, and its scale.
  std::pair<Document, float> reduced_copy(uint64_t max_side) const;

  // Layer content (layer_content.cpp). The flip mirrors the active layer's content inside the selection
  // bounds (the whole document without a selection); with a selection it returns the mirrored selection plane.
  std::optional<RasterU16> flip_layer_in_selection(bool horizontal, std::optional<SelectionBounds> selection,
                                                   ChannelFlags channels, std::array<float, 3> colour, float black);
  void offset_layers(std::span<const uint64_t> ids, int64_t dx, int64_t dy);
  void record_raw_geometry(std::span<const uint64_t> ids, const GeomOp& op, uint64_t width_before,
                           uint64_t height_before);
  void convert_profile(Space to, uint8_t intent);

  // Whole-image geometry (image_ops.cpp): every raster transformed at its own size, gradient-mask parts
  // emptied, raw layers given the matching edit.
  void flip(bool horizontal);
  void rotate(bool clockwise);
  void crop_to_rect(uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1);
  // To a crop frame that may be rotated (crop_to.cpp).
  void crop_to(const GeomOp::CropRect& frame);

  // Image and canvas size (image_size.cpp); sides clamped to 1..30000, an unchanged size is a no-op.
  void resize_image(uint64_t new_width, uint64_t new_height);
  void resize_canvas(uint64_t new_width, uint64_t new_height, int64_t off_x, int64_t off_y, CanvasFill fill,
                     std::string fill_name);

  // Flatten and bit depth (flatten.cpp). A failed composite leaves the document unchanged.
  gpu::Status flatten(std::string name, const DocumentCompositor& composite);
  void reduce_to_8_bits();

  // Mode change of the whole document (mode_change.cpp).
  bool mode_change_alters_adjustments(Mode to) const;
  // The blend mode (not Normal) of the first shown layer that blends: blending mixes the samples of the
  // document's mode, so after a change to `to` the same layers give another picture. None when the mode stays
  // or every shown layer blends normally; a pass-through group blends nothing of its own.
  std::optional<BlendMode> mode_change_alters_blending(Mode to) const;

  // Moves each film scan held by an adjustment layer onto the scan-less pixel layer directly below it (same
  // parent, adjustment not clipped); an adjustment layer left with default settings goes (fold_scan.cpp).
  void fold_scan_adjustments();
};

// The 16 bytes of the ResolutionInfo resource (1005) for a resolution in pixels per inch.
std::array<uint8_t, 16> resolution_info(float ppi);

// Scale rule of reduced copies: target size and scale for a document of w x h and a maximum side.
struct ReducedSize {
  uint64_t width = 0, height = 0;
  float scale = 1.0f;
};
ReducedSize reduced_size(uint64_t w, uint64_t h, uint64_t max_side);

// One layer of a reduced copy at (w, h).
Layer reduce_layer(uint64_t w, uint64_t h, const Document& document, const Layer& layer);
