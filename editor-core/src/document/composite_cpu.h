#pragma once
// The document composite on the CPU: the same layer walk and the same per-pixel arithmetic as the GPU
// composite, tile by tile on all cores. It is the GPU composite's reference and the fallback where the GPU
// is unavailable.
#include <cstdint>
#include <optional>

#include "adjust/adjustments.h"
#include "document/composite.h"
#include "document/document.h"
#include "raster/raster.h"

namespace document {

// An adjustment layer as the composites apply it: its prepared settings and the on bits that say which parts
// act (1 the tone part passes the colour, 2 the tone part stops after the scan conversion, 4 exposure tables,
// 8 grade, 16 << i curve i for i = 0 master .. 4 K, 512 scan conversion).
struct LayerAdjust {
  Prepared prepared;
  uint32_t on = 0;
};
inline constexpr uint32_t ADJ_TONE_OFF = 1, ADJ_TONE_SCAN_ONLY = 2, ADJ_EXPOSURE = 4, ADJ_GRADE = 8,
                          ADJ_CURVE0 = 16, ADJ_SCAN = 512;

// The layer's adjustments made fit for the document (no film or scan in CMYK, no film beside a film scan, no
// grade in Gray and CMYK, no white balance in Gray) and prepared for the image size w x h.
Prepared prepare_layer_adjustment(const Document& document, const Adjustments& adjustments, uint64_t w,
                                  uint64_t h);
// None when the layer is not an adjustment layer or its prepared settings change nothing (a film alone does).
std::optional<LayerAdjust> layer_adjust(const Document& document, const Layer& layer, uint64_t w, uint64_t h);

// Whether a layer shows its film scan's positive in this document.
bool shows_scan(const Document& document, const Layer& layer);

// The premultiplied mix of a group passing through: a + (b - a) t on premultiplied colour.
RgbaF32 mix_premultiplied(const RgbaF32& a, const RgbaF32& b, float t);

// Layers a..b (b clamped to the layer count, a to b); with_colour false leaves the image transparent and makes
// only the K lane of a CMYK document. Every layer raster, enabled mask and K plane must have the document's
// size: nothing otherwise.
std::optional<DocumentComposite> composite_tiles(const Document& document, size_t a, size_t b,
                                                 bool with_colour = true);

}  // namespace document
