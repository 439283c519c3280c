#pragma once
// The on-screen part of a raw layer: the visible region of the layer developed at a scale near the zoom, bent
// through the layer's geometry edits when it has any, and wrapped as an image the canvas draws over the
// reduced view.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "color/space.h"
#include "composite/screen.h"
#include "composite/view_composite.h"
#include "develop/decoded_raw.h"
#include "develop/rawlayer.h"
#include "develop_gpu/part_cache.h"

// A part presented at its own pixels (one texel a pixel, from its first) as the canvas's frame with these
// options: RGBA8 with premultiplied alpha, rows top first, width x 4 bytes each.
struct PresentedPart {
  uint64_t width = 0, height = 0;
  gpu::screen::ShowOptions options;
  std::vector<uint8_t> pixels;
};

// A developed part: its image, the region it covers in pixels of the layer scaled by `scale` (ends exclusive)
// and the layer's scaled size.
struct ScreenPart {
  gpu::ViewOutput view;
  uint64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  uint64_t width = 0, height = 0;
  float scale = 1.0f;
  // The frame of its own pixels, made and copied back on the job's thread right behind the development (a
  // slider drag's parts): the interface uploads it as it comes instead of presenting the part and waiting for
  // the copy behind the device's next development. Shared, as the canvas keeps a copy of the part every frame.
  std::shared_ptr<const PresentedPart> presented;
};

// The job's answer: a part, a GPU failure, or neither when the layer cannot be shown this way (a film scan or a
// layer in scan mode, a Scale edit, a size that does not match its photo, a view beside the photo).
struct PartMessage {
  std::optional<ScreenPart> part;
  std::optional<gpu::GpuDevelopError> failure;
  bool nothing() const { return !part && !failure; }
};

// The region wanted, in full-size layer pixels, ends exclusive.
struct LayerRegion {
  uint64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The texture as the canvas's image record: held as the composite and its display, on the current context.
gpu::Result<gpu::ViewOutput> part_view(const gpu::SharedTexture& texture);
// The part answer of a developed texture: its view with the region, scaled size and scale copied in.
PartMessage part_answer(const ScreenPart& fields, const gpu::SharedTexture& texture);

// The part presented at its own pixels in the space (no gamut warning, no clipping map) and copied back.
gpu::Result<std::shared_ptr<const PresentedPart>> present_part(const ScreenPart& part, Space space);

// The part work of one job: the region of a width x height raw layer at the scale, in the document's space.
PartMessage develop_screen_part(develop_gpu::PartCache& cache, const RawLayer& raw, const DecodedRaw& decoded,
                                Space space, uint64_t width, uint64_t height, float scale, const LayerRegion& region);
