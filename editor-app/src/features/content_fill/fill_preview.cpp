/*
 * Works out the fill's preview from its inputs alone, without touching the session, so that the
 * slow part can run on a worker. Hole and strokes give the sampling area, and these join the
 * source image and the composite in a job. The job is cut down to a work rectangle, its hole is
 * synthesized there, and the result is written over a copy of the composite. A failure comes back
 * as a status index, which is later turned into a text key.
 */
#include "features/content_fill/fill_preview.h"

#include <algorithm>

#include "composite/gpu_composite.h"
#include "fill/content_fill.h"
#include "inpaint/synthesize.h"
#include "inpaint/write_back.h"
#include "raster/pool.h"

namespace fillui {

const char* status_key(uint8_t status) {
  // The cast relies on the status indexes and FillError sharing their numbers. Anything above 3 is
  // read as 3, so 7 gives the key of the failed status.
  return fill::fill_error_key(static_cast<fill::FillError>(std::min<uint8_t>(status, STATUS_FAILED)));
}

RasterU16 sampling_area(const RasterU16& hole, const std::vector<fill::SamplingStroke>& strokes, float scale) {
  std::optional<RasterU16> area = fill::auto_sampling_area(hole, scale);
  // With no automatic band the plane starts empty, and only strokes that add can give it any area.
  RasterU16 plane = area ? std::move(*area) : RasterU16::new_constant_plane(hole.width, hole.height, 0);
  fill::paint_sampling_strokes(plane, strokes, scale);
  return plane;
}

std::optional<RasterRgbaF32> fill_image(const Document& reduced, bool all_layers) {
  if (all_layers) {
    std::optional<DocumentComposite> c = gpu::composite_or_cpu(reduced, 0, reduced.layers.size());
    if (!c) return std::nullopt;
    return std::move(c->image);
  }
  const Layer* active = reduced.active_layer();
  const RasterRgba16* pixels = active ? active->pixels() : nullptr;
  if (!pixels) return std::nullopt;
  return to_rgba_f32(*pixels);
}

PreviewAnswer run_fill_preview(const PreviewJob& job) {
  const RasterU16& hole = job.hole;
  // The rectangle found in the hole is used to read the image and to write the picture, so all
  // three must have one size.
  if (!job.image.same_size(hole) || !job.composite.same_size(hole)) return STATUS_FAILED;
  const std::optional<PixelRect> area = fill::fill_work_area(hole, job.area);
  if (!area) return STATUS_NO_SELECTION;
  const PixelRect r = *area;
  const uint64_t W = r.x1 - r.x0, H = r.y1 - r.y0;
  std::vector<RgbaF32> colours = inpaint::preview_collect_par(job.image, r.x0, r.y0, W, H);
  fill::WorkFlags flags = fill::work_flags(hole, job.area, r);
  auto synth = inpaint::synthesize(W, H, colours, flags.hole, flags.sample);
  if (!synth) return static_cast<uint8_t>(fill::synthesis_refusal(synth.error()));
  // The fill goes over the picture as a new layer would: tiles without a hole pixel stay shared.
  RasterRgbaF32 picture = job.composite;
  inpaint::WriteBack back;
  back.rect = r;
  back.hole = &flags.hole;
  // The synthesized colours and flags cover only the work rectangle, so a row is W samples long,
  // not the picture's width.
  back.row = W;
  back.weight = &flags.coverage;
  back.fill = &*synth;
  back.composite = true;
  inpaint::preview_tiles_par(picture, back);
  return picture;
}

std::vector<uint8_t> area_rgba(const RasterU16& area) {
  std::vector<uint8_t> out(static_cast<size_t>(area.width * area.height) * 4, 0);
  // Each row writes only its own bytes, so rows can run side by side. In a plane 5 wide, sample
  // (2, 1) starts at byte (1 * 5 + 2) * 4 = 28.
  pool::parallel_for(area.height, [&](size_t y) {
    for (uint64_t x = 0; x < area.width; ++x)
      if (area.pixel_at(x, y) != 0) {
        uint8_t* p = &out[(y * area.width + x) * 4];
        p[0] = 40;
        p[1] = 200;
        p[2] = 90;
        p[3] = 90;
      }
  });
  return out;
}

}  // namespace fillui
