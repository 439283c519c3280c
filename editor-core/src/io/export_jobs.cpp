/*
 * Runs an export in three stages: prepare composites the document and makes a reduced copy,
 * preview renders what the chosen options do to the visible rectangle and estimates the file size,
 * and write produces the file. The stages share no globals; prepare's composite, reduced copy and
 * document are held by shared pointers that later requests can carry, so a write can reuse the
 * composite instead of making another. Each start function moves its request to a named thread,
 * which runs the matching stage, sends the result and then asks for a repaint.
 */
#include "io/export_jobs.h"

#include <cmath>
#include <optional>
#include <vector>

#include "base/core_log.h"
#include "color/cmyk.h"
#include "color/mode_convert.h"
#include "io/cmyk_export.h"
#include "platform/atomic_write.h"
#include "platform/threads.h"
#include "raster/job.h"
#include "raster/progress_span.h"
#include "raster/pool.h"
#include "raster/resample.h"

namespace io {

// One factor serves both sides, so the proportions hold to within rounding. 6000 x 4000 gives 1024
// / 6000 = 0.1707 and so 1024 x 683. A picture of 1024 or less, or an empty one, comes back
// unchanged.
std::pair<uint64_t, uint64_t> reduced_export_size(uint64_t w, uint64_t h) {
  uint64_t longest = std::max(w, h);
  float scale = longest == 0 ? 1.0f : std::min(1024.0f / static_cast<float>(longest), 1.0f);
  if (!(scale < 1.0f)) return {w, h};
  auto side = [scale](uint64_t v) {
    // A very thin picture would otherwise lose its short side: 20000 x 5 scales by 0.0512, and 5
    // becomes 0.256, which rounds to 0.
    return std::max<uint64_t>(1, static_cast<uint64_t>(std::round(static_cast<float>(v) * scale)));
  };
  return {side(w), side(h)};
}

// The document is taken by value because developing its raw layers changes it. Development must
// come before compositing, and the developed document is handed back with the composite made from
// it. The first failing step ends the preparation with its own error.
PrepareResult export_prepare(Document document, const ExportServices& s) {
  if (s.develop_raw_layers_full) {
    auto d = s.develop_raw_layers_full(document);
    if (!d) return fail(d.error());
  }
  if (!s.composite_for_export) return fail(FileError{"no compositor", FileErrorKind::Composite});
  auto c = s.composite_for_export(document);
  if (!c) return fail(c.error());
  auto composite = std::make_shared<const RasterRgbaF32>(std::move(*c));
  auto [rw, rh] = reduced_export_size(composite->width, composite->height);
  // A composite already small enough is not resampled, so the reduced raster has the composite's
  // exact pixels.
  std::shared_ptr<const RasterRgbaF32> reduced =
      (rw == composite->width && rh == composite->height)
          ? std::make_shared<const RasterRgbaF32>(*composite)
          : std::make_shared<const RasterRgbaF32>(resampled_rgba_f32(*composite, rw, rh));
  return ExportPrepared{composite, reduced, std::make_shared<const Document>(std::move(document))};
}

// Start edges round down and end edges round up, so each source pixel the preview rectangle
// touches is included. With W = 12000 over w = 6000 the factor is 0.5, and columns 101 to 104 come
// from source columns 50 to 52, the end being exclusive.
PixelRect preview_source_window(uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1, uint64_t W, uint64_t H,
                                uint64_t w, uint64_t h) {
  float sx = float(w) / float(std::max<uint64_t>(W, 1)), sy = float(h) / float(std::max<uint64_t>(H, 1));
  auto lo = [](float v) { return v < 0.0f ? 0.0f : v; };
  uint64_t a0 = static_cast<uint64_t>(lo(std::floor(float(x0) * sx)));
  uint64_t b0 = static_cast<uint64_t>(lo(std::floor(float(y0) * sy)));
  // Single precision can reach past the source's last column: keep the window inside and one pixel wide.
  a0 = std::min(a0, w == 0 ? 0 : w - 1);
  b0 = std::min(b0, h == 0 ? 0 : h - 1);
  uint64_t a1 = static_cast<uint64_t>(lo(std::ceil(float(x1) * sx)));
  uint64_t b1 = static_cast<uint64_t>(lo(std::ceil(float(y1) * sy)));
  // The end is held between one past the start and the source's size. For an empty source the
  // window is still one pixel wide, lying outside the picture, which copy_region fills with zeros.
  a1 = std::clamp<uint64_t>(a1, a0 + 1, std::max<uint64_t>(w, a0 + 1));
  b1 = std::clamp<uint64_t>(b1, b0 + 1, std::max<uint64_t>(h, b0 + 1));
  return {a0, b0, a1, b1};
}

namespace {

// Coordinates beyond the source give a zero pixel instead of a read out of range, so the result
// has the rectangle's size even when it overhangs the picture. The rectangle's ends must not be
// less than its starts.
RasterRgbaF32 copy_region(const RasterRgbaF32& src, PixelRect r) {
  uint64_t w = r.x1 - r.x0, h = r.y1 - r.y0;
  return from_fn<RgbaF32>(w, h, RgbaF32{}, [&](uint64_t x, uint64_t y) {
    uint64_t sx = r.x0 + x, sy = r.y0 + y;
    return (sx < src.width && sy < src.height) ? src.pixel_at(sx, sy) : RgbaF32{};
  });
}

}  // namespace

namespace {

// What the estimate encodes: full-resolution bands across the whole composite, stacked. The reduced copy
// averages away the grain that coders spend most bytes on and made a photograph's PNG look five times smaller
// than it was; bands of whole rows keep the grain and sample the picture from top to bottom. Rows come in
// runs of 16 so that block coders see whole blocks. None when the composite is no larger than the bands.
std::optional<RasterRgbaF32> estimate_bands(const RasterRgbaF32& full) {
  constexpr uint64_t BANDS = 16, ROWS = 16;
  if (full.width == 0 || full.height <= BANDS * ROWS) return std::nullopt;
  RasterRgbaF32 out = RasterRgbaF32::zeroed(full.width, BANDS * ROWS);
  std::vector<RgbaF32> row(full.width);
  for (uint64_t b = 0; b < BANDS; ++b) {
    // Spreads the bands evenly, the first at row 0 and the last ending on the last row. At height
    // 4000 the tops are 0, 265, 531 and so on to 3984. Since the height is over 256 here,
    // neighbouring tops are at least 16 rows apart and no row is taken twice.
    const uint64_t top = b * (full.height - ROWS) / (BANDS - 1);
    for (uint64_t r = 0; r < ROWS; ++r) {
      full.read_row(top + r, row.data());
      const uint64_t y = b * ROWS + r;
      for (uint64_t x = 0; x < full.width; ++x) out.pixel_mut(x, y) = row[x];
    }
  }
  return out;
}

}  // namespace

// Follows the order of steps of the real export on just the visible part: crop or resample,
// convert, encode and decode again for JPEG so that its losses show, then bring the result to sRGB
// for the screen. The key is copied into the result, which tells the receiver which options and
// rectangle the pixels belong to.
PreviewResult export_preview(const PreviewRequest& req) {
  const ExportOptions& o = req.key.options;
  const RasterRgbaF32& comp = *req.composite;
  const uint64_t W = o.width, H = o.height, w = comp.width, h = comp.height;
  // The view rectangle is clamped to the image at export size.
  uint64_t x = std::min(req.key.x, W), y = std::min(req.key.y, H);
  uint64_t vw = std::min(req.key.width, W - x), vh = std::min(req.key.height, H - y);
  RasterRgbaF32 view;
  if (W == w && H == h) {
    view = copy_region(comp, PixelRect{x, y, x + vw, y + vh});
  } else {
    // The view is resampled with up to 4 extra pixels on each side, so that its edge pixels blend
    // with real neighbours, and the margin is cut off afterwards. A view at x = 100, 200 wide, is
    // made from 96 to 304 and cropped from column 4; at x = 2 only 2 pixels fit on the left.
    uint64_t x0 = x >= 4 ? x - 4 : 0, y0 = y >= 4 ? y - 4 : 0;
    uint64_t x1 = std::min(x + vw + 4, W), y1 = std::min(y + vh + 4, H);
    PixelRect src = preview_source_window(x0, y0, x1, y1, W, H, w, h);
    RasterRgbaF32 scaled = scale_export_image(copy_region(comp, src), x1 - x0, y1 - y0);
    uint64_t cx = x - x0, cy = y - y0;
    // The crop is limited to what the resampling returned, and the inner minimum keeps the
    // unsigned subtraction from wrapping when the offset lies beyond it.
    uint64_t cw = std::min(scaled.width - std::min(cx, scaled.width), vw);
    uint64_t ch = std::min(scaled.height - std::min(cy, scaled.height), vh);
    view = copy_region(scaled, PixelRect{cx, cy, cx + cw, cy + ch});
  }
  const bool jpeg = o.format.tag == OutputFormat::Jpeg;
  if (!o.gray) {
    // The preview has no error path: a view that cannot be converted shows as it is, and the log says so.
    auto to_srgb = [&] {
      auto converted = color::image_between_spaces(view, o.space, Space::Srgb, false);
      if (converted)
        view = std::move(*converted);
      else
        core_log("export preview: view left unconverted: " + converted.error().message);
    };
    // With conversion chosen, the JPEG pass must see sRGB pixels. Without it, the pass runs in the
    // picture's own space and the conversion for the screen waits until after decoding, so the
    // compression losses arise in the same space as in the file.
    if (o.to_srgb) to_srgb();
    if (jpeg) {
      Space target = o.to_srgb ? Space::Srgb : o.space;
      // The matte is given in sRGB and must be in the space of the pixels it is blended with.
      color::Vec3 m = color::srgb_to_space({o.matte[0], o.matte[1], o.matte[2]}, target);
      float matte[3] = {m[0], m[1], m[2]};
      auto enc = encode_image_bytes(view, o.format, matte);
      if (enc) {
        auto dec = decode_image_bytes(*enc);
        // A failed encode or decode leaves the uncompressed view in place.
        if (dec) view = std::move(*dec);
      }
    }
    if (!o.to_srgb) to_srgb();
  } else {
    if (jpeg) {
      // Gray pixels hold Y^(1/2.2), so the matte is reduced to its luminance and coded the same
      // way. An sRGB gray of 0.5 has Y of about 0.214 and becomes about 0.496.
      color::Vec3 xyz = color::decode_to_xyz({o.matte[0], o.matte[1], o.matte[2]}, Space::Srgb);
      float Y = std::clamp(xyz[1], 0.0f, 1.0f);
      float g = std::pow(Y, 0.45454544f);
      float matte[3] = {g, g, g};
      std::vector<uint8_t> bytes;
      if (write_image_file(view, nullptr, o.format, matte, std::nullopt, true, std::nullopt, bytes).ok()) {
        auto dec = decode_image_bytes(bytes);
        if (dec) view = std::move(*dec);
      }
    }
    view = mode::image_to_rgb(view, Mode::Gray, Space::Srgb);
  }
  PreviewResult out;
  out.width = view.width;
  out.height = view.height;
  out.key = req.key;
  out.rgba.resize(view.width * view.height * 4);
  // Rows can be converted in parallel because the buffer has its full size beforehand and each
  // task writes only its own row.
  pool::parallel_for(static_cast<size_t>(view.height), [&](size_t row) {
    std::vector<RgbaF32> px(view.width);
    view.read_row(row, px.data());
    uint8_t* d = out.rgba.data() + row * view.width * 4;
    for (uint64_t i = 0; i < view.width; ++i)
      for (int c = 0; c < 4; ++c) d[i * 4 + c] = sat_u8(std::clamp(px[i][c], 0.0f, 1.0f) * 255.0f + 0.5f);
  });
  if (req.estimate_wanted) {
    const bool reduced = req.reduced && req.reduced->width * req.reduced->height > 0;
    const std::optional<RasterRgbaF32> bands =
        reduced && req.composite ? estimate_bands(*req.composite) : std::nullopt;
    const RasterRgbaF32& sample = bands ? *bands : *req.reduced;
    auto enc = encode_image_bytes(sample, req.format, req.matte);
    double n = enc ? double(enc->size()) : 0.0;
    double pixels = double(req.estimate_width * req.estimate_height);
    // The sample's size in bytes is scaled by the ratio of pixel counts. For 6000 x 4000 the bands
    // hold 6000 x 256 pixels, a ratio of 15.625, so a sample of 2,000,000 bytes gives 31,250,000.
    double sample_px = double(sample.width * sample.height);
    // An estimate that cannot be made is unknown rather than a made-up size.
    if (enc && sample_px > 0) out.estimate = sat_u64(pixels / sample_px * n);
  }
  return out;
}

// Tries the layered file first, then the CMYK route, then the plain image. Every failure is
// returned with the display name, so the receiver can say which export it concerns.
ExportResult export_write(const ExportRequest& req, const ExportServices& s) {
  auto err = [&](FileError e) -> ExportResult { return std::make_pair(req.display_name, std::move(e)); };
  if (!req.composite && !req.document)
    return err(FileError{"nothing to export", FileErrorKind::WriteFailed});
  if (req.psd) {
    if (!s.write_psd_atomic) return err(FileError{"PSD writer not available", FileErrorKind::Unsupported});
    const Document* doc = req.document.get();
    if (!doc) return err(FileError{"nothing to export", FileErrorKind::WriteFailed});
    Result<void> r;
    // The composite at hand can serve as the merged image only for an RGB or gray document of the
    // same size. Other modes need a fresh composite, which can carry K.
    if (req.composite && (doc->mode == Mode::Rgb || doc->mode == Mode::Gray) && req.composite->width == doc->width &&
        req.composite->height == doc->height) {
      r = s.write_psd_atomic(*doc, req.composite.get(), nullptr, req.path, req.sixteen_bit);
    } else {
      if (!s.composite_on_gpu) return err(FileError{"no compositor", FileErrorKind::Composite});
      auto c = s.composite_on_gpu(*doc);
      if (!c) return err(c.error());
      r = s.write_psd_atomic(*doc, &c->colour, c->k ? &*c->k : nullptr, req.path, req.sixteen_bit);
    }
    if (!r) return err(r.error());
    return req.display_name;
  }
  if (req.cmyk && req.document) {
    if (!s.composite_on_gpu) return err(FileError{"no compositor", FileErrorKind::Composite});
    auto c = s.composite_on_gpu(*req.document);
    if (!c) return err(c.error());
    if (c->k) {
      const ExportOptions& o = req.options;
      // Checked before resampling, so a bad size costs no memory: 30000 is accepted, 30001 is not.
      // The message carries the size, such as 40000x20000.
      if (o.width == 0 || o.height == 0 || o.width > 30000 || o.height > 30000)
        return err(FileError{std::to_string(o.width) + "x" + std::to_string(o.height), FileErrorKind::TooLarge});
      RasterRgbaF32 colour = scale_export_image(c->colour, o.width, o.height);
      RasterRgbaF32 k = scale_export_image(*c->k, o.width, o.height);
      // Stops before anything is encoded or written, so a cancel seen here leaves the destination
      // file untouched.
      if (job::is_cancelled()) return err(FileError{"export cancelled", FileErrorKind::Cancelled});
      color::Vec3 m = color::srgb_to_space({o.matte[0], o.matte[1], o.matte[2]}, req.document->space);
      auto light = cmyk::from_rgb_color({m[0], m[1], m[2]}, req.document->space);
      float matte[4] = {light[0], light[1], light[2], light[3]};
      auto bytes = export_cmyk_image(colour, k, o.format, matte, o.dpi);
      if (!bytes) return err(bytes.error());
      auto w = write_file_atomic(req.path, *bytes);
      if (!w) return err(w.error());
      return req.display_name;
    }
    // Without a K composite the colour raster is complete in itself and takes the ordinary image
    // route.
    auto w = export_image_file(c->colour, req.path, req.options);
    if (!w) return err(w.error());
    return req.display_name;
  }
  std::shared_ptr<const RasterRgbaF32> comp = req.composite;
  if (!comp) {
    if (!s.composite_for_export) return err(FileError{"no compositor", FileErrorKind::Composite});
    auto c = s.composite_for_export(*req.document);
    if (!c) return err(c.error());
    comp = std::make_shared<const RasterRgbaF32>(std::move(*c));
  }
  auto w = export_image_file(*comp, req.path, req.options);
  if (!w) return err(w.error());
  return req.display_name;
}

namespace {

// Catches what the thread's constructor throws. The body is destroyed with its captures, among
// them the request and its sender, and the caller gets an empty thread.
template <class Body>
platform::NamedThread start_named(const char* name, Body body) {
  try {
    return platform::NamedThread(name, std::move(body));
  } catch (const std::exception& e) {
    core_log(std::string("could not start thread ") + name + ": " + e.what());
    return {};
  }
}

}  // namespace

platform::NamedThread start_export_prepare_job(PrepareRequest req, ExportServices services) {
  // The thread's closure is not mutable, so its captures are const. Holding the request through a
  // pointer lets the body move the document out and drop the sender.
  auto shared = std::make_shared<PrepareRequest>(std::move(req));
  return start_named("export-prepare", [shared, services = std::move(services)] {
    PrepareResult r = export_prepare(std::move(shared->document), services);
    // The result goes first, so that the repaint finds it waiting.
    if (shared->result) shared->result->send(std::move(r));
    if (shared->repaint) shared->repaint();
    shared->result.reset();
  });
}

platform::NamedThread start_export_preview_job(PreviewRequest req) {
  auto shared = std::make_shared<PreviewRequest>(std::move(req));
  return start_named("export-preview", [shared] {
    PreviewResult r = export_preview(*shared);
    if (shared->result) shared->result->send(std::move(r));
    if (shared->repaint) shared->repaint();
    shared->result.reset();
  });
}

platform::NamedThread start_export_write_job(ExportRequest req, ExportServices services) {
  auto shared = std::make_shared<ExportRequest>(std::move(req));
  return start_named("export", [shared, services = std::move(services)] {
    // The image writers count their rows into the whole of the export's progress.
    ExportResult r = shared->job ? job::run(shared->job, false,
                                            [&] {
                                              job::ProgressSpan span(0.0f, 1.0f);
                                              return export_write(*shared, services);
                                            })
                                 : export_write(*shared, services);
    if (shared->result) shared->result->send(std::move(r));
    if (shared->repaint) shared->repaint();
    shared->result.reset();
  });
}

// Only the last extension goes: "a.tar.gz" gives "a.tar". A path ending in a separator has no file
// name and gives nothing.
std::optional<std::string> export_display_name(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  if (name.empty()) return std::nullopt;
  // The search for the last dot would otherwise cut this to a single dot.
  if (name == "..") return name;
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

}  // namespace io
