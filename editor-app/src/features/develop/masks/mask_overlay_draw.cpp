/*
 * Draws the masks' overlays on the photo, with the red texture first so that outlines, handles,
 * markers and the brush cursor lie on top. The texture is kept in MaskOverlayCache under a hash of
 * what its pixels depend on, remade when that hash changes and dropped when no red is to be shown.
 * Positions pass from mask units through the layer's geometry to the screen, and a point that the
 * geometry cannot map is left out.
 */
#include "features/develop/masks/mask_overlay_draw.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "develop/analysis_slot.h"
#include "document/analysis_start.h"
#include "document/geom_text.h"
#include "host/library_seam.h"
#include "host/open_document.h"
#include "host/services/develop/raw_jobs.h"
#include "features/develop/masks/raw_mask_state.h"
#include "kit/overlay_draw.h"
#include "features/develop/masks/mask_photo.h"
#include "raster/raster_hash.h"
#include "rawmask/frame.h"
#include "rawmask/overlay.h"
#include "rawmask/shapes.h"
#include "shell/repaint.h"
#include "shell/ui_renderer.h"
#include "shell/window.h"
#include "host/services/documents/document_ops.h"

namespace maskui {

namespace {

using feature::RawMaskState;
using rawmask::Mask;
using rawmask::Point;

constexpr ImU32 CURRENT_LINE = overlay::grey4(230), OTHER_LINE = overlay::grey4(130), GUIDE = overlay::grey4(150);

// True while no adjustment differs from zero. Such a mask does not change the photo yet, so
// mask_shown_in_red tints it to show where it lies.
bool fresh(const Mask& m) {
  return std::all_of(m.local.values.begin(), m.local.values.end(), [](float v) { return v == 0.0f; });
}

// The toolkit blends straight alpha: the premultiplied overlay is uploaded divided by its alpha, and clear pixels
// keep the red so the linear filter does not darken the edges.
std::vector<uint8_t> straight_alpha(const std::vector<uint8_t>& premultiplied) {
  std::vector<uint8_t> out(premultiplied.size());
  for (size_t i = 0; i + 3 < premultiplied.size(); i += 4) {
    const int a = premultiplied[i + 3];
    // Adding half the alpha rounds to nearest: a premultiplied 64 at alpha 128 gives (16320 + 64)
    // / 128 = 128. The cap at 255 catches a channel larger than its alpha.
    for (int c = 0; c < 3; ++c)
      out[i + c] = a == 0 ? rawmask::OVERLAY_RGB[c]
                          : static_cast<uint8_t>(std::min(255, (premultiplied[i + c] * 255 + a / 2) / a));
    out[i + 3] = static_cast<uint8_t>(a);
  }
  return out;
}

// Anything that changes the overlay's pixels has to go in here, or an old texture stays on the
// screen. The mask's own adjustments are not added, as only its parts decide where it acts.
uint64_t overlay_key(const Mask& m, uint64_t map_identity, const RawLayer& raw, const rawmask::OverlaySize& size) {
  std::string bytes;
  auto put = [&bytes](uint64_t v) { bytes.append(reinterpret_cast<const char*>(&v), sizeof v); };
  put(mask_parts_key(m.parts));
  put(map_identity);
  bytes += geom_ops_text(raw.geometry);
  // The geometry text varies in length, so it is closed with a byte that UTF-8 text never
  // contains; the numbers after it cannot be mistaken for more text.
  bytes += char(255);
  put(raw.width);
  put(raw.height);
  put(size.width);
  put(size.height);
  return raster_detail::siphash13(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The red overlay of the mask at `index`; false when nothing is shown this frame.
bool red_overlay(feature::Context& cx, const Layer& layer, const Mask& m, size_t index, ImDrawList* dl,
                 const CanvasInput& in) {
  MaskOverlayCache& cache = cx.state<MaskOverlayCache>();
  UiRenderer* renderer = cx.window().renderer_if_any();
  const OpenDocument* doc = cx.ops().active_document();
  if (!renderer || !doc) return false;
  const RawLayer& raw = *layer.raw;
  std::shared_ptr<const MaskCoverage> map;
  if (rawmask::overlay_needs_map(m)) {
    DevelopJobs* jobs = cx.state<feature::RawJobs>().jobs.get();
    if (!jobs) return false;
    // The job is asked for on every frame that needs a map. Its notification posts a repaint, so a
    // finished map is picked up without waiting for the user to move.
    map = start_mask_job(*jobs, raw, index, JobNotify{[] { post_repaint(); }});
    // A map of earlier strokes is not shown while the new one is made.
    if (!map || map->error ||
        map->key != mask_job_key(AnalysisSource::of(raw).identity, index, m.parts, raw.develop))
      return false;
  }
  const Document& d = doc->session.document;
  const RawMaskState& st = cx.state<RawMaskState>();
  const bool reshaping = st.drag || st.painting;
  // The size is part of the key, so when a gesture ends and the other side limit applies, a
  // differing size is enough to have the overlay made again.
  const rawmask::OverlaySize size =
      rawmask::overlay_size(d.width, d.height, reshaping ? rawmask::OVERLAY_GESTURE_SIDE : rawmask::OVERLAY_SIDE);
  const uint64_t key = overlay_key(m, map ? map->key : 0, raw, size);
  // While a gesture reshapes the mask the overlay is made again at most every tenth of a second: replacing a
  // texture waits for the frames in flight, which a drag would otherwise pay on every frame.
  const double now = cx.window().time();
  // Holding back needs a texture of this same renderer to go on showing; without one the overlay
  // is made at once, even during a gesture.
  const bool throttled = reshaping && cache.texture && cache.renderer == renderer && now - cache.built_at < 0.1;
  // Asks for the frame that will catch up if the pointer stops: a texture made at 12.00 s and
  // found stale at 12.04 s is due in 0.06 s.
  if (throttled && cache.key != key) cx.window().request_repaint_after(0.1 - (now - cache.built_at));
  if (!throttled && (!cache.texture || cache.key != key || cache.renderer != renderer)) {
    // The old texture must be destroyed before its pointer is overwritten, and by the renderer
    // that made it.
    cache.drop();
    cache.built_at = now;
    const std::vector<uint8_t> rgba = rawmask::make_mask_overlay(size, raw, m, map.get());
    ++cache.builds;
    const std::vector<uint8_t> upload = straight_alpha(rgba);
    cache.texture = renderer->create_texture(static_cast<int>(size.width), static_cast<int>(size.height),
                                             upload.data(), TextureFilter::Linear);
    cache.renderer = renderer;
    // If no texture could be created the stored key does not block another try, because the test
    // above also asks for a texture.
    cache.key = key;
  }
  // The image is stretched over the whole document at the current zoom, so its resolution affects
  // only its sharpness, not its place.
  const ImVec2 a(in.origin.x, in.origin.y);
  const ImVec2 b(in.origin.x + static_cast<float>(d.width) * in.zoom, in.origin.y + static_cast<float>(d.height) * in.zoom);
  if (cache.texture) dl->AddImage(cache.texture, a, b);
  return true;
}

// Holds references to the layer and the canvas input, so it must not outlive the draw call. The
// functions it returns capture pointers to those two objects and not to the Mapping.
struct Mapping {
  const RawLayer& raw;
  const CanvasInput& in;
  std::optional<ImVec2> screen(Point p) const {
    const std::optional<Point> l = rawmask::mask_to_layer(raw, p);
    if (!l) return std::nullopt;
    const Vec2f s = in.to_screen({l->x, l->y});
    return ImVec2(s.x, s.y);
  }
  overlay::Forward forward() const {
    const RawLayer* r = &raw;
    return [r](Vec2f f) -> std::optional<Vec2f> {
      // The samplers work in frame pixels while masks are measured in units of frame_longer: with
      // 6000 there, an x of 3000 becomes 0.5.
      const std::optional<Point> l = rawmask::mask_to_layer(*r, {f.x / rawmask::frame_longer(*r), f.y / rawmask::frame_longer(*r)});
      if (!l) return std::nullopt;
      return Vec2f{l->x, l->y};
    };
  }
  overlay::ToScreen to_screen() const {
    const CanvasInput* i = &in;
    return [i](float x, float y) {
      const Vec2f s = i->to_screen({x, y});
      return ImVec2(s.x, s.y);
    };
  }
};

// A part that is neither linear nor radial, such as a brush part, gets no outline.
void part_outline(ImDrawList* dl, const Mapping& map, const rawmask::Part& part, bool current, bool dashed) {
  const overlay::Stroke stroke{1.5f, current ? CURRENT_LINE : OTHER_LINE};
  const float fw = static_cast<float>(map.raw.width), fh = static_cast<float>(map.raw.height);
  if (part.shape.tag == rawmask::KIND_LINEAR) {
    const Point p0 = part.shape.linear.a, p1 = part.shape.linear.b;
    const float dx = p1.x - p0.x, dy = p1.y - p0.y, len = std::hypot(dx, dy);
    // The unit direction across the gradient, along which the boundary lines run. From (0.2, 0.5)
    // to (0.6, 0.5) it is (0, 1), so the lines stand upright. Coinciding ends have no direction
    // and get a horizontal one instead of a division by zero.
    const Vec2f n = len > 1e-6f ? Vec2f{-dy / len, dx / len} : Vec2f{1, 0};
    for (const Point& p : {p0, p1})
      overlay::draw_outlined_open_polyline(
          dl, overlay::sample_line_through_geometry({p.x, p.y}, n, fw, fh, map.forward(), map.to_screen()),
          overlay::UNDERLAY, stroke, dashed);
    if (current) {
      const Point m{(p0.x + p1.x) / 2, (p0.y + p1.y) / 2};
      overlay::dashed_path(dl, overlay::sample_line_through_geometry({m.x, m.y}, n, fw, fh, map.forward(), map.to_screen()),
                           GUIDE, 1.0f, 5, 4);
    }
  } else if (part.shape.tag == rawmask::KIND_RADIAL) {
    const rawmask::Radial& r = part.shape.radial;
    overlay::draw_outlined_polyline(dl,
                                    overlay::sample_ellipse_through_geometry({r.center.x, r.center.y}, r.radii.x,
                                                                             r.radii.y, r.angle, fw, fh, map.forward(),
                                                                             map.to_screen()),
                                    overlay::UNDERLAY, stroke, false, dashed);
    // Scale of the dashed inner ellipse: a feather of 0.3 puts it at 0.7 of the radii. A feather
    // that is not finite counts as 0, and an ellipse shrunk to 0.02 or less is not drawn.
    const float f = 1.0f - std::clamp(std::isfinite(r.feather) ? r.feather : 0.0f, 0.0f, 1.0f);
    if (current && f > 0.02f)
      overlay::dashed_path(dl,
                           overlay::sample_ellipse_through_geometry({r.center.x, r.center.y}, r.radii.x * f,
                                                                    r.radii.y * f, r.angle, fw, fh, map.forward(),
                                                                    map.to_screen()),
                           GUIDE, 1.0f, 5, 4);
  }
}

void part_handles(ImDrawList* dl, const Mapping& map, const rawmask::Part& part, bool current) {
  const std::vector<rawmask::Handle> hs = rawmask::handles(part.shape);
  if (hs.empty()) return;
  // Handles 3 and 6 are tied to this one by a thin line; the line is left out when this point
  // cannot be mapped.
  const std::optional<ImVec2> first = map.screen(hs.front().at);
  for (const rawmask::Handle& h : hs) {
    // Parts other than the current one show just handle 0, smaller and white, which keeps several
    // parts readable.
    if (!current && h.id != 0) continue;
    const std::optional<ImVec2> s = map.screen(h.at);
    if (!s) continue;
    if ((h.id == 3 || h.id == 6) && first) dl->AddLine(*first, *s, overlay::grey4(90), 1.0f);
    const float radius = h.id == 0 ? (current ? 6.5f : 4.5f) : 5.0f;
    overlay::draw_handle(dl, *s, radius, current && h.id == 0 ? overlay::ACCENT : IM_COL32_WHITE, 150);
  }
}

void selected_mask(ImDrawList* dl, const Mapping& map, const RawMaskState& st, const std::vector<Mask>& masks) {
  // Without a valid selection nothing is drawn here, the markers of the other masks included.
  if (!st.selected || *st.selected >= masks.size()) return;
  for (size_t i = 0; i < masks.size(); ++i) {
    // An empty part list has to be skipped before front() is called on it.
    if (st.selected == i || masks[i].parts.empty()) continue;
    const std::vector<rawmask::Handle> hs = rawmask::handles(masks[i].parts.front().shape);
    if (hs.empty()) continue;
    if (const std::optional<ImVec2> s = map.screen(hs.front().at)) {
      dl->AddCircleFilled(*s, 6.0f, overlay::black(150));
      dl->AddCircle(*s, 4.5f, masks[i].on ? IM_COL32_WHITE : IM_COL32(132, 132, 132, 255), 0, 1.5f);
    }
  }
  const std::vector<rawmask::Part>& parts = masks[*st.selected].parts;
  if (parts.empty()) return;
  // The remembered part may lie past the end after parts were removed, so it is brought back to
  // the last one.
  const size_t cur = std::min(st.part_selected, parts.size() - 1);
  // Dashes mark the parts that do not add. The first part counts as adding whatever its mode says,
  // the same rule that press_brush uses.
  for (size_t p = 0; p < parts.size(); ++p)
    part_outline(dl, map, parts[p], p == cur, p > 0 && parts[p].mode != rawmask::PartMode::Add);
  for (size_t p = 0; p < parts.size(); ++p)
    if (p != cur) part_handles(dl, map, parts[p], false);
  // The current part's handles come last so that no other part's handles cover them.
  part_handles(dl, map, parts[cur], true);
}

void brush_cursor(ImDrawList* dl, const Mapping& map, const RawMaskState& st, const CanvasInput& in) {
  // While a Ctrl+Alt drag sizes the brush, its outline stays where the drag began.
  const std::optional<Vec2f> at = st.sizing ? std::optional<Vec2f>(Vec2f{st.sizing->start_x, st.sizing->start_y})
                                            : in.hover ? in.hover : in.pointer;
  if (!(in.hovered || st.sizing) || !at) return;
  const std::optional<Vec2f> l = in.to_image(at);
  if (!l) return;
  const std::optional<Point> q = rawmask::layer_to_mask(map.raw, l->x, l->y);
  if (!q) return;
  const float r_units = st.brush.size * 0.5f;
  float radius = 10.0f;
  // The brush size is a diameter, so the edge lies half of it to the right of the centre. Mapping
  // that point to the screen makes the circle follow both zoom and geometry; if it cannot be
  // mapped the radius stays at 10. A tiny brush is still drawn with 1.5.
  if (const std::optional<ImVec2> edge = map.screen({q->x + r_units, q->y}))
    radius = std::max(std::hypot(edge->x - at->x, edge->y - at->y), 1.5f);
  const ImVec2 c(at->x, at->y);
  dl->AddCircle(c, radius, overlay::black(115), 48, 2.5f);
  dl->AddCircle(c, radius, overlay::grey4(230), 48, 1.0f);
  if (st.brush.feather > 0.02f) {
    // A feather of 0.7 places the inner circle at 0.3 of the radius.
    const float inner = radius * (1.0f - st.brush.feather);
    dl->AddCircle(c, inner, overlay::black(70), 48, 2.5f);
    dl->AddCircle(c, inner, overlay::grey4(140), 48, 1.0f);
  }
  dl->AddLine(ImVec2(c.x - 4, c.y), ImVec2(c.x + 4, c.y), IM_COL32_WHITE, 1.5f);
  // The second stroke turns the minus into a plus; it is left out while erasing, by the switch or
  // with Alt held.
  if (!(st.brush_erase || in.alt)) dl->AddLine(ImVec2(c.x, c.y - 4), ImVec2(c.x, c.y + 4), IM_COL32_WHITE, 1.5f);
}

}  // namespace

// May be called again on an empty cache. The build count and time stay, and the time is harmless
// because throttling also asks for a texture.
void MaskOverlayCache::drop() {
  if (texture && renderer) renderer->destroy_texture(texture);
  texture = nullptr;
  renderer = nullptr;
  key = 0;
}

std::optional<size_t> mask_shown_in_red(const feature::Context& cx) {
  const Layer* layer = mask_raw_layer(cx);
  if (!layer) return std::nullopt;
  const RawMaskState& st = cx.state<RawMaskState>();
  const size_t n = layer->raw->develop.masks.list ? layer->raw->develop.masks.list->size() : 0;
  // Hovering expires by frame number: a hover noted in frame 100 counts up to frame 102. One that
  // is too old or out of range falls through to the selection.
  if (st.hovered && *st.hovered < n && ImGui::GetFrameCount() <= st.hovered_frame + 2) return st.hovered;
  if (!st.selected || *st.selected >= n) return std::nullopt;
  const Mask& m = (*layer->raw->develop.masks.list)[*st.selected];
  if (st.overlay || st.painting || st.drag || fresh(m)) return st.selected;
  return std::nullopt;
}

void draw_raw_mask_overlays(feature::Context& cx, const CanvasInput& in) {
  MaskOverlayCache& cache = cx.state<MaskOverlayCache>();
  const Layer* layer = cx.library().shown() ? nullptr : mask_raw_layer(cx);
  if (!layer) {
    cache.drop();
    return;
  }
  const RawMaskState& st = cx.state<RawMaskState>();
  // Lets the reference below bind to an empty list without copying the real one.
  static const std::vector<Mask> none;
  const std::vector<Mask>& masks = layer->raw->develop.masks.list ? *layer->raw->develop.masks.list : none;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const std::optional<size_t> red = mask_shown_in_red(cx);
  // The index was checked against this same list in mask_shown_in_red. When the overlay cannot be
  // shown, for instance while its map is being made, the texture is released as well.
  if (!red || !red_overlay(cx, *layer, masks[*red], *red, dl, in)) cache.drop();
  const Mapping map{*layer->raw, in};
  selected_mask(dl, map, st, masks);
  if (st.drawing == rawmask::KIND_BRUSH) brush_cursor(dl, map, st, in);
}

}  // namespace maskui
