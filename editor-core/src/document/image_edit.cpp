/*
 * Supplies the undo labels and point maps of the whole-image commands, and a few edits that run
 * directly on a document or session. Each map is a closure over sizes or offsets taken before the
 * edit, so it can be applied to the session's paths after the document has already changed. The
 * edits that work on a session push their undo snapshot before they touch anything.
 */
#include "document/image_edit.h"

#include <algorithm>
#include <cmath>

#include "color/mode_convert.h"
#include "document/crop_to.h"
#include "document/mode_convert.h"
#include "raster/region_edits.h"

namespace edits {

const char* rotate_label(int turns) {
  return turns == 2 ? "cmd.rotate.180" : turns > 0 ? "cmd.rotate.cw" : "cmd.rotate.ccw";
}

const char* flip_image_label(bool horizontal) { return horizontal ? "cmd.flip.image.h" : "cmd.flip.image.v"; }

// Width and height are those before the turn. In a 100 x 50 image the point (10, 20) goes to (30,
// 10) clockwise, to (20, 90) counter-clockwise and to (90, 30) for turns == 2.
AfterOperation rotate_after(uint64_t width, uint64_t height, int turns) {
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  return {true, [=](float& x, float& y) {
            // Both results need the old pair, and x is overwritten first.
            const float ox = x, oy = y;
            if (turns == 2)
              x = w - ox, y = h - oy;
            else if (turns > 0)
              x = h - oy, y = ox;
            else
              x = oy, y = w - ox;
          }};
}

AfterOperation flip_image_after(uint64_t width, uint64_t height, bool horizontal) {
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  return {true, [=](float& x, float& y) {
            if (horizontal)
              x = w - x;
            else
              y = h - y;
          }};
}

AfterOperation crop_after(PixelRect rect) {
  const float ox = static_cast<float>(rect.x0), oy = static_cast<float>(rect.y0);
  return {true, [=](float& x, float& y) { x -= ox, y -= oy; }};
}

AfterOperation crop_frame_after(const GeomOp::CropRect& frame) {
  // The map uses the effective frame and its output size, not the frame as passed in, because the
  // half sizes below must match the pixels that are produced.
  const CropFrame f = effective_crop_frame(frame);
  const auto [w, h] = crop_output_size(f);
  // The inverse of the frame's sampling map, so that paths follow the pixels.
  const float s = static_cast<float>(std::sin(static_cast<double>(f.angle)));
  const float c = static_cast<float>(std::cos(static_cast<double>(f.angle)));
  const float hw = static_cast<float>(w) * 0.5f, hh = static_cast<float>(h) * 0.5f;
  return {true, [=](float& x, float& y) {
            // Turns the point back by the frame's angle about its centre, then moves the origin to
            // the output's corner. With angle 0, centre (60, 40) and a 40 x 20 output, (40, 30)
            // becomes (0, 0) and the centre becomes (20, 10).
            const float dx = x - f.center_x, dy = y - f.center_y;
            x = dx * c + dy * s + hw;
            y = dy * c - dx * s + hh;
          }};
}

AfterOperation resize_image_after(uint64_t from_width, uint64_t from_height, uint64_t to_width, uint64_t to_height) {
  // The lower limit of 1 prevents a division by zero for an empty source. Going from 200 to 300
  // wide gives 1.5, so x = 10 becomes 15.
  const float fx = static_cast<float>(to_width) / static_cast<float>(std::max<uint64_t>(from_width, 1));
  const float fy = static_cast<float>(to_height) / static_cast<float>(std::max<uint64_t>(from_height, 1));
  return {true, [=](float& x, float& y) { x *= fx, y *= fy; }};
}

AfterOperation resize_canvas_after(int64_t off_x, int64_t off_y) {
  const float dx = static_cast<float>(off_x), dy = static_cast<float>(off_y);
  return {true, [=](float& x, float& y) { x += dx, y += dy; }};
}

// Handles are absolute positions like the anchors, so they take the whole map, including any
// shift. The map changes the coordinates in place.
void map_path_points(std::vector<Path>& paths, const std::function<void(float& x, float& y)>& map) {
  for (Path& p : paths)
    for (PathKnot& k : p.knots)
      for (float* xy : {k.anchor, k.handle_in, k.handle_out}) map(xy[0], xy[1]);
}

void rotate_document(Document& d, int turns) {
  if (turns == 2) {
    // Each call also records its own quarter turn on the raw layers, so a half turn leaves two
    // entries in their geometry.
    d.rotate(true);
    d.rotate(true);
  } else {
    d.rotate(turns > 0);
  }
}

void convert_document_mode(Document& d, Mode to) {
  if (d.mode != to) mode::convert_document(d, to, d.space);
}

OpOutcome flip_layer(Session& session, bool horizontal) {
  // Checked before the push, so that a flip without a target leaves no empty undo step.
  if (!session.document.active_layer()) return {OpStatus::Nothing, std::nullopt};
  session.history.push(horizontal ? "cmd.flip.layer.h" : "cmd.flip.layer.v", session.snapshot());
  Document& d = session.document;
  Layer& l = *d.active_layer();
  if (RasterRgba16* px = l.pixels()) {
    *px = flipped_in_rect(*px, PixelRect{0, 0, px->width, px->height}, horizontal, px->width, px->height);
    if (l.k_plane) {
      RasterRgba16& k = *l.k_plane;
      k = flipped_in_rect(k, PixelRect{0, 0, k.width, k.height}, horizontal, k.width, k.height);
    }
  }
  if (l.mask) {
    RasterU16& m = *l.mask;
    m = plane_flipped_in_rect(m, PixelRect{0, 0, m.width, m.height}, horizontal, m.width, m.height);
  }
  l.mask_parts.clear();
  const uint64_t id = l.id;
  // Recorded after the pixels are mirrored: a raw layer whose development was current is then
  // marked current for the new geometry too. The document's size does not change, so the present
  // size also serves as the size before.
  d.record_raw_geometry(std::span<const uint64_t>(&id, 1), GeomOp::flip(horizontal), d.width, d.height);
  session.sync_reduced();
  session.apply_paint_target_rule();
  session.view_changed = true;
  session.panels_changed = true;
  return {};
}

PixelRect crop_within(const Document& d, PixelRect rect) {
  // Limiting both edges to the document makes an outside rectangle empty: in a document 100 wide,
  // 150..200 becomes 100..100.
  return {std::min(rect.x0, d.width), std::min(rect.y0, d.height), std::min(rect.x1, d.width),
          std::min(rect.y1, d.height)};
}

uint64_t image_side(uint64_t side) { return std::clamp<uint64_t>(side, 1, 30000); }

void mark_16_bits(Session& session) {
  // The snapshot has to be taken before the flag changes, or undo would find the new value in it.
  session.history.push("cmd.mode.16", session.snapshot());
  session.psd_16bit = true;
}

}  // namespace edits
