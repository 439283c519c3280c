#include "canvas/part_overlay.h"

#include <algorithm>
#include <cmath>
#include <variant>

RectF part_screen_rect(const ScreenPart& part, uint64_t doc_width, uint64_t doc_height, Vec2f origin, float zoom) {
  if (doc_width == 0 || doc_height == 0 || part.width == 0 || part.height == 0) return {};
  // Scaled pixels back to document pixels: the part's scale per axis is its scaled size over the document's.
  const double sx = double(part.width) / double(doc_width), sy = double(part.height) / double(doc_height);
  return {origin.x + float(double(part.x0) / sx) * zoom, origin.y + float(double(part.y0) / sy) * zoom,
          origin.x + float(double(part.x1) / sx) * zoom, origin.y + float(double(part.y1) / sy) * zoom};
}

ScreenMapping part_screen_mapping(const ScreenPart& part, uint64_t doc_width, uint64_t doc_height, RectF cover,
                                  Vec2f origin, float zoom, float pixels_per_point) {
  const double sx = double(part.width) / double(std::max<uint64_t>(doc_width, 1));
  const double sy = double(part.height) / double(std::max<uint64_t>(doc_height, 1));
  ScreenMapping m = screen_mapping(cover, origin, zoom, pixels_per_point, sx, double(part.x0), double(part.y0));
  m.source_y = screen_mapping(cover, origin, zoom, pixels_per_point, sy, double(part.x0), double(part.y0)).source_y;
  return m;
}

std::optional<PartTexels> part_texels(const ScreenMapping& m, uint64_t part_width, uint64_t part_height) {
  if (!(m.step < 1.0) || !(m.step > 0.0) || part_width == 0 || part_height == 0) return std::nullopt;
  const double x1 = m.source_x + double(m.width) * m.step, y1 = m.source_y + double(m.height) * m.step;
  const auto first = [](double v, uint64_t side) {
    return v <= 0.0 ? uint64_t{0} : std::min(side - 1, static_cast<uint64_t>(std::floor(v)));
  };
  const auto past = [](double v, uint64_t from, uint64_t side) {
    return std::clamp(static_cast<uint64_t>(std::max(0.0, std::ceil(v))), from + 1, side);
  };
  PartTexels t;
  t.x0 = first(m.source_x, part_width);
  t.y0 = first(m.source_y, part_height);
  t.width = past(x1, t.x0, part_width) - t.x0;
  t.height = past(y1, t.y0, part_height) - t.y0;
  const double w = double(t.width), h = double(t.height);
  t.uv = {float((m.source_x - double(t.x0)) / w), float((m.source_y - double(t.y0)) / h),
          float((x1 - double(t.x0)) / w), float((y1 - double(t.y0)) / h)};
  return t;
}

std::optional<PartTexels> presented_texels(const ScreenMapping& m, const ScreenPart& part,
                                           const gpu::screen::ShowOptions& options, bool composite) {
  const PresentedPart* p = part.presented.get();
  const uint64_t w = part.x1 > part.x0 ? part.x1 - part.x0 : 0, h = part.y1 > part.y0 ? part.y1 - part.y0 : 0;
  if (!p || !composite || p->width != w || p->height != h || p->pixels.size() != w * h * 4 ||
      p->options.gamut_warning != options.gamut_warning || p->options.clip_map != options.clip_map ||
      p->options.space != options.space || !part_texels(m, w, h))
    return std::nullopt;
  const double x1 = m.source_x + double(m.width) * m.step, y1 = m.source_y + double(m.height) * m.step;
  return PartTexels{0, 0, w, h,
                    {float(m.source_x / double(w)), float(m.source_y / double(h)), float(x1 / double(w)),
                     float(y1 / double(h))}};
}

void paint_screen_part(CanvasTab& t, UiRenderer& renderer, ImDrawList* dl, const ScreenPart& part, uint64_t doc_width,
                       uint64_t doc_height, RectF shown, Vec2f origin, float zoom, float pixels_per_point,
                       const CanvasTexture::Key& base_key, const gpu::screen::ScreenSource& source,
                       const gpu::screen::ShowOptions& options, bool& log_once) {
  if (!part.view.display) return;
  const RectF r = part_screen_rect(part, doc_width, doc_height, origin, zoom);
  const RectF cover{std::max(r.x0, shown.x0), std::max(r.y0, shown.y0), std::min(r.x1, shown.x1),
                    std::min(r.y1, shown.y1)};
  if (!(cover.x1 > cover.x0) || !(cover.y1 > cover.y0)) return;
  const ScreenMapping m = part_screen_mapping(part, doc_width, doc_height, cover, origin, zoom, pixels_per_point);
  CanvasTexture::Key key = base_key;
  key.width = m.width;
  key.height = m.height;
  key.ox = m.source_x;
  key.oy = m.source_y;
  key.step = m.step;
  RectF uv{0, 0, 1, 1};
  // While a slider is dragged the part (of settings the document's pixels do not have yet) is coarser than the
  // screen: presented at its own pixels and stretched by the renderer, the device's present, the copy back and
  // the upload of each change cost a fraction of the screen's (a quarter at half scale). Once the pointer is
  // let go it is presented at the screen's pixels, as any other part is.
  // Its own pixels may have come presented and copied back with it (made on the job's thread): uploaded as
  // they are, so the part shows in the frame that collects it.
  std::optional<PartTexels> px;
  const bool ahead = t.part_slot.newer_ahead && t.screen_part_newer &&
                     (px = presented_texels(m, part, options, std::holds_alternative<gpu::screen::GpuComposite>(source)));
  if (t.part_slot.newer_ahead && t.screen_part_newer && !ahead) px = part_texels(m, part.x1 - part.x0, part.y1 - part.y0);
  if (px) {
    key.width = px->width;
    key.height = px->height;
    key.ox = double(px->x0);
    key.oy = double(px->y0);
    key.step = 1.0;
    uv = px->uv;
  }
  gpu::Result<ImTextureID> tex = ahead ? t.part_slot.take_presented(renderer, key, part.presented->pixels.data())
                                       : t.part_slot.show(renderer, source, key, options, log_once);
  if (!tex) return;
  t.part_slot.last_rect = m.target_points;
  dl->AddImage(*tex, {m.target_points.x0, m.target_points.y0}, {m.target_points.x1, m.target_points.y1},
               {uv.x0, uv.y0}, {uv.x1, uv.y1});
}
