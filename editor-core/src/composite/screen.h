#pragma once
// The canvas's frame: one run of the kernel "present" turns a composite on the GPU, or a CPU raster uploaded
// tile by tile, into 8-bit sRGB with premultiplied alpha at the view's size (exact area means zoomed out,
// smooth or square pixels zoomed in, the document's space to sRGB with gamut fitting, an optional gamut
// warning, clipping maps, an ordered dither), or shows one channel or plane in gray.
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "color/color.h"
#include "gpu/context.h"
#include "raster/raster.h"

namespace gpu::screen {

// The canvas's screen state, one per view.
struct Screen {
  uint64_t width = 0, height = 0;
  std::optional<GpuTexture> colour_upload;
  uint64_t colour_id = 0;
  std::optional<GpuTexture> output;  // Rgba8Unorm, the frame after a successful show
  std::weak_ptr<const GpuContext> context;
  std::optional<GpuTexture> plane_upload;
  std::vector<Tile<uint16_t>> plane_tiles;
  uint64_t plane_width = 0, plane_height = 0, plane_tiles_x = 0, plane_tiles_y = 0;
  // The read-back buffer of `output`, kept from frame to frame: a fresh one costs its pages every frame.
  Buffer readback;

  void reset();
};

// A composite already on the GPU (RGBA in the document's space, not premultiplied).
struct GpuComposite {
  SharedTexture texture;
  ContextRef context;
};
// An RGBA float raster and the id of its content.
struct FloatTiles {
  const RasterRgbaF32* raster = nullptr;
  uint64_t content_id = 0;
};
// One channel of a composite on the GPU (3 with a plane: the plane), in gray.
struct GpuChannel {
  SharedTexture texture;
  ContextRef context;
  SharedTexture plane;
  uint32_t channel = 0;
};
// A 16-bit plane, in gray.
struct PlaneTiles {
  const RasterU16* raster = nullptr;
};
using ScreenSource = std::variant<GpuComposite, FloatTiles, GpuChannel, PlaneTiles>;

struct ViewGeometry {
  double x = 0.0, y = 0.0;      // image position where the first screen pixel starts
  double per_pixel = 1.0;       // image pixels one screen pixel spans
};

enum ClipMap : uint8_t { ClipWhites = 0, ClipBlacks = 1, ClipNone = 2 };

struct ShowOptions {
  bool gamut_warning = false;
  uint8_t clip_map = ClipNone;
  Space space = Space::Srgb;
  bool direct = false;  // the frame is handed to the interface as a texture of its own device
};

// One attempt on the given context (the caller holds the device guard).
Status show_view(const ContextRef& ctx, Screen& screen, const ScreenSource& source, uint64_t width,
                 uint64_t height, ViewGeometry geometry, ShowOptions options);
// Gets the context and shows; once more on a fresh context when the device was lost.
Status show_view_retry(Screen& screen, const ScreenSource& source, uint64_t width, uint64_t height,
                       ViewGeometry geometry, ShowOptions options);

// The 42 parameters of "present" (exposed for the tests of their layout).
std::vector<float> present_params(bool colour, Space space, bool gamut_warning, uint8_t clip_map,
                                  ViewGeometry geometry, uint64_t source_width, uint64_t source_height,
                                  uint32_t what);

}  // namespace gpu::screen
