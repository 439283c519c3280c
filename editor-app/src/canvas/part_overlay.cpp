#include "canvas/part_overlay.h"

#include <algorithm>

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
  gpu::Result<ImTextureID> tex = t.part_slot.show(renderer, source, key, options, log_once);
  if (!tex) return;
  t.part_slot.last_rect = m.target_points;
  dl->AddImage(*tex, {m.target_points.x0, m.target_points.y0}, {m.target_points.x1, m.target_points.y1});
}
