/*
 * Copies a selected area to the system clipboard as 8-bit sRGB and pastes files or pictures back.
 * A copy runs in three steps: `copy_request` takes what it needs out of the session,
 * `prepare_clipboard_image` turns that into bytes without touching the session, and
 * `finish_clipboard_copy` writes them and records their origin. Small copies run all three at
 * once; large ones, or those that need a raw development, do the middle step in a background
 * operation. A paste uses the recorded origin to put a picture of the same size back where it came
 * from.
 */
#include "services/clipboard.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "color/cmyk.h"
#include "color/convert.h"
#include "color/mode_convert.h"
#include "color/pixels.h"
#include "composite/gpu_composite.h"
#include "develop/rawlayer.h"
#include "host/raw_output.h"
#include "kit/i18n.h"
#include "shell/logfile.h"
#include "raster/job.h"
#include "raster/region_edits.h"

namespace clipboard {

namespace {

// Starts inside out, with the minimum at +infinity and the maximum at -infinity, so the first
// point sets all four sides and a box that received no point is not valid.
struct Bounds {
  float x0 = std::numeric_limits<float>::infinity(), y0 = x0;
  float x1 = -std::numeric_limits<float>::infinity(), y1 = x1;
  void add(float x, float y) {
    x0 = std::fmin(x0, x), y0 = std::fmin(y0, y), x1 = std::fmax(x1, x), y1 = std::fmax(y1, y);
  }
  bool valid() const { return x0 <= x1 && y0 <= y1; }
};

// The bounding box of a selection shape in document pixels.
void shape_bounds(const Shape& s, Bounds& b) {
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, Shape::Rect> || std::is_same_v<V, Shape::Ellipse> ||
                      std::is_same_v<V, Shape::Mask>) {
          b.add(v.x0, v.y0);
          b.add(v.x1, v.y1);
        } else if constexpr (std::is_same_v<V, Shape::Polygon>) {
          for (const ShapePoint& p : v.points) b.add(p.x, p.y);
        } else if constexpr (std::is_same_v<V, Shape::Polygons>) {
          for (const Ring& r : v.rings)
            for (const ShapePoint& p : r) b.add(p.x, p.y);
        } else if constexpr (std::is_same_v<V, Shape::Group>) {
          // Subtracted items add nothing to the box, so it may be larger than what remains
          // selected; the coverage decides the actual pixels.
          for (const ShapeItem& item : v.items)
            if (!item.subtract)
              for (const Shape& inner : item.shape) shape_bounds(inner, b);
        } else if constexpr (std::is_same_v<V, Shape::Feather>) {
          if (v.record) {
            // The inner shape gets a box of its own so that only it is widened, not what `b` has
            // gathered already. A shape from 10 to 20 with a width of 5 adds 5 to 25.
            Bounds inner;
            shape_bounds(v.record->shape, inner);
            if (inner.valid()) {
              // A feather reaches outwards by up to its width.
              const float w = std::fmax(v.record->width, 0.0f);
              b.add(inner.x0 - w, inner.y0 - w);
              b.add(inner.x1 + w, inner.y1 + w);
            }
          }
        }
      },
      s.v);
}

// A raw layer whose kept development does not match its settings must be developed at full size first.
bool raw_needs_development(const Layer& l, const Document& d) {
  // The key covers the document's mode, space and size as well as the raw settings, so a change to
  // any of these can make a kept development out of date.
  return l.raw && l.raw->developed_key != develop_key(*l.raw, d.mode, d.space, d.width, d.height);
}

// Float RGBA of the document's mode (with its K lane) as 8-bit sRGB bytes of the area, alpha times coverage.
std::optional<std::vector<uint8_t>> area_bytes(const RasterRgbaF32& colour, const RasterRgbaF32* k,
                                               const CopyRequest& r) {
  const PixelRect& a = r.area;
  const uint64_t w = a.x1 - a.x0, h = a.y1 - a.y0;
  const PixelRect all{0, 0, w, h};
  // Cutting first limits the colour conversions to the area. Pixel (0, 0) of the cut is pixel (x0,
  // y0) of the document.
  RasterRgbaF32 cut = rgba_f32_with_region(w, h, RgbaF32{}, all, colour, OffsetSource{a.x0, a.y0});
  RasterRgbaF32 rgb;
  if (r.mode == Mode::Cmyk) {
    std::optional<RasterRgbaF32> kcut;
    if (k) kcut = rgba_f32_with_region(w, h, RgbaF32{}, all, *k, OffsetSource{a.x0, a.y0});
    rgb = cmyk::image_to_rgb(cut, kcut ? &*kcut : nullptr, r.space);
  } else {
    rgb = mode::image_to_rgb(cut, r.mode, r.space);
  }
  auto srgb = color::image_between_spaces(rgb, r.space, Space::Srgb, false);
  if (!srgb) return std::nullopt;
  std::vector<uint8_t> out(w * h * 4);
  // The area's corner goes along because the coverage is the whole selection mask, while the
  // picture and the output start at the area's own (0, 0).
  copy_rows_to_rgba8_kernel(*srgb, r.coverage ? &*r.coverage : nullptr, a.x0, a.y0, out);
  return out;
}

void toast_now(OpHost& host, const char* key, bool error) {
  host.show_toast(std::string(i18n::tr(host.language(), key)), error);
}

}  // namespace

// Gives a half-open box inside the canvas, or nothing when there is no pixel to copy. An inverted
// selection reaches to the canvas edges, so it takes the whole canvas just as no selection does.
std::optional<PixelRect> copy_area(const Session& s) {
  const uint64_t W = s.document.width, H = s.document.height;
  if (!s.selection || s.selection->invert) {
    if (W == 0 || H == 0) return std::nullopt;
    return PixelRect{0, 0, W, H};
  }
  Bounds b;
  shape_bounds(*s.selection, b);
  if (!b.valid()) return std::nullopt;
  // Rounds outwards so that partly covered pixels are included: 10.3 to 20.2 becomes 10 to 21.
  // Negative values are raised to 0 before the cast, since converting them to an unsigned type is
  // undefined.
  auto lo = [](float v) { return uint64_t(std::fmax(0.0, std::floor(double(v)))); };
  // The cap stays below the 64-bit limit, so an infinite or huge edge can be cast; the canvas size
  // then cuts it down.
  auto hi = [](float v) { return uint64_t(std::fmax(0.0, std::fmin(std::ceil(double(v)), 9.0e18))); };
  PixelRect r{lo(b.x0), lo(b.y0), std::min(hi(b.x1), W), std::min(hi(b.y1), H)};
  // A selection off the canvas ends up here: 120 to 150 on a canvas 100 wide gives 120 to 100.
  if (r.x0 >= r.x1 || r.y0 >= r.y1) return std::nullopt;
  return r;
}

// Everything is taken by value or cloned, so the request can go to a worker while the user keeps
// editing. Nothing is returned when the area is empty or, for a copy of one layer, when the active
// layer has no pixels.
std::optional<CopyRequest> copy_request(const Session& s, bool merged, bool cut) {
  auto area = copy_area(s);
  if (!area) return std::nullopt;
  CopyRequest r;
  r.area = *area;
  r.space = s.document.space;
  r.mode = s.document.mode;
  r.document_id = s.id;
  if (s.selection) r.coverage = s.selection_mask;
  r.cut = cut;
  if (merged) {
    r.source = CopyRequest::Source::Merged;
    r.document = s.document.clone();
    // One outdated raw layer is enough, because the development step works on the whole cloned
    // document.
    for (const Layer& l : s.document.layers)
      if (raw_needs_development(l, s.document)) r.needs_raw_development = true;
    return r;
  }
  const Layer* a = s.document.active_layer();
  if (!a || !a->is_pixels()) return std::nullopt;
  if (raw_needs_development(*a, s.document)) {
    r.source = CopyRequest::Source::DevelopedLayer;
    // The development takes a document, not a layer, so the whole clone goes along and the index
    // finds the layer in it afterwards.
    r.document = s.document.clone();
    r.layer_index = s.document.active;
    r.needs_raw_development = true;
  } else {
    r.source = CopyRequest::Source::LayerPixels;
    r.pixels = *a->pixels();
    r.k_plane = a->k_plane;
  }
  return r;
}

namespace {

// The picture of the area from the request's pixels, developed already where they needed it.
std::optional<std::vector<uint8_t>> picture_bytes(CopyRequest& r, const CopyServices& services) {
  // For the two sources that carry a document, any development must have run on it before this
  // point.
  switch (r.source) {
    case CopyRequest::Source::Merged: {
      const size_t n = r.document.layers.size();
      std::optional<DocumentComposite> comp;
      if (services.composite) {
        auto c = services.composite(r.document, 0, n, r.area);
        if (c) comp = std::move(*c);
      } else {
        comp = gpu::composite_or_cpu(r.document, 0, n);
      }
      if (!comp) return std::nullopt;
      return area_bytes(comp->image, comp->k ? &*comp->k : nullptr, r);
    }
    case CopyRequest::Source::DevelopedLayer: {
      if (r.layer_index >= r.document.layers.size()) return std::nullopt;
      const Layer& l = r.document.layers[r.layer_index];
      if (!l.is_pixels()) return std::nullopt;
      return pixels_for_copy(*l.pixels(), l.k_plane ? &*l.k_plane : nullptr, r.mode, r.space, r.area,
                             r.coverage ? &*r.coverage : nullptr);
    }
    case CopyRequest::Source::LayerPixels:
      return pixels_for_copy(r.pixels, r.k_plane ? &*r.k_plane : nullptr, r.mode, r.space, r.area,
                             r.coverage ? &*r.coverage : nullptr);
  }
  return std::nullopt;
}

}  // namespace

const char* development_failure_key(FileErrorKind kind) {
  // Without a GPU or with a photo too large for it the user can do something about it; any other failure is
  // the copy's own.
  if (kind == FileErrorKind::NoGpu) return "raw.gpu.unavailable";
  if (kind == FileErrorKind::GpuTooLarge) return "raw.gpu.too_large";
  return COPY_FAILED;
}

// The development changes `r.document` in place and must come before the picture is read from it.
// The error is a translation key, which `finish_clipboard_copy` turns into text.
CopyPicture prepare_clipboard_image(CopyRequest& r, const CopyServices& services) {
  if (r.needs_raw_development) {
    if (!services.develop_raw_layers_full) return fail(COPY_FAILED);
    auto developed = services.develop_raw_layers_full(r.document);
    if (!developed) return fail(development_failure_key(developed.error().kind));
  }
  // Checked between the two costly steps, so a copy cancelled during the development does not go
  // on to build its picture.
  if (job::is_cancelled()) return fail(COPY_FAILED);
  auto bytes = picture_bytes(r, services);
  if (!bytes) return fail(COPY_FAILED);
  return std::move(*bytes);
}

// Gives the translated error text, or nothing on success. The deletion of a cut comes last, so a
// failed preparation or clipboard write leaves the document's pixels in place.
std::optional<std::string> finish_clipboard_copy(ClipboardHost& host, uint64_t document_id, PixelRect area,
                                                 const CopyPicture& picture, bool cut) {
  const uint8_t lang = host.language();
  if (!picture) return std::string(i18n::tr(lang, picture.error()));
  const uint64_t w = area.x1 - area.x0, h = area.y1 - area.y0;
  auto written = host.clipboard().write_picture(uint32_t(w), uint32_t(h), *picture);
  if (!written) {
    logfile::log("copy failed: " + written.error());
    return std::string(i18n::tr(lang, "clip.copy.failed"));
  }
  host.clipboard_origin() = ClipOrigin{w, h, area.x0, area.y0};
  if (cut) {
    Session* active = host.active_session();
    // The queued command names no document, so it is sent only while the copied one is still
    // active; after a switch of tabs during a background cut nothing is deleted.
    if (active && active->id == document_id) host.queue_command(Command::SelectDelete);
  }
  return std::nullopt;
}

void copy_to_clipboard(ClipboardHost& host, const CopyServices& services, bool merged, bool cut,
                       const ThreadSpawner& spawn) {
  Session* s = host.active_session();
  if (!s) return;
  std::optional<CopyRequest> req = copy_request(*s, merged, cut);
  if (!req) return;
  const uint64_t w = req->area.x1 - req->area.x0, h = req->area.y1 - req->area.y0;
  // A raw development goes to the background whatever the size of the area.
  if (!req->needs_raw_development && !bgop::runs_in_background(w, h)) {
    auto picture = prepare_clipboard_image(*req, services);
    if (auto err = finish_clipboard_copy(host, req->document_id, req->area, picture, cut))
      host.show_toast(std::move(*err), true);
    return;
  }
  auto shared = std::make_shared<CopyRequest>(std::move(*req));
  OpWork work = [shared, services]() -> ResultCallback {
    auto picture = std::make_shared<CopyPicture>(prepare_clipboard_image(*shared, services));
    const uint64_t id = shared->document_id;
    const PixelRect area = shared->area;
    const bool cut_too = shared->cut;
    // The callback takes its own copies of the id, area and cut flag and does not need the request
    // any more.
    return [picture, id, area, cut_too, kept = services.raw_kept](OpHost& h) {
      auto* ch = dynamic_cast<ClipboardHost*>(&h);
      if (!ch) return;
      if (auto err = finish_clipboard_copy(*ch, id, area, *picture, cut_too)) {
        h.pending_toasts().emplace_back(std::move(*err), true);
      } else if (kept && !kept->empty()) {
        // The notice about kept raw output follows only a copy that succeeded; otherwise the error
        // takes its place.
        h.pending_toasts().emplace_back(raw_output_kept_text(h.language(), *kept), true);
      }
    };
  };
  host.operation().start(std::string(i18n::tr(host.language(), "op.copy")), std::move(work), nullptr, spawn);
}

// The old place is used only when the size matches the last copy and the picture fits there whole;
// otherwise it is centred. A picture of 100 x 50 on a canvas of 300 x 200 lands at (100, 75), and
// one 400 wide on a canvas 300 wide starts at -50.
std::pair<int64_t, int64_t> paste_position(const std::optional<ClipOrigin>& o, uint64_t pw, uint64_t ph,
                                           uint64_t W, uint64_t H) {
  if (o && o->width == pw && o->height == ph && o->x + pw <= W && o->y + ph <= H)
    return {int64_t(o->x), int64_t(o->y)};
  // Signed division rounds towards zero.
  return {(int64_t(W) - int64_t(pw)) / 2, (int64_t(H) - int64_t(ph)) / 2};
}

void paste_from_clipboard(ClipboardHost& host) {
  ClipboardAccess& clip = host.clipboard();
  const uint8_t lang = host.language();
  if (!clip.open()) return toast_now(host, "clip.empty", true);
  Session* active = host.active_session();
  const std::optional<uint64_t> active_id = active ? std::optional<uint64_t>(active->id) : std::nullopt;
  const std::vector<std::filesystem::path> files = clip.read_files();
  // Files come before a picture: once at least one was queued, picture data on the same clipboard
  // is ignored.
  if (queue_pasted_files(host.open_queue(), files, active_id) > 0) return;

  auto picture = clip.read_picture();
  if (!picture) {
    if (picture.error() == ClipReadError::TooLarge) return toast_now(host, "err.too_large", true);
    return toast_now(host, "clip.empty", true);
  }
  const ClipPicture& pic = *picture;
  const uint64_t pw = pic.width, ph = pic.height;
  if (pw == 0 || ph == 0) return;
  // Sides first, so that their product is formed only when it fits easily in 64 bits.
  if (!clip_image::picture_size_allowed(pw, ph)) return toast_now(host, "err.too_large", true);
  // The loop below reads four bytes for each pixel, so a buffer shorter than its stated size is
  // dropped before it is read.
  if (pic.rgba.size() / 4 < pw * ph) return;

  RasterRgbaF32 raster = from_fn<RgbaF32>(pw, ph, RgbaF32{}, [&](uint64_t x, uint64_t y) {
    const uint8_t* p = pic.rgba.data() + (y * pw + x) * 4;
    return RgbaF32{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
  });
  const std::string layer_name(i18n::tr(lang, "clip.layer"));
  // With no document open the picture becomes a new one of its own size, so it needs no placing
  // and no conversion here.
  if (!active) {
    Document d = Document::from_float_raster(std::move(raster), std::string(i18n::tr(lang, "layer.background")));
    host.add_document_tab(std::move(d), layer_name);
    return;
  }
  const uint64_t id = active->id;
  const uint64_t W = active->document.width, H = active->document.height;
  const Space space = active->document.space;
  const Mode mode = active->document.mode;
  const auto [ox, oy] = paste_position(host.clipboard_origin(), pw, ph, W, H);

  // The clipboard's bytes are taken as sRGB and brought into the document's space first, then into
  // its mode.
  auto converted = color::image_between_spaces(raster, Space::Srgb, space, false);
  if (!converted) return toast_now(host, "op.failed", true);
  RasterRgbaF32 colour;
  std::optional<RasterRgbaF32> k_lane;
  if (mode == Mode::Cmyk) {
    auto [c, k] = cmyk::image_from_rgb_with_k(*converted, space);
    colour = std::move(c);
    k_lane = std::move(k);
  } else {
    colour = mode::image_from_rgb(*converted, mode, space);
  }
  // The picture's overlap with the canvas, in document pixels. For one 400 wide placed at -50 on a
  // canvas 300 wide this is 0 to 300, which shows the picture's columns 50 to 349.
  const int64_t cx0 = std::max<int64_t>(ox, 0), cy0 = std::max<int64_t>(oy, 0);
  const int64_t cx1 = std::min<int64_t>(ox + int64_t(pw), int64_t(W)), cy1 = std::min<int64_t>(oy + int64_t(ph), int64_t(H));
  PixelRect covered{0, 0, 0, 0};
  // Without an overlap the box stays empty, which also keeps negative edges out of the unsigned
  // casts.
  if (cx0 < cx1 && cy0 < cy1) covered = PixelRect{uint64_t(cx0), uint64_t(cy0), uint64_t(cx1), uint64_t(cy1)};
  // The new layer has the size of the document, not of the picture. What lies outside `covered`
  // keeps the default pixel.
  RasterRgba16 pixels = rgba16_from_region(W, H, Rgba16{}, covered, colour, ox, oy, Rgba16{});
  std::optional<RasterRgba16> k_plane;
  // The K plane uses the same box and offset as the colour, which keeps the two aligned pixel for
  // pixel.
  if (k_lane) k_plane = rgba16_from_region(W, H, Rgba16{}, covered, *k_lane, ox, oy, Rgba16{});
  if (host.find_session(id))
    host.place_layer(id, std::move(pixels), std::move(k_plane), layer_name, std::string(i18n::tr(lang, "h.place")));
}

}  // namespace clipboard
