#pragma once
// A paint stroke of the brush, mixer, eraser, dodge, burn, heal, remove and clone tools: its start (refusals,
// undo step, sampling sources), the dabs of each dragged segment and its end (heal and remove do their work
// there). One stroke for the whole application, kept in the tools' state of the frame's context.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "document/composite.h"
#include "document/merged_view.h"
#include "heal/polyline.h"
#include "host/canvas_input.h"
#include "host/feature.h"
#include "selection/brush_stroke.h"

struct PaintStroke {
  bool active = false;
  Vec2f last_point{};
  std::optional<float> dab_carry;
  std::vector<Point2> heal_points;
  bool heal_removes = false;
  // The clone source and the offset fixed by the first stroke after it; both outlive strokes.
  std::optional<Vec2f> clone_source;
  std::optional<Vec2f> clone_offset;
  std::optional<MergedView> sample_view;
  std::optional<RasterRgba16> sample_pixels;
  std::optional<RasterRgba16> sample_k;
  std::optional<std::vector<uint8_t>> sample_k_filled;
  std::optional<BrushStroke> mixer;
  // The layer at stroke start while one channel is edited: what the other channels are given back from.
  std::optional<RasterRgba16> keep_pixels;
  std::optional<RasterRgba16> keep_k;
  ToolId tool = ToolId::Brush;
  // The main and secondary colours as the stroke began: a swap or a pick during a stroke is for the next one.
  std::array<float, 3> main{}, secondary{};
  uint64_t document_id = 0;
  bool painted = false;  // a segment changed the document: the reduced copy follows at the end
};

// How the tools composite the layers they sample; the program's is the GPU with the CPU behind it. Tests put
// a failing one here.
struct PaintCompositor {
  DocumentCompositor composite;
};
DocumentCompositor& paint_compositor(const feature::Context& cx);

// The stroke tools: brush 9 to heal 14, remove 16 and clone 19.
bool is_stroke_tool(ToolId t);

// Starts a stroke of the current tool at the image point: true when it started, false when nothing happens (no
// document, no active layer, a clone from the current layer that is not a pixel layer); a refusal is the
// message key to show.
Result<bool, std::string> begin_paint_stroke(feature::Context& cx, Vec2f p);
// Paints the segment between two image points (heal and remove only collect the end point).
void brush_stroke_apply(feature::Context& cx, Vec2f from, Vec2f to);
// Ends the stroke in progress: heal heals the painted path, remove starts removing it; then the sources go.
void spot_heal_or_remove(feature::Context& cx);

// The stroke tools' canvas gesture: Alt-click sets the clone source, a press starts, drags paint, release ends.
void paint_stroke_frame(feature::Context& cx, const CanvasInput& in);

void install_paint_strokes(feature::Registry& registry);
