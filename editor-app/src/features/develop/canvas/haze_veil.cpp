/*
 * Turns the haze model of the active raw layer into a translucent blue texture and paints it over
 * the photo. Each frame the canvas claim works out the photo's rectangle and calls the drawing
 * function, which asks the background jobs for the model and draws only when its key fits the
 * present settings. The pixels are then computed at reduced size, by mapping each one back through
 * the layer's geometry into the haze plane. The result is cached under a key of model, geometry
 * and size, together with the renderer that owns the texture.
 */
#include "features/develop/canvas/haze_veil.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "develop/analysis_slot.h"
#include "develop/geom_points.h"
#include "document/analysis_start.h"
#include "document/develop_jobs.h"
#include "document/geom_text.h"
#include "host/library_seam.h"
#include "host/open_document.h"
#include "host/services/develop/raw_jobs.h"
#include "features/develop/shared/raw_view_state.h"
#include "raster/pool.h"
#include "rawmask/overlay.h"
#include "shell/repaint.h"
#include "shell/ui_renderer.h"
#include "shell/window.h"
#include "host/services/documents/document_ops.h"

namespace {

constexpr float VEIL_MAX_ALPHA = 190.0f;
constexpr uint8_t VEIL_RGB[3] = {70, 150, 255};

// Folds one value into a running hash. The order of the calls matters, so swapping width and
// height gives another key.
uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h;
}

uint64_t text_hash(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  // The unsigned type matters: a signed char above 127 would be sign-extended and disturb the
  // upper bits.
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

// The haze plane at a developed-frame point, bilinear, clamped at the edges.
float sample(const HazeView& haze, float u, float v) {
  // Cell values sit at cell centres, hence the half cell taken off: u = 2.75 becomes 2.25, a
  // quarter of the way from cell 2 to cell 3. The plane must hold at least one cell, because w - 1
  // and h - 1 would wrap at zero; make_haze_veil checks this before calling.
  const float x = std::max(u - 0.5f, 0.0f), y = std::max(v - 0.5f, 0.0f);
  const uint64_t w = haze.width, h = haze.height;
  const uint64_t x0 = std::min<uint64_t>(static_cast<uint64_t>(x), w - 1), y0 = std::min<uint64_t>(static_cast<uint64_t>(y), h - 1);
  const uint64_t x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
  const float fx = std::clamp(x - static_cast<float>(x0), 0.0f, 1.0f), fy = std::clamp(y - static_cast<float>(y0), 0.0f, 1.0f);
  const float* p = haze.plane.data();
  const float top = p[y0 * w + x0] + (p[y0 * w + x1] - p[y0 * w + x0]) * fx;
  const float bottom = p[y1 * w + x0] + (p[y1 * w + x1] - p[y1 * w + x0]) * fx;
  return top + (bottom - top) * fy;
}

// The toolkit's draw lists blend straight alpha: the premultiplied veil is uploaded divided by its alpha, so
// the screen gets veil + photo × (1 − alpha). Transparent pixels keep the veil's colour, so the linear filter
// does not darken its edges.
std::vector<uint8_t> straight_alpha(const std::vector<uint8_t>& premultiplied) {
  std::vector<uint8_t> out(premultiplied.size());
  // Half the alpha is added so that the division rounds to nearest. At alpha 95 a premultiplied
  // red of 26 gives (6630 + 47) / 95 = 70, the veil's own red again. The cap at 255 holds back
  // what rounding could push over a byte.
  for (size_t i = 0; i + 3 < premultiplied.size(); i += 4) {
    const int a = premultiplied[i + 3];
    for (int c = 0; c < 3; ++c)
      out[i + c] = a == 0 ? VEIL_RGB[c] : static_cast<uint8_t>(std::min(255, (premultiplied[i + c] * 255 + a / 2) / a));
    out[i + 3] = static_cast<uint8_t>(a);
  }
  return out;
}

}  // namespace

std::pair<uint64_t, uint64_t> haze_veil_size(uint64_t doc_width, uint64_t doc_height) {
  // The veil is laid like the masks' red overlay: at most 768 pixels on the document's longer side.
  if (doc_width == 0 || doc_height == 0) return {0, 0};
  const rawmask::OverlaySize o = rawmask::overlay_size(doc_width, doc_height);
  return {o.width, o.height};
}

uint64_t haze_veil_key(const HazeView& haze, const RawLayer& raw, uint64_t width, uint64_t height) {
  uint64_t h = mix(0, haze.key);
  // The geometry edits decide where each veil pixel lands in the developed frame, so a changed
  // crop or rotation must give a new key even when the haze model is the same.
  h = mix(h, text_hash(geom_ops_text(raw.geometry)));
  h = mix(h, width);
  return mix(h, height);
}

HazeVeil make_haze_veil(const HazeView& haze, const RawLayer& raw, uint64_t doc_width, uint64_t doc_height) {
  HazeVeil veil;
  const auto size = haze_veil_size(doc_width, doc_height);
  const auto w = size.first, h = size.second;
  veil.width = w;
  veil.height = h;
  // Starts fully transparent, so every pixel skipped below is already right.
  veil.rgba.assign(w * h * 4, 0);
  // A zero size or a plane shorter than its stated dimensions gives a transparent veil. This also
  // guards the divisions by the raw size and the reads in sample.
  if (w == 0 || h == 0 || haze.width == 0 || haze.height == 0 || haze.plane.size() < haze.width * haze.height ||
      raw.width == 0 || raw.height == 0)
    return veil;
  const double s = rawmask::overlay_size(doc_width, doc_height).scale;
  // Plane cells per developed-frame pixel.
  const float sx = static_cast<float>(haze.width) / static_cast<float>(raw.width);
  const float sy = static_cast<float>(haze.height) / static_cast<float>(raw.height);
  // Rows run in parallel; each call writes only its own row and the shared inputs are only read.
  pool::parallel_for(static_cast<size_t>(h), [&](size_t y) {
    uint8_t* row = veil.rgba.data() + y * w * 4;
    for (uint64_t x = 0; x < w; ++x) {
      // From the centre of a veil pixel to document pixels: at scale 0.5, column 10 lies at 10.5 /
      // 0.5 = 21.
      const float dx = static_cast<float>((static_cast<double>(x) + 0.5) / s);
      const float dy = static_cast<float>((static_cast<double>(y) + 0.5) / s);
      const std::optional<std::array<float, 2>> p = point_to_source(raw, dx, dy);
      // Outside the frame the pixel stays transparent. The negated comparisons also reject NaN
      // coordinates, which a plain "less than 0" would let through.
      if (!p || !((*p)[0] >= 0.0f) || !((*p)[1] >= 0.0f) || (*p)[0] >= static_cast<float>(raw.width) ||
          (*p)[1] >= static_cast<float>(raw.height))
        continue;
      const float haze_value = sample(haze, (*p)[0] * sx, (*p)[1] * sy);
      // A haze of 0.5 gives alpha 95, and NaN counts as no haze.
      const int a = static_cast<int>(std::lround(std::clamp(std::isnan(haze_value) ? 0.0f : haze_value, 0.0f, 1.0f) *
                                                 VEIL_MAX_ALPHA));
      if (a == 0) continue;
      uint8_t* px = row + x * 4;
      // Premultiplied: at alpha 95 the colour is stored as 26, 56, 95.
      for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>(std::lround(VEIL_RGB[c] * a / 255.0));
      px[3] = static_cast<uint8_t>(a);
    }
  });
  return veil;
}

// The texture goes back to the renderer that made it, which may differ from the one now drawing.
// The build count is kept.
void HazeVeilCache::drop() {
  if (texture && renderer) renderer->destroy_texture(texture);
  texture = nullptr;
  renderer = nullptr;
  key = 0;
}

void draw_haze_veil(feature::Context& cx, UiRenderer& renderer, ImDrawList* dl, RectF image) {
  HazeVeilCache& cache = cx.state<HazeVeilCache>();
  const OpenDocument* doc = cx.library().shown() ? nullptr : cx.ops().active_document();
  const Layer* layer = doc ? doc->session.document.active_layer() : nullptr;
  DevelopJobs* jobs = cx.state<feature::RawJobs>().jobs.get();
  // Needs a decodable raw layer outside scan mode, the paint target at 0 and the library closed.
  // When any of this fails the texture is released, not just hidden.
  const bool shown = cx.state<feature::RawViewState>().haze_view && doc && jobs && doc->session.paint_target == 0 &&
                     layer && layer->raw && !layer->raw->develop.scan && !layer->raw->in_scan_mode() &&
                     layer->raw->source_can_decode();
  if (!shown) {
    cache.drop();
    return;
  }
  // The job's notification asks for a repaint, so a finished model gets on screen without any
  // input from the user.
  const std::shared_ptr<const HazeView> haze = start_haze_job(*jobs, *layer->raw, JobNotify{[] { post_repaint(); }});
  // A model of earlier settings is not drawn while the new one is made.
  if (!haze || haze->key != haze_job_key(AnalysisSource::of(*layer->raw).identity, layer->raw->develop)) {
    // The old texture is not drawn but stays cached, so it can be used again if the settings
    // return to its key. The timed repaint looks again after a tenth of a second.
    cx.window().request_repaint_after(0.1);
    return;
  }
  const Document& d = doc->session.document;
  const auto [w, h] = haze_veil_size(d.width, d.height);
  const uint64_t key = haze_veil_key(*haze, *layer->raw, w, h);
  // A texture belongs to one renderer, so a change of renderer forces a new one even when the key
  // still fits.
  if (!cache.texture || cache.key != key || cache.renderer != &renderer) {
    cache.drop();
    const HazeVeil veil = make_haze_veil(*haze, *layer->raw, d.width, d.height);
    ++cache.builds;
    const std::vector<uint8_t> upload = straight_alpha(veil.rgba);
    cache.texture = renderer.create_texture(static_cast<int>(veil.width), static_cast<int>(veil.height), upload.data(),
                                            TextureFilter::Linear);
    cache.renderer = &renderer;
    cache.key = key;
  }
  // The small texture is stretched over the whole photo; the linear filter smooths the
  // enlargement.
  if (cache.texture) dl->AddImage(cache.texture, {image.x0, image.y0}, {image.x1, image.y1});
}

void install_haze_veil(feature::Registry& registry) {
  registry.add_claim({.place = "haze-veil", .overlay = [](feature::Context& cx, const CanvasInput& input) {
                        const OpenDocument* doc = cx.ops().active_document();
                        if (!doc) return;
                        const Document& d = doc->session.document;
                        // The document's rectangle on screen: 4000 x 3000 at zoom 0.25 with its
                        // origin at (100, 50) runs to (1100, 800).
                        const RectF image{input.origin.x, input.origin.y,
                                          input.origin.x + static_cast<float>(d.width) * input.zoom,
                                          input.origin.y + static_cast<float>(d.height) * input.zoom};
                        draw_haze_veil(cx, cx.window().renderer(), ImGui::GetWindowDrawList(), image);
                      }});
}
