/*
 * Fills an area of the active layer, or of its mask, at the point pressed on the canvas. The frame
 * handler passes the point to bucket_fill_click, which checks the target, finds the area, works
 * out the colour and only then records history and edits the layer. Its result is the text key of
 * a refusal, shown as a toast; an empty result means either a fill made or a click with nothing to
 * do.
 */
#include "features/paint/bucket_tool.h"

#include <algorithm>
#include <cmath>

#include "color/mode_display.h"
#include "document/edits.h"
#include "fill/bucket.h"
#include "host/open_document.h"
#include "host/services/tools/tools_service.h"
#include "kit/i18n.h"
#include "features/paint/paint_stroke.h"
#include "host/services/documents/document_ops.h"
#include "host/services/commands/commands_service.h"
#include "host/services/window/window_service.h"

std::optional<std::string> bucket_fill_click(feature::Context& cx, float x, float y) {
  OpenDocument* od = cx.ops().active_document();
  if (!od || !od->session.document.has_active()) return std::nullopt;
  Session& s = od->session;
  Document& d = s.document;
  const Layer& a = *d.active_layer();
  const bool mask = s.paint_target == 1;
  if (!mask) {
    if (!a.is_pixels()) return "bucket.pixels.only";
    if (a.raw) return "raw.locked";
  } else if (!a.mask) {
    return a.is_group() ? "opt.group.nomask" : "opt.adjustment.nomask";
  }
  // Written as negated comparisons so that NaN is turned away too; the casts below need a value in
  // range. In a document 100 wide, 99.9 becomes column 99 and 100.0 is outside.
  if (!(x >= 0.0f) || !(y >= 0.0f) || !(x < static_cast<float>(d.width)) || !(y < static_cast<float>(d.height)))
    return std::nullopt;
  const uint64_t px = static_cast<uint64_t>(x), py = static_cast<uint64_t>(y);
  const Settings& set = cx.settings();
  fill::BucketOptions options;
  options.contiguous = set.bucket_contiguous;
  options.anti_alias = set.bucket_anti_alias;
  options.tolerance = set.bucket_tolerance;

  std::optional<fill::BucketResult> area;
  if (mask) {
    area = fill::bucket_fill_mask(*a.mask, px, py, options);
  } else if (set.bucket_all_layers) {
    // The layers are merged only to find the area; the fill itself still goes to the active layer.
    auto merged = paint_compositor(cx)(d, 0, d.layers.size(), std::nullopt);
    if (!merged.ok()) return "op.gpu.failed";
    // A black plane of another size cannot be matched pixel by pixel, so the search then runs
    // without one.
    const RasterRgbaF32* k = merged->k && merged->k->same_size(merged->image) ? &*merged->k : nullptr;
    area = fill::bucket_fill_rgba(merged->image, k, px, py, options);
  } else {
    const RasterRgba16& pixels = *a.pixels();
    const RasterRgba16* k = a.k_plane && a.k_plane->same_size(pixels) ? &*a.k_plane : nullptr;
    area = fill::bucket_fill_rgba(pixels, k, px, py, options);
  }
  // Leaves before history is pushed, so a click that finds no area adds no undo step.
  if (!area || area->bounds.empty()) return std::nullopt;

  const float* main = cx.tools().main_colour();
  const Vec3 colour = mode::picked_to_document({main[0], main[1], main[2]}, d.mode, d.space);
  const float k = d.mode == Mode::Cmyk ? mode::color_to_k_light({main[0], main[1], main[2]}, d.space) : 1.0f;
  // Rec. 709 weights, which add up to 1: white gives 1, and (1, 0.5, 0) gives 0.2126 + 0.3576 =
  // 0.5702.
  const float luminance = 0.2126f * main[0] + 0.7152f * main[1] + 0.0722f * main[2];
  // NaN is handled first because clamp would let it through, as its comparisons with NaN are
  // false. NaN becomes 0 and 1.5 becomes 1.
  const float opacity = std::clamp(std::isnan(set.bucket_opacity) ? 0.0f : set.bucket_opacity, 0.0f, 1.0f);
  ChannelFlags flags;
  // With a single colour channel in view the fill is limited to it: index 2 sets the third flag
  // alone. A mask fill, or an index above 3, keeps the default flags.
  if (!mask && od->channel_view.kind == ChannelView::Kind::Colour && od->channel_view.index <= 3) {
    const uint8_t c = od->channel_view.index;
    flags = ChannelFlags{c == 0, c == 1, c == 2, c == 3};
  }
  // Has to come before the edit, while the layer still holds its former pixels.
  cx.commands().push_history("h.bucket");
  edits::apply_layer_edit(s, area->coverage, area->bounds, {colour[0], colour[1], colour[2]}, k, luminance, opacity,
                          flags);
  cx.ops().layer_edited();
  return std::nullopt;
}

void bucket_tool_frame(feature::Context& cx, const CanvasInput& in) {
  // A press that turns into a drag fills as a click does, at the point of the press, not where the
  // pointer has moved to.
  if (!(in.clicked || in.drag_started)) return;
  if (std::optional<Vec2f> p = in.press_point())
    if (std::optional<std::string> refused = bucket_fill_click(cx, p->x, p->y))
      cx.main_window().toast(std::string(i18n::tr(cx.lang(), *refused)), true);
}

void install_bucket_tool(feature::Registry& registry) {
  registry.add_tool({.id = ToolId::Bucket, .command = Command::ToolBucket, .name = "Bucket",
                     .label_key = "tool.bucket", .tip_key = "tool.bucket.tip", .group = feature::ToolGroup::Paint,
                     .place = 30, .options = bucket_group});

  feature::GestureRow r{ToolId::Bucket};
  r.frame = bucket_tool_frame;
  registry.add_gesture(std::move(r));
}
