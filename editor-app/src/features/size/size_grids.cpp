/*
 * Draws the rows of the two size tables and writes the user's edits back into the cells. The cells
 * hold whole pixels; each frame these are converted to the chosen unit for display, and converted
 * back only when a field reports a change. A choice of unit therefore alters what is shown but not
 * the size. The caller opens the table and closes it again.
 */
#include "features/size/size_grids.h"

#include <imgui.h>

#include <string>

#include "features/size/size_widgets.h"
#include "kit/frame_helpers.h"
#include "kit/i18n.h"
#include "kit/widgets.h"

namespace size_ui {

namespace {

// Starts a row, draws the caption and leaves the cursor in the second column, so the next item
// drawn becomes the field.
void label(uint8_t lang, const char* key) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ImGui::AlignTextToFramePadding();
  widgets::text(i18n::tr(lang, key), 13.0f, widgets::LIGHT);
  ImGui::TableNextColumn();
}

void tooltip(uint8_t lang, const char* key) {
  if (ImGui::IsItemHovered()) widgets::set_tooltip("%s", std::string(i18n::tr(lang, key)).c_str());
}

}  // namespace

void image_size_grid(io::ImageSizeCells& c, const SizeFrame& now) {
  const uint8_t lang = now.language;
  // The unit in force at the start of the frame converts both fields; a new choice shows from the next one.
  const io::Unit unit = c.unit;
  const double max = io::field_maximum(unit, now.width, now.height, now.ppi);
  label(lang, "export.width");
  double w = io::pixels_to_unit(unit, double(c.new_width), now.width, now.ppi);
  if (unit_number_field("image-size-width", lang, w, unit, 0.0, max))
    io::image_size_set_width(c, w, now.width, now.height, now.ppi);
  ImGui::TableNextColumn();
  unit_combo_box("image-size-unit", lang, c.unit);
  label(lang, "export.height");
  // Converted after the width has been handled, so if that edit also changed the height, the new
  // one shows in the same frame.
  double h = io::pixels_to_unit(unit, double(c.new_height), now.height, now.ppi);
  if (unit_number_field("image-size-height", lang, h, unit, 0.0, max))
    io::image_size_set_height(c, h, now.width, now.height, now.ppi);
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ImGui::TableNextColumn();
  bool lock = c.keep_proportions;
  if (ImGui::Checkbox(std::string(i18n::tr(lang, "export.lock")).c_str(), &lock)) {
    if (lock) io::image_size_lock(c, now.width, now.height);
    else c.keep_proportions = false;
  }
  label(lang, "size.resolution");
  // The field starts from now.ppi and not from the cells, so the caller has to put the chosen
  // resolution there, as SizeDialog::draw does.
  double r = now.ppi;
  if (decimal_field("image-size-resolution", r, 1.0, 30000.0, 1.0, format_field_value(r, lang)))
    io::image_size_set_resolution(c, r, now.ppi);
  tooltip(lang, "size.resolution.tip");
  ImGui::TableNextColumn();
  ImGui::AlignTextToFramePadding();
  widgets::text(i18n::tr(lang, "size.ppi"), 13.0f, widgets::HINT);
}

// new_side is written only after an edit. Storing the converted value every frame could let
// rounding alter a size nobody touched.
bool canvas_size_field(const char* id, const CanvasSizeCells& c, const SizeFrame& now, uint64_t current,
                       uint64_t& new_side) {
  const double max = io::field_maximum(c.unit, now.width, now.height, now.ppi);
  const double min = io::canvas_field_minimum(c.unit, c.relative, current, now.ppi);
  double v = io::canvas_field_value(c.unit, c.relative, current, new_side, now.ppi);
  if (!unit_number_field(id, now.language, v, c.unit, min, max)) return false;
  new_side = io::canvas_field_apply(c.unit, c.relative, current, v, now.ppi);
  return true;
}

void canvas_size_grid(CanvasSizeCells& c, const SizeFrame& now) {
  const uint8_t lang = now.language;
  // The unit list is drawn between the two fields and writes to c. With this copy both sides use
  // the same unit and mode for the whole frame.
  const CanvasSizeCells at_start = c;
  label(lang, "export.width");
  canvas_size_field("canvas-size-width", at_start, now, now.width, c.new_width);
  ImGui::TableNextColumn();
  unit_combo_box("canvas-size-unit", lang, c.unit);
  label(lang, "export.height");
  canvas_size_field("canvas-size-height", at_start, now, now.height, c.new_height);
  ImGui::TableNextColumn();
  ImGui::Checkbox(std::string(i18n::tr(lang, "canvas.relative")).c_str(), &c.relative);
  tooltip(lang, "canvas.relative.tip");
}

}  // namespace size_ui
