/*
 * Produces the picture a session starts from: the reduced document as it looked before its
 * remembered correction. source_picture looks that correction up in the full document;
 * uncorrected_copy undoes it on a clone, and display_picture composites the result to RGBA bytes.
 * A RAW layer whose geometry ends in the correction is developed again without it, and where that
 * fails its pixels are warped back like those of other layers.
 */
#include "features/perspective/perspective_source.h"

#include <optional>
#include <utility>

#include "color/mode_display.h"
#include "composite/gpu_composite.h"
#include "features/perspective/perspective_logic.h"
#include "perspective/homography.h"
#include "perspective/warp.h"
#include "shell/logfile.h"

namespace perspui {

namespace {

// The warp the correction appended to a raw layer's geometry: the inverse of its full-size homography.
bool ends_with_correction(const RawLayer& raw, const std::optional<Homography>& warp) {
  // The match is exact, so the warp must be computed from the full-size dimensions just as the
  // stored one was. A different last warp is left alone.
  return warp && !raw.geometry.empty() && raw.geometry.back().kind == GeomOp::Kind::Warp &&
         raw.geometry.back().warp == *warp;
}

// None tells the caller to warp the present pixels back instead. A missing develop function takes
// the same route as a failed development, through the log.
std::optional<develop_gpu::DevelopedLayer> developed_before(const Layer& layer, const std::optional<Homography>& warp,
                                                            const RawDevelop& develop) {
  const RasterRgba16* px = layer.pixels();
  if (!layer.raw || !px || !ends_with_correction(*layer.raw, warp)) return std::nullopt;
  // Works on a copy, so the layer keeps its geometry when the development fails.
  RawLayer before = *layer.raw;
  before.geometry.pop_back();
  Result<develop_gpu::DevelopedLayer, std::string> r =
      develop ? develop(before, px->width, px->height) : fail(std::string("no development available"));
  if (!r) {
    logfile::log("perspective: RAW development failed (" + r.error() + ")");
    return std::nullopt;
  }
  // A development of another size cannot stand in for the layer; its present pixels are used instead.
  if (r->pixels.width != px->width || r->pixels.height != px->height) {
    logfile::log("perspective: RAW development failed (development of the wrong size)");
    return std::nullopt;
  }
  return std::move(*r);
}

}  // namespace

Document uncorrected_copy(const Document& reduced, const PerspectiveParams& last, uint64_t full_width,
                          uint64_t full_height, const RawDevelop& develop) {
  Document d = reduced.clone();
  // Each pixel of the corrected picture is where the correction put an uncorrected one: sampling through the
  // correction itself gives the picture before it.
  const Homography back = perspective_homography_px(last, d.width, d.height);
  // RAW geometry is recorded in full-size pixels, whereas back works on the reduced raster, hence
  // two homographies from the same params. If this one has no inverse, all layers take the pixel
  // route.
  const std::optional<Homography> warp =
      perspective::invert(perspective_homography_px(last, full_width, full_height));
  for (Layer& l : d.layers) {
    if (std::optional<develop_gpu::DevelopedLayer> dev = developed_before(l, warp, develop)) {
      l.kind = std::move(dev->pixels);
      if (dev->k_plane) l.k_plane = std::move(dev->k_plane);
    } else if (RasterRgba16* px = l.pixels()) {
      *px = warp_rgba_homography(*px, back);
      if (l.k_plane) *l.k_plane = warp_rgba_homography(*l.k_plane, back);
    }
    // Masks are warped back on both routes, as a new development replaces only the layer's pixel
    // data.
    if (l.mask) *l.mask = warp_plane_homography(*l.mask, back, 65535, 1.0f);
  }
  return d;
}

std::vector<uint8_t> display_picture(const Document& r) {
  // Stands in when compositing fails or gives the wrong size, so the caller gets width x height x
  // 4 bytes either way: 20000 for 100 x 50.
  const std::vector<uint8_t> blank(static_cast<size_t>(r.width * r.height * 4), 0);
  const std::optional<DocumentComposite> c = gpu::composite_or_cpu(r, 0, r.layers.size());
  if (!c) return blank;
  std::vector<uint8_t> bytes = mode::display_rgba8_with(c->image, c->k ? &*c->k : nullptr, r.mode, r.space, false);
  return bytes.size() == blank.size() ? bytes : blank;
}

std::vector<uint8_t> source_picture(const Document& document, const Document& reduced, const RawDevelop& develop) {
  const PerspectiveSettings* last = remembered_correction(document);
  // Without a correction the reduced copy already is the source, and no clone is made.
  if (!last || is_identity(last->params)) return display_picture(reduced);
  return display_picture(uncorrected_copy(reduced, last->params, document.width, document.height, develop));
}

}  // namespace perspui
