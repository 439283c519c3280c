#pragma once
// The document composite on the GPU: whole documents (or the parts a region touches) composited part by part
// within the device's texture limit, each part read back into its place; the blank result that stands for a
// failed composite; the CPU composite where no GPU can be had.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "document/adjust_pick.h"
#include "document/composite_cpu.h"
#include "composite/composite_params.h"
#include "gpu/context.h"
#include "gpu/error.h"

namespace gpu {

DocumentModeBlock document_mode_block(Space space, Mode mode);

// The float table a film-scan conversion reads on the GPU: a 32-float head, the three density curves, the
// print curve and the 4097-entry sRGB decode table.
std::vector<float> scan_table(const PreparedScan& prepared);

// The layer with its pixel raster, K plane and mask cut to a tile-aligned rectangle (tiles shared).
Layer crop_to_part(const Layer& layer, PixelRect rect);

// Layers a..b of the document (b clamped to the layer count, a to b). with_colour false makes only the K lane
// of a CMYK document. With a region (document pixels, end exclusive) only the parts it touches, rounded out to
// 256-pixel tiles, are composited; the rest stays transparent.
Result<DocumentComposite> composite_on_gpu(const Document& document, size_t a, size_t b, bool with_colour = true,
                                           std::optional<PixelRect> region = std::nullopt);

// The whole document composited and shown as RGB of its space on the GPU: Gray and Lab through their mode
// conversion, CMYK with its K lane through the interpolated grid of the built-in profile.
Result<RasterRgbaF32> composite_for_display(const Document& document);

// The K plane's composite of a CMYK document (blank after a GPU failure); nothing for other modes.
std::optional<RasterRgbaF32> composite_k_plane(const Document& document);

// What stands for a composite after a failed GPU composite: transparent, with a blank K plane for CMYK.
DocumentComposite composite_after_gpu_failure(const Document& document, GpuDevelopError error);

// The GPU composite of layers a..b; when the GPU is unavailable or fails, the CPU composite (logged). Nothing
// only when the layer images do not have the document's size.
std::optional<DocumentComposite> composite_or_cpu(const Document& document, size_t a, size_t b);

// The whole document composited on the GPU as RGB of its space (CMYK through its K lane).
Result<RasterRgbaF32> composite_as_rgb(const Document& document);

// The compositor of the levels and curves pickers: layers [0, end) over a region, on the GPU.
adjust::RegionCompositor pick_compositor();

}  // namespace gpu
