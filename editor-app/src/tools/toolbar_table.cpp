#include "tools/toolbar_table.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kit/i18n.h"
#include "kit/widgets.h"
#include "tools/tool_table.h"

namespace toolbar {

namespace {

// The column as the tool rows describe it: one button for each button number, its tools its variants in the
// order of their rows, the first its default. A single tool without shapes has no variants.
struct Column {
  std::vector<std::vector<Variant>> variants;
  std::vector<Button> buttons;
};

Column make_column() {
  Column c;
  const std::span<const feature::ToolRow> rows = tool_rows();
  size_t count = 0;
  for (const feature::ToolRow& r : rows) count = std::max<size_t>(count, r.button + size_t{1});
  c.variants.resize(count);
  std::vector<const feature::ToolRow*> first(count, nullptr);
  for (const feature::ToolRow& r : rows) {
    if (!first[r.button]) first[r.button] = &r;
    std::vector<Variant>& v = c.variants[r.button];
    if (r.shapes) {
      v.push_back({r.command, r.id, 0, r.tip_key});
      v.push_back({r.command, r.id, 1, r.tip_key});
    } else {
      v.push_back({r.command, r.id, ANY_SHAPE, r.tip_key});
    }
  }
  for (size_t b = 0; b < count; ++b) {
    if (c.variants[b].size() == 1) c.variants[b].clear();
    const feature::ToolRow& head = *first[b];
    c.buttons.push_back({head.id, head.command, head.tip_key, c.variants[b]});
  }
  return c;
}

const Column& column() {
  static const Column c = make_column();
  return c;
}

const feature::ToolRow* row_of(ToolId tool) {
  for (const feature::ToolRow& r : tool_rows())
    if (r.id == tool) return &r;
  return nullptr;
}

}  // namespace

std::span<const Button> buttons() { return column().buttons; }

float button_size(float height) {
  const float s = (height - 118.0f - 28.0f) / 17.0f - 3.0f;
  return std::isnan(s) ? 22.0f : std::clamp(s, 22.0f, 34.0f);
}

bool variant_active(const Variant& v, ToolId tool, bool marquee_ellipse) {
  return tool == v.tool && (v.shape == ANY_SHAPE || v.shape == static_cast<uint8_t>(marquee_ellipse));
}

const Variant* shown_variant(const Button& b, ToolId tool, bool marquee_ellipse) {
  for (const Variant& v : b.variants)
    if (variant_active(v, tool, marquee_ellipse)) return &v;
  return nullptr;
}

Command shown_command(const Button& b, ToolId tool, bool marquee_ellipse) {
  const Variant* v = shown_variant(b, tool, marquee_ellipse);
  return v ? v->command : b.command;
}

uint32_t shown_icon(const Button& b, ToolId tool, bool marquee_ellipse) {
  if (b.tool == ToolId::Marquee && marquee_ellipse) return ELLIPSE_GLYPH;
  return command::icon_code_point(shown_command(b, tool, marquee_ellipse));
}

bool button_selected(const Button& b, ToolId tool, bool marquee_ellipse) {
  if (b.variants.empty()) return tool == b.tool;
  return shown_variant(b, tool, marquee_ellipse) != nullptr;
}

std::string variant_label(uint8_t lang, ToolId tool, uint8_t shape) {
  if (shape == 0) return std::string(i18n::tr(lang, "tool.marquee.rect"));
  if (shape == 1) return std::string(i18n::tr(lang, "tool.marquee.ellipse"));
  const feature::ToolRow* row = row_of(tool);
  return std::string(i18n::tr(lang, row ? row->label_key : std::string_view("?")));
}

uint32_t variant_icon(const Variant& v) {
  return v.shape == 1 ? ELLIPSE_GLYPH : command::icon_code_point(v.command);
}

std::string single_key_name(Command c) {
  if (auto k = command::key_alone(c)) return std::string(command::key_name(*k));
  return {};
}

std::string button_tooltip(uint8_t lang, const Button& b, ToolId tool, bool marquee_ellipse,
                           std::string_view label) {
  const Variant* shown = shown_variant(b, tool, marquee_ellipse);
  const Command c = shown ? shown->command : b.command;
  std::string text = widgets::label_with_shortcut(label, c);
  text += "\n";
  text += i18n::tr(lang, shown ? shown->tip_key : b.tip_key);
  if (b.variants.empty()) return text;
  std::string names;
  for (const Variant& v : b.variants) {
    if (shown ? &v == shown : (v.tool == b.tool && v.shape == ANY_SHAPE)) continue;
    if (!names.empty()) names += ", ";
    names += variant_label(lang, v.tool, v.shape);
  }
  text += "\n\n";
  text += i18n::tr_args(lang, "tool.variants.tip", {names, single_key_name(b.command)});
  return text;
}

}  // namespace toolbar
