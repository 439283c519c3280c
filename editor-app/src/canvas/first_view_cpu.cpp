/*
 * Shows a simple document's first view by presenting its reduced copy on the processor.
 * first_view_on_cpu decides whether that picture can stand in for a composite, and
 * show_first_view_on_cpu writes it into the tab's main slot.
 */
#include "canvas/first_view_cpu.h"

#include "canvas/canvas_view.h"
#include "canvas/view_switches.h"
#include "composite/screen_cpu.h"
#include "shell/ui_renderer.h"

namespace {

// With these conditions the layer's own pixels are already the finished image: nothing masks,
// blends or moves it, and it has the document's size.
bool plain_layer(const Layer& l, const Document& d) {
  const RasterRgba16* px = l.pixels();
  return px && !l.raw && !l.scan && !l.parent && l.mask_parts.empty() && !l.mask && !l.k_plane && l.visible &&
         !l.clipped && l.opacity == 1.0f && l.blend == BlendMode::Normal && px->width == d.width &&
         px->height == d.height;
}

}  // namespace

bool first_view_on_cpu(const OpenDocument& od, const CanvasTab& t) {
  // Once a composite exists or is under way there is no first view left to make.
  if (t.first_view_cpu_tried || t.first_view_reduced || t.canvas_composite || t.reduced_view ||
      t.parked_reduced_view || t.finishing || t.reduced_finishing || t.streamed)
    return false;
  if (od.view_changing || od.gamut_warning || od.clipping_map != ClippingMap::None || shown_plane(od) ||
      od.channel_view.kind != ChannelView::Kind::Composite)
    return false;
  const Session& s = od.session;
  const Document& d = s.document;
  const Document& r = s.reduced.document;
  // Written as a negation so that a NaN scale is refused too.
  if (!(s.reduced.scale < 1.0f) || d.mode != Mode::Rgb || d.space != Space::Srgb || r.mode != d.mode ||
      r.space != d.space)
    return false;
  return d.layers.size() == 1 && r.layers.size() == 1 && plain_layer(d.layers[0], d) && plain_layer(r.layers[0], r);
}

bool show_first_view_on_cpu(CanvasTab& t, UiRenderer& renderer, const OpenDocument& od, const ScreenMapping& m) {
  const Document& r = od.session.reduced.document;
  // The sizes are cast to int for the texture below.
  if (r.layers.empty() || !r.layers[0].pixels() || m.width > INT32_MAX || m.height > INT32_MAX) return false;
  // Carries the inputs to the writer through a plain pointer and brings the opacity back, so it
  // has to outlive the take_written call. The geometry is applied to the reduced layer, so the
  // mapping must be in that raster's pixels.
  struct Frame {
    const RasterRgba16& image;
    uint64_t width, height;
    gpu::screen::ViewGeometry geometry;
    bool opaque = false;
  } frame{*r.layers[0].pixels(), m.width, m.height, gpu::screen::ViewGeometry{m.source_x, m.source_y, m.step}};
  if (!gpu::screen::presents_on_cpu(frame.image, frame.width, frame.height, frame.geometry)) return false;
  // Made straight into the upload's memory: the frame's few megabytes are neither copied nor touched twice.
  const TextureWriter writer{[](void* context, uint8_t* rgba) {
                               auto& f = *static_cast<Frame*>(context);
                               gpu::screen::present_srgb_on_cpu_into(f.image, f.width, f.height, f.geometry, rgba,
                                                                      &f.opaque);
                             },
                             &frame};
  // frame.opaque goes in by reference: it is still false here and gets its value when the writer
  // runs.
  if (!t.main_slot.take_written(renderer, static_cast<int>(m.width), static_cast<int>(m.height), writer,
                                frame.opaque))
    return false;
  // Recorded only after the image was taken, so a failure leaves the previous rectangle.
  t.main_slot.last_rect = m.target_points;
  return true;
}
