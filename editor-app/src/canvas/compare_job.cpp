/*
 * Produces the "before" image from a private copy of the document, at full size or reduced. Each
 * usable RAW source is developed again with neutral settings and its pixels put into the copy;
 * then adjustment layers are hidden and the GPU composites the rest. A failed development or
 * composite ends the job with no image.
 */
#include "canvas/compare_job.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>

#include "composite/gpu_composite.h"
#include "shell/logfile.h"
#include "raster/job.h"

// Starts from the layer's own settings, so a field not assigned here is kept. A kept setting has
// to enter compare_key as well, or changing it would leave an outdated image on show.
Develop comparison_develop(const Develop& layer) {
  Develop d = layer;
  d.temperature = d.tint = d.exposure = d.contrast = d.highlights = d.shadows = d.whites = d.blacks = 0.0f;
  d.texture = d.clarity = d.dehaze = d.noise_luma = 0.0f;
  d.noise_color = 0.25f;
  d.sharpen = 0.75f;
  d.sharpen_radius = 1.0f;
  d.capture = 1.0f;
  d.capture_radius = d.vignette = d.distortion = d.ca_red = d.ca_blue = 0.0f;
  d.lens_distortion = d.lens_vignetting = d.lens_ca = 1.0f;
  d.vibrance = d.saturation = 0.0f;
  d.ca_auto = true;
  d.lens_profile = true;
  d.look = Look::Standard;
  d.hsl = {};
  d.lens_id = 0;
  d.masks = rawmask::Masks{};
  d.defringe = Defringe{};
  d.bw.reset();
  return d;
}

std::vector<size_t> collect_raw_layers(const Document& document) {
  std::vector<size_t> out;
  for (size_t i = 0; i < document.layers.size(); ++i)
    if (document.layers[i].raw) out.push_back(i);
  return out;
}

std::optional<BeforeImage> compare_job(const CompareJobInput& input, const Job& job) {
  // The job works on its own copy: the input stays as the UI thread handed it over.
  Document work;
  float scale = 1.0f;
  if (input.full) {
    work = input.document;
  } else {
    const uint64_t side = input.reduced_max_side ? input.reduced_max_side() : 2560;
    std::tie(work, scale) = input.document.reduced_copy(side);
  }

  for (const CompareSource& src : input.sources) {
    // A source without a matching layer or a decoded photo is passed over, and the layer keeps the
    // pixels it has.
    if (src.layer >= work.layers.size() || !src.raw) continue;
    Layer& layer = work.layers[src.layer];
    if (!layer.raw || !layer.is_pixels()) continue;
    // The request points at this copy, which lives until the development returns; the layer's own
    // settings stay untouched.
    RawLayer neutral = *layer.raw;
    neutral.develop = comparison_develop(neutral.develop);
    // The layer's size in the copy the job works on, as the preview developments of the reduced copy use it.
    const RasterRgba16& own = *layer.pixels();
    CompareDevelopRequest req;
    req.raw = &neutral;
    req.decoded = src.raw.get();
    req.scale = scale;
    req.width = own.width;
    req.height = own.height;
    req.mode = work.mode;
    req.space = work.space;
    // Tested only once a RAW layer needs it, so a document without usable sources composites
    // without a developer.
    if (!input.develop) {
      logfile::log("before/after: RAW development failed (no development available)");
      return std::nullopt;
    }
    Result<DevelopedLayer> developed = input.develop(req);
    if (!developed) {
      // A stop is ordinary, so it ends the job without a log line.
      if (developed.error().kind != FileErrorKind::Cancelled)
        logfile::log("before/after: RAW development failed (" + developed.error().message + ")");
      return std::nullopt;
    }
    layer.kind = std::move(developed->pixels);
    if (developed->k_plane) layer.k_plane = std::move(developed->k_plane);
  }
  // Spares the GPU composite when the stop came after the last development.
  if (job.cancelled.load(std::memory_order_relaxed)) return std::nullopt;
  for (Layer& l : work.layers)
    if (l.is_adjust()) l.visible = false;
  gpu::Result<RasterRgbaF32> rgb = gpu::composite_as_rgb(work);
  if (!rgb) {
    logfile::log("before/after: the GPU couldn't composite (" + std::string(gpu::to_string(rgb.error())) + ")");
    return std::nullopt;
  }
  return BeforeImage{std::move(*rgb), scale};
}
