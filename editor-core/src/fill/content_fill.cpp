/*
 * Fills a hole in a document with synthesized colours and returns the target's new raster, leaving
 * the document itself unchanged. The hole and sampling planes first give a work rectangle, and a
 * scan of those planes alone then decides whether a fill is possible. Only after that are source
 * colours gathered, from the active layer or from a composite of the rectangle, and handed to the
 * synthesis together with the hole and sample flags. The result is blended back into the target
 * using the hole's coverage. The early scan and the flag lists must apply the same thresholds, or
 * the scan would refuse fills that could run or let hopeless ones through.
 */
#include "fill/content_fill.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <vector>

#include "document/merged_view.h"
#include "fill/sampling.h"
#include "inpaint/synthesize.h"
#include "inpaint/write_back.h"
#include "raster/pool.h"

namespace fill {

const char* fill_error_key(FillError e) {
  switch (e) {
    case FillError::NoSelection: return "fill.no.selection";
    case FillError::NoSource: return "fill.no.source";
    case FillError::PixelsOnly: return "fill.pixels.only";
    case FillError::Failed: return "op.failed";
  }
  // Reached only by a value outside the enumerators.
  return "op.failed";
}

std::optional<PixelRect> fill_work_area(const RasterU16& hole, const RasterU16& sample) {
  const std::optional<PixelRect> h = mask_bounds(hole);
  if (!h) return std::nullopt;
  PixelRect u = *h;
  // A sampling plane of another size says nothing about this hole's neighbourhood.
  if (sample.same_size(hole))
    if (const std::optional<PixelRect> s = mask_bounds(sample))
      u = {std::min(u.x0, s->x0), std::min(u.y0, s->y0), std::max(u.x1, s->x1), std::max(u.y1, s->y1)};
  // The comparison comes before the subtraction because the coordinates are unsigned and would
  // wrap near the left or top border.
  const PixelRect g{u.x0 > 5 ? u.x0 - 5 : 0, u.y0 > 5 ? u.y0 - 5 : 0, std::min(u.x1 + 5, hole.width),
                    std::min(u.y1 + 5, hole.height)};
  if ((g.x1 - g.x0) * (g.y1 - g.y0) <= WORK_AREA_LIMIT) return g;
  const double w = static_cast<double>(h->x1 - h->x0), v = static_cast<double>(h->y1 - h->y0), t = w + v;
  // Solves (w + 2m)(v + 2m) = WORK_AREA_LIMIT for m. A 1000 x 1000 hole gives (sqrt(32,000,000) -
  // 2000) / 4, about 914, hence a square of side 2828 with 7,997,584 pixels. For a hole already
  // above the limit m is negative and the margin of 5 applies, so the rectangle may then exceed
  // the limit.
  double m = (std::sqrt(std::max(t * t - 4.0 * (w * v - static_cast<double>(WORK_AREA_LIMIT)), 0.0)) - t) * 0.25;
  m = std::max(m, 5.0);
  const uint64_t k = static_cast<uint64_t>(m);
  // Intersecting with g keeps the margin from reaching beyond the grown union of both planes'
  // bounds.
  return PixelRect{std::max(h->x0 > k ? h->x0 - k : 0, g.x0), std::max(h->y0 > k ? h->y0 - k : 0, g.y0),
                   std::min(h->x1 + k, g.x1), std::min(h->y1 + k, g.y1)};
}

// The rectangle must lie inside the hole plane. All three lists are indexed by j * W + i relative
// to its corner, not by document position.
WorkFlags work_flags(const RasterU16& hole, const RasterU16& sample, PixelRect r) {
  const uint64_t W = r.x1 - r.x0, H = r.y1 - r.y0;
  WorkFlags f;
  f.coverage.resize(W * H);
  f.hole.resize(W * H);
  f.sample.resize(W * H);
  const bool sample_fits = sample.same_size(hole);
  pool::parallel_for(H, [&](size_t j) {
    for (uint64_t i = 0; i < W; ++i) {
      const uint64_t x = r.x0 + i, y = r.y0 + j;
      const size_t p = j * W + i;
      f.coverage[p] = static_cast<float>(hole.pixel_at(x, y)) / 65535.0f;
      // In plane samples the threshold falls between 65 and 66: 66 is a hole pixel, 65 is not.
      f.hole[p] = f.coverage[p] > 0.001f ? 1 : 0;
      // The hole wins over the sampling plane, so no pixel carries both flags. The top bit of a
      // 16-bit sample is set exactly from 32768 up.
      f.sample[p] = f.hole[p] ? 0 : (sample_fits && (sample.pixel_at(x, y) & 0x8000) ? 1 : 0);
    }
  });
  return f;
}

FillError synthesis_refusal(inpaint::SynthesisError e) {
  switch (e) {
    case inpaint::SynthesisError::NoHole: return FillError::NoSelection;
    case inpaint::SynthesisError::NoSource: return FillError::NoSource;
    default: return FillError::Failed;
  }
}

// Finds a full 7 x 7 source window in one pass over the rows: each column counts its consecutive
// source pixels downwards, and seven neighbouring columns with a full count complete a window. A
// missing hole is reported before a missing source.
std::optional<FillError> refusal_from_planes(const RasterU16& hole, const RasterU16& sample, PixelRect r) {
  constexpr uint64_t SIDE = 7, STRIP = 64;
  if (r.empty() || r.x1 > hole.width || r.y1 > hole.height) return FillError::NoSelection;
  const uint64_t W = r.x1 - r.x0, H = r.y1 - r.y0;
  const bool sample_fits = sample.same_size(hole);
  std::atomic<bool> any_hole{false}, any_window{false};
  // Strips of rows in parallel; each starts six rows early so that a window across two strips is seen whole.
  pool::parallel_for((H + STRIP - 1) / STRIP, [&](size_t k) {
    // The larger of k * 64 and 6 is taken first so that strip 0 starts at row 0 without wrapping.
    // Strip 1 starts at row 58, so a window ending at row 64 is counted there from its first row.
    const uint64_t end = std::min(H, (k + 1) * STRIP), begin = std::max<uint64_t>(k * STRIP, SIDE - 1) - (SIDE - 1);
    std::vector<uint16_t> hole_row(hole.width), sample_row(sample_fits ? sample.width : 0);
    std::vector<uint8_t> run(W, 0);  // rows in a row, up to 7, that may be copied from in each column
    for (uint64_t j = begin; j < end; ++j) {
      // Both flags only ever go from false to true and carry no other data, so relaxed order is
      // enough; a late view of them costs only some extra rows.
      if (any_hole.load(std::memory_order_relaxed) && any_window.load(std::memory_order_relaxed)) return;
      hole.read_row(r.y0 + j, hole_row.data());
      if (sample_fits) sample.read_row(r.y0 + j, sample_row.data());
      uint64_t across = 0;  // columns in a row whose run is full
      bool hole_here = false, window_here = false;
      for (uint64_t i = 0; i < W; ++i) {
        const uint64_t x = r.x0 + i;
        // The same tests as the flag lists the synthesis is given.
        const bool in_hole = static_cast<float>(hole_row[x]) / 65535.0f > 0.001f;
        const bool source = !in_hole && sample_fits && (sample_row[x] & 0x8000) != 0;
        hole_here = hole_here || in_hole;
        // Capping the count at 7 keeps the byte from overflowing in tall source areas.
        run[i] = source ? static_cast<uint8_t>(std::min<uint64_t>(run[i] + 1, SIDE)) : 0;
        across = run[i] == SIDE ? across + 1 : 0;
        window_here = window_here || across >= SIDE;
      }
      if (hole_here) any_hole.store(true, std::memory_order_relaxed);
      if (window_here) any_window.store(true, std::memory_order_relaxed);
    }
  });
  if (!any_hole.load()) return FillError::NoSelection;
  if (!any_window.load()) return FillError::NoSource;
  return std::nullopt;
}

namespace {

Result<RasterRgba16, FillError> fill_in(const Document& document, const RasterU16& hole, const RasterU16& sample,
                                        bool all_layers, bool new_layer, const DocumentCompositor& composite) {
  // Planes of another size than the document cannot be lined up with its pixels.
  if (hole.width != document.width || hole.height != document.height) return fail(FillError::Failed);
  const std::optional<PixelRect> area = fill_work_area(hole, sample);
  if (!area) return fail(FillError::NoSelection);
  const PixelRect r = *area;
  const Layer* active = document.active_layer();
  const RasterRgba16* layer_pixels = active ? active->pixels() : nullptr;
  // Without a pixel layer only one combination works: reading from all layers and writing to a new
  // one. Any other needs the active layer's pixels as source or target.
  if (!layer_pixels && (!all_layers || !new_layer)) return fail(FillError::PixelsOnly);
  // The refusals that the planes decide come before the composite and the gather, which hold the whole
  // rectangle's pixels.
  if (const std::optional<FillError> refused = refusal_from_planes(hole, sample, r)) return fail(*refused);

  // Declared at this level because the source pointer may refer to the merged raster inside it,
  // which has to live until the colours are gathered.
  std::optional<MergedView> view;
  const RasterRgba16* source = layer_pixels;
  if (all_layers) {
    view.emplace(document);
    // Only the work rectangle is requested from the compositor, so pixels of the merged raster
    // outside it must not be relied on.
    if (!composite || !view->ensure_rect(r.x0, r.y0, r.x1, r.y1, composite)) return fail(FillError::Failed);
    source = &view->merged;
  }
  RasterRgba16 target =
      new_layer ? RasterRgba16::filled_rgba16(document.width, document.height, Rgba16{}) : *layer_pixels;
  if (!source->same_size(hole) || !target.same_size(hole)) return fail(FillError::Failed);
  const bool over = all_layers || new_layer;

  const uint64_t W = r.x1 - r.x0, H = r.y1 - r.y0;
  // Same row-by-row layout as the flag lists, so one index addresses colour, hole, sample and
  // coverage alike.
  std::vector<RgbaF32> colours(W * H);
  pool::parallel_for(H, [&](size_t j) {
    for (uint64_t i = 0; i < W; ++i) {
      const Rgba16 s = source->pixel_at(r.x0 + i, r.y0 + j);
      colours[j * W + i] = RgbaF32{s.r / 65535.0f, s.g / 65535.0f, s.b / 65535.0f, s.a / 65535.0f};
    }
  });
  WorkFlags flags = work_flags(hole, sample, r);
  auto synth = inpaint::synthesize(W, H, colours, flags.hole, flags.sample);
  if (!synth) return fail(synthesis_refusal(synth.error()));
  // The context holds pointers to the flags and the synthesized colours, so both must stay alive
  // and unmoved until the write-back returns.
  inpaint::WriteBack ctx;
  ctx.rect = r;
  ctx.hole = &flags.hole;
  ctx.row = W;
  ctx.weight = &flags.coverage;
  ctx.fill = &*synth;
  ctx.composite = over;
  inpaint::write_back_par(target, ctx);
  return target;
}

}  // namespace

// Only std::bad_alloc becomes a refusal; other exceptions pass through to the caller.
Result<RasterRgba16, FillError> content_aware_fill(const Document& document, const RasterU16& hole,
                                                   const RasterU16& sample, bool all_layers, bool new_layer,
                                                   const DocumentCompositor& composite) {
  try {
    return fill_in(document, hole, sample, all_layers, new_layer, composite);
  } catch (const std::bad_alloc&) {
    // A work rectangle too large for the memory left: the fill fails, the document and the program go on.
    return fail(FillError::Failed);
  }
}

}  // namespace fill
