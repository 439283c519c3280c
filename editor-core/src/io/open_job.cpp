/*
 * Turns one open request into one outcome: an opened document, a layer to place, or an error.
 * open_job uses an outcome prepared early when there is one and otherwise calls run_open, which
 * sends raw files, PSD files and other images down separate roads. For PSD and ordinary images,
 * target_space then chooses the result: NO_TARGET builds a document with its reduced copy, while a
 * real space converts the picture to RGB of that space and hands it to placed_pixels. Failures
 * travel back as a FileError inside the outcome.
 */
#include "io/open_job.h"

#include <cstdio>
#include <cstring>

#include "color/cmyk.h"
#include "color/mode_convert.h"
#include "composite/gpu_composite.h"
#include "develop/rawlayer.h"
#include "document/mode_convert.h"
#include "io/early_open.h"
#include "io/image_open.h"
#include "io/raw_open_job.h"
#include "raster/job.h"
#include "raster/progress_span.h"
#include "raster/raster_ops.h"
#include "raster/resample.h"

namespace io {

std::atomic<uint64_t> preview_target{2560};

bool looks_like_psd(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  // Only ASCII letters are lowered, so the test does not depend on the locale.
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  if (ext == ".psd") return true;
  // The content is looked at only when the name does not settle it; a file that cannot be opened
  // or holds fewer than four bytes counts as not PSD.
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char head[4] = {0};
  size_t n = std::fread(head, 1, 4, f);
  std::fclose(f);
  return n == 4 && std::memcmp(head, "8BPS", 4) == 0;
}

namespace {

// RGB of the target space into the target mode, scaled down (never up) into fit_width x fit_height, centred.
OpenOutcome placed_pixels(const OpenRequest& req, Space space, RasterRgba16 rgb) {
  const Mode mode = static_cast<Mode>(req.target_mode);
  uint64_t w = rgb.width, h = rgb.height;
  if (w > req.fit_width || h > req.fit_height) {
    // The smaller ratio keeps the proportions: 6000 x 4000 into 1920 x 1080 gives min(0.32, 0.27)
    // = 0.27, hence 1620 x 1080. A picture that already fits skips this block and keeps its size.
    double s = std::min(double(req.fit_width) / double(w), double(req.fit_height) / double(h));
    // A very thin picture could round to zero, as 10000 x 1 into 100 x 100 would, so each side
    // keeps at least one pixel. The min in the resampling call keeps rounding from passing the
    // box.
    uint64_t nw = std::max<uint64_t>(1, uint64_t(std::llround(double(w) * s)));
    uint64_t nh = std::max<uint64_t>(1, uint64_t(std::llround(double(h) * s)));
    rgb = resampled_rgba16(rgb, std::min(nw, req.fit_width), std::min(nh, req.fit_height));
  }
  rgb = raster_ops::fit_centered(rgb, req.fit_width, req.fit_height);
  Placed p;
  p.target_id = req.target_id;
  p.name = req.file_name;
  p.mode = mode;
  p.space = space;
  // CMYK needs a second raster for its black plane; the other modes fit into the one and leave
  // k_plane empty.
  if (mode == Mode::Cmyk) {
    auto [c, k] = cmyk::image_from_rgb_with_k(rgb, space);
    p.pixels = std::move(c);
    p.k_plane = std::move(k);
  } else {
    p.pixels = mode::image_from_rgb(rgb, mode, space);
  }
  // The fit box may be smaller than the target layer, so the planes are brought to the layer's
  // size here; zero for either side turns this off. The K plane must follow, or it would no longer
  // match the colour planes.
  if (req.layer_width && req.layer_height &&
      (p.pixels.width != req.layer_width || p.pixels.height != req.layer_height)) {
    p.pixels = resampled_rgba16(p.pixels, req.layer_width, req.layer_height);
    if (p.k_plane) p.k_plane = resampled_rgba16(*p.k_plane, req.layer_width, req.layer_height);
  }
  return p;
}

// Raw layers read from a file get their development key before the first view is made.
void set_development_keys(Document& doc) {
  // A key that is already set is left alone; only layers still marked unset get one computed from
  // the document's mode, space and size.
  for (Layer& l : doc.layers)
    if (l.raw && l.raw->developed_key == DEVELOPED_KEY_UNSET)
      l.raw->developed_key = develop_key(*l.raw, doc.mode, doc.space, doc.width, doc.height);
}

OpenOutcome psd_road(const OpenRequest& req, const std::optional<Space>& target) {
  if (!req.read_psd) return FileError{"PSD documents cannot be read here: " + req.file_name, FileErrorKind::Unsupported};
  auto r = req.read_psd(req.path, req.background_name);
  if (!r) return std::move(r).error();
  PsdRead& read = *r;
  if (!target) {
    set_development_keys(read.document);
    auto [reduced, scale] = read.document.reduced_copy(preview_target.load(std::memory_order_relaxed));
    (void)scale;
    return PsdOpened{std::move(read.document), std::move(reduced), req.path, std::move(read.warnings),
                     uint8_t(read.sixteen_bit ? 1 : 0)};
  }
  // Handed to composite_as_rgb as its way to flatten a document: all layers from the first to the
  // last, with a missing composite reported as text.
  auto composite = [](const Document& doc) -> std::variant<mode::Composite, std::string> {
    auto c = gpu::composite_or_cpu(doc, 0, doc.layers.size());
    if (!c) return std::string("the layers do not match the document");
    return mode::Composite{std::move(c->image), std::move(c->k)};
  };
  auto rgb = mode::composite_as_rgb(read.document, composite);
  if (rgb.index() != 0) return FileError{"GPU composite: " + std::get<1>(rgb), FileErrorKind::Composite};
  auto converted = color::image_between_spaces_icc(to_rgba16(std::get<0>(rgb)), read.document.space, *target);
  if (!converted) return std::move(converted).error();
  return placed_pixels(req, *target, std::move(*converted));
}

}  // namespace

// Requires a first layer that has pixels. The clone carries over the document's other properties,
// and only the size and that layer's pixels are replaced.
Document reduced_with_pixels(const Document& doc, RasterRgba16 pixels) {
  // What reduced_copy gives a document of one pixel layer without K plane, mask or channels, its pixels aside.
  Document out = doc.clone();
  out.width = pixels.width;
  out.height = pixels.height;
  *out.layers[0].pixels() = std::move(pixels);
  return out;
}

// The reader reports its progress, and sees a stop, through the request's job.
OpenOutcome psd_with_job(const OpenRequest& req, const std::optional<Space>& target) {
  if (!req.job) return psd_road(req, target);
  return job::run(req.job, false, [&] { return psd_road(req, target); });
}

OpenOutcome run_open(const OpenRequest& req) {
  // Raw names are tested before the PSD check, so such a file goes to the raw road without its
  // first bytes being read here.
  if (is_raw_file_name(req.path)) return open_raw_road(req);
  if (looks_like_psd(req.path)) {
    if (req.target_space == NO_TARGET) return psd_with_job(req, std::nullopt);
    const std::optional<Space> target = space_from_index(req.target_space);
    if (!target)
      return FileError{"unknown target colour space " + std::to_string(req.target_space), FileErrorKind::Unsupported};
    return psd_with_job(req, target);
  }
  // The decoder counts its rows into the request's job: nine tenths of the open, the pixels' making the rest.
  auto r = with_job(req.job, [&] {
    job::ProgressSpan span(0.0f, 0.9f);
    return open_image_file(req.path);
  });
  if (!r) return std::move(r).error();
  OpenedImage& im = *r;
  if (req.target_space == NO_TARGET) {
    // The order matters when several marks are set: a K plane wins over Lab, and Lab over gray.
    Mode mode = im.k_plane ? Mode::Cmyk : im.lab ? Mode::Lab : im.gray ? Mode::Gray : Mode::Rgb;
    Document doc = Document::new_with_layer(std::move(im.pixels), req.background_name);
    doc.space = im.space;
    doc.mode = mode;
    if (im.k_plane && !doc.layers.empty()) doc.layers[0].k_plane = std::move(*im.k_plane);
    if (im.resolution) doc.set_resolution(*im.resolution);
    // Read once, so that the test against reduced_side and the fallback copy use the same size
    // even if another thread changes the target meanwhile.
    const uint64_t side = preview_target.load(std::memory_order_relaxed);
    // The reduced copy made during the decode when it is of the size wanted now.
    Document reduced = im.reduced && im.reduced_side == side && !im.k_plane
                           ? reduced_with_pixels(doc, std::move(*im.reduced))
                           : doc.reduced_copy(side).first;
    return ImageOpened{std::move(doc), std::move(reduced), req.file_name, uint8_t(im.high_depth ? 1 : 0)};
  }
  const std::optional<Space> target_space = space_from_index(req.target_space);
  if (!target_space)
    return FileError{"unknown target colour space " + std::to_string(req.target_space), FileErrorKind::Unsupported};
  const Space target = *target_space;
  RasterRgba16 rgb;
  // CMYK and Lab pixels convert straight into the target space. The rest go through a profile
  // conversion that can fail, gray being made sRGB first.
  if (im.k_plane) {
    rgb = cmyk::image_to_rgb(im.pixels, &*im.k_plane, target);
  } else if (im.lab) {
    rgb = mode::image_to_rgb(im.pixels, Mode::Lab, target);
  } else {
    auto converted =
        im.gray ? color::image_between_spaces_icc(mode::image_to_rgb(im.pixels, Mode::Gray, Space::Srgb), Space::Srgb,
                                                  target)
                : color::image_between_spaces_icc(im.pixels, im.space, target);
    if (!converted) return std::move(converted).error();
    rgb = std::move(*converted);
  }
  return placed_pixels(req, target, std::move(rgb));
}

void open_job(OpenRequest req) {
  std::optional<OpenOutcome> early = take_early_open(req);
  OpenOutcome out = early ? std::move(*early) : run_open(req);
  // The outcome is sent before the repaint is asked for, so the frame that follows can find it.
  if (req.result) req.result->send(std::move(out));
  if (req.repaint) req.repaint();
}

}  // namespace io
