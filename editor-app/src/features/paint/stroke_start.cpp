// The start of a paint stroke: whether the tool may paint the active layer (or its mask), the undo step, the
// sources the stroke samples and the first dab.
#include <algorithm>
#include <cmath>

#include "color/mode_display.h"
#include "composite/gpu_composite.h"
#include "host/open_document.h"
#include "host/services/tools/tools_service.h"
#include "features/paint/paint_stroke.h"
#include "host/services/documents/document_ops.h"
#include "host/services/commands/commands_service.h"

namespace {

using Refused = Result<bool, std::string>;

Refused refuse(const char* key) { return fail(std::string(key)); }

// The black plane a CMYK clone copies from: the layer's own, or one that starts all transparent and is filled
// with white (no ink) tile by tile as the dabs reach it, `filled` telling which tiles are.
std::optional<RasterRgba16> layer_plane_snapshot(const Layer& layer, std::optional<std::vector<uint8_t>>& filled) {
  const RasterRgba16* px = layer.pixels();
  if (!px) return std::nullopt;
  // With its own plane the layer leaves `filled` empty; only a made-up plane gets one flag per
  // tile, all 0 at first. The caller resets `filled` beforehand, so an engaged value means the
  // plane was made here.
  if (layer.k_plane) return *layer.k_plane;
  RasterRgba16 plane = RasterRgba16::filled_rgba16(px->width, px->height, Rgba16{0, 0, 0, 0});
  filled = std::vector<uint8_t>(plane.tiles.size(), 0);
  return plane;
}

}  // namespace

// The function is made on first use and kept in the context's state, so later calls return the
// same one by reference. It ignores the region it is given and composites without that limit.
DocumentCompositor& paint_compositor(const feature::Context& cx) {
  PaintCompositor& pc = cx.state<PaintCompositor>();
  if (!pc.composite)
    pc.composite = [](const Document& d, size_t a, size_t b,
                      std::optional<PixelRect> region) -> gpu::Result<DocumentComposite> {
      (void)region;
      auto c = gpu::composite_or_cpu(d, a, b);
      if (!c) return fail(gpu::GpuDevelopError::Failed);
      return std::move(*c);
    };
  return pc.composite;
}

bool is_stroke_tool(ToolId t) {
  // The range test reads ToolId's numeric values, so inserting or reordering entries around 9 to
  // 14 changes which tools count.
  const auto v = static_cast<uint8_t>(t);
  return (v >= 9 && v <= 14) || t == ToolId::Remove || t == ToolId::Clone;
}

// Three outcomes: true with the stroke active, an error holding the text key the caller shows as a
// toast, or a quiet false. `active` is set only once nothing can refuse any more.
Result<bool, std::string> begin_paint_stroke(feature::Context& cx, Vec2f p) {
  OpenDocument* od = cx.ops().active_document();
  if (!od || !od->session.document.has_active()) return false;
  Session& s = od->session;
  Document& d = s.document;
  const Layer& a = *d.active_layer();
  const ToolId tool = cx.tools().tool();
  const bool mask = s.paint_target == 1;
  if (a.raw && !mask) return refuse("raw.locked");
  if (d.mode == Mode::Cmyk && !mask && (tool == ToolId::Mixer || tool == ToolId::Heal || tool == ToolId::Remove))
    return refuse("cmyk.tool.unavailable");

  PaintStroke& st = cx.state<PaintStroke>();
  const char* label = nullptr;
  switch (tool) {
    case ToolId::Mixer:
      if (mask || !a.is_pixels()) return refuse("mixer.pixels.only");
      label = "h.mixer";
      break;
    case ToolId::Dodge:
    case ToolId::Burn:
      if (mask || !a.is_pixels()) return refuse("tone.pixels.only");
      label = tool == ToolId::Dodge ? "h.dodge" : "h.burn";
      break;
    // These two need no label: they return below, before the history push that uses it.
    case ToolId::Heal:
    case ToolId::Remove:
      if (mask || a.is_adjust()) return refuse(tool == ToolId::Heal ? "heal.pixels.only" : "fill.pixels.only");
      break;
    case ToolId::Clone:
      if (mask || a.is_adjust()) return refuse("clone.pixels.only");
      if (!st.clone_source) return refuse("clone.no.source");
      label = "h.clone";
      break;
    case ToolId::Brush:
    case ToolId::Eraser:
      if (mask) {
        if (!a.mask) return refuse(a.is_group() ? "opt.group.nomask" : "opt.adjustment.nomask");
        label = "h.mask.paint";
      } else {
        if (a.is_adjust()) return refuse("opt.adjustment.nomask");
        label = tool == ToolId::Brush ? "h.brush" : "h.eraser";
      }
      break;
    default: return false;
  }

  st.tool = tool;
  st.document_id = od->id();
  std::copy_n(cx.tools().main_colour(), 3, st.main.begin());
  std::copy_n(cx.tools().secondary_colour(), 3, st.secondary.begin());
  // Healing only collects points here: no undo step and no dab. The work runs from these points in
  // spot_heal_or_remove when the stroke ends.
  if (tool == ToolId::Heal || tool == ToolId::Remove) {
    st.heal_points = {Point2{p.x, p.y}};
    st.heal_removes = tool == ToolId::Remove;
    st.active = true;
    st.last_point = p;
    return true;
  }

  st.sample_view.reset();
  const Settings& set = cx.settings();
  if (tool == ToolId::Mixer) {
    if (set.mixer_all_layers) {
      st.sample_view.emplace(d);
      st.sample_pixels.reset();
    } else if (const RasterRgba16* px = a.pixels()) {
      st.sample_pixels = *px;
    } else {
      st.sample_pixels.reset();
    }
    std::optional<MixerColour> loaded;
    // A clean mixer brush starts with no colour; otherwise it is loaded with the main colour
    // converted to the document's mode and space.
    if (!set.mixer_clean) {
      const float* c = cx.tools().main_colour();
      const Vec3 doc = mode::picked_to_document({c[0], c[1], c[2]}, d.mode, d.space);
      loaded = MixerColour{doc[0], doc[1], doc[2]};
    }
    st.mixer = BrushStroke::make(set.brush[0], MixerSettings{set.mixer_wet, set.mixer_load, set.mixer_mix}, loaded);
  } else if (tool == ToolId::Clone) {
    if (set.clone_all_layers) {
      st.sample_view.emplace(d);
      st.sample_pixels.reset();
    } else if (const RasterRgba16* px = a.pixels()) {
      st.sample_pixels = *px;
    } else {
      return false;
    }
    st.sample_k_filled.reset();
    st.sample_k.reset();
    if (d.mode == Mode::Cmyk && !set.clone_all_layers) st.sample_k = layer_plane_snapshot(a, st.sample_k_filled);
    // The offset outlives the stroke, until Alt-click picks a new source. Source (100, 40) and a
    // press at (250, 90) give (-150, -50), so with the pointer at (260, 95) the source is (110,
    // 45).
    if (!st.clone_offset) st.clone_offset = Vec2f{st.clone_source->x - p.x, st.clone_source->y - p.y};
  }

  st.keep_pixels.reset();
  st.keep_k.reset();
  // The resets above clear what an earlier stroke left; pixels and black plane are recorded only
  // with one of the colour channels 0 to 3 in view, and before the first dab.
  if (!mask && od->channel_view.kind == ChannelView::Kind::Colour && od->channel_view.index <= 3)
    if (const RasterRgba16* px = a.pixels()) {
      st.keep_pixels = *px;
      st.keep_k = a.k_plane;
    }

  // The undo step comes before the mask parts are cleared and before any paint, and after every
  // refusal, so a refused press adds no step.
  cx.commands().push_history(label);
  if (mask && !a.mask_parts.empty()) {
    d.active_layer()->mask_parts.clear();
    cx.ops().layer_edited();
  }
  st.active = true;
  st.last_point = p;
  st.dab_carry.reset();
  // A segment of no length puts down the first dab, so a plain click paints too. The carry is
  // reset first, or the last stroke's spacing would run on into this one.
  brush_stroke_apply(cx, p, p);
  return true;
}
