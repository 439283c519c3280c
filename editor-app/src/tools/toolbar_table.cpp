/*
 * Turns the tool rows into a cached column of buttons and works out what each button shows for the
 * active tool. A change in the rows' signature makes the column anew: the rows are sorted,
 * gathered into variant lists, and the buttons are then laid over those lists. The remaining
 * functions keep no state; they take the active tool and the marquee's shape flag, and the icon,
 * selection and tooltip rest on one search for the active variant.
 */
#include "tools/toolbar_table.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "kit/i18n.h"
#include "kit/widgets.h"

namespace toolbar {

namespace {

// The column as the tool rows describe it: one button for each group and place, its tools its variants in
// their family's order, the first its default. A single tool without shapes has no variants.
struct Column {
  std::vector<std::tuple<ToolId, Command, int, int, int, bool, std::string_view, std::string_view>> made_from;
  // Runs parallel to `buttons`: each button's span points into the list at its own index, so the
  // lists must stay unchanged while the buttons are in use.
  std::vector<std::vector<Variant>> variants;
  std::vector<Button> buttons;
};

auto signature(std::span<const feature::ToolRow> rows) {
  decltype(Column::made_from) out;
  for (const feature::ToolRow& r : rows)
    out.emplace_back(r.id, r.command, int(r.group), r.place, r.member, r.shapes, r.tip_key, r.label_key);
  return out;
}

void make_column(Column& c, std::span<const feature::ToolRow> rows) {
  c.made_from = signature(rows);
  std::vector<const feature::ToolRow*> sorted;
  for (const feature::ToolRow& r : rows) sorted.push_back(&r);
  // Rows equal in group, place and member keep the order they were given in.
  std::stable_sort(sorted.begin(), sorted.end(), [](const feature::ToolRow* a, const feature::ToolRow* b) {
    return std::tuple(a->group, a->place, a->member) < std::tuple(b->group, b->place, b->member);
  });
  c.variants.clear();
  std::vector<const feature::ToolRow*> heads;
  for (size_t i = 0; i < sorted.size(); ++i) {
    const feature::ToolRow& r = *sorted[i];
    if (i == 0 || r.group != sorted[i - 1]->group || r.place != sorted[i - 1]->place) {
      heads.push_back(&r);
      c.variants.emplace_back();
    }
    std::vector<Variant>& v = c.variants.back();
    // A tool with shapes gives two variants with the same command and id, so even alone in its
    // place it counts as a family.
    if (r.shapes) {
      v.push_back({r.command, r.id, 0, r.tip_key, r.label_key});
      v.push_back({r.command, r.id, 1, r.tip_key, r.label_key});
    } else {
      v.push_back({r.command, r.id, ANY_SHAPE, r.tip_key, r.label_key});
    }
  }
  // A second pass, because the spans may be taken only once the lists have stopped growing.
  c.buttons.clear();
  for (size_t b = 0; b < heads.size(); ++b) {
    if (c.variants[b].size() == 1) c.variants[b].clear();
    const feature::ToolRow& head = *heads[b];
    const bool rule_before = b > 0 && heads[b - 1]->group != head.group;
    c.buttons.push_back({head.id, head.command, head.tip_key, c.variants[b], rule_before});
  }
}

}  // namespace

// The returned span points into the static column and holds only until a call with changed rows
// rebuilds it.
std::span<const Button> buttons(std::span<const feature::ToolRow> rows) {
  // The rows are the same every frame: the column is made again only when they change.
  static Column c;
  if (c.made_from != signature(rows) || (c.buttons.empty() && !rows.empty())) make_column(c, rows);
  return c.buttons;
}

float button_size(float height, size_t buttons) {
  // With 17 buttons, a height of 700 gives 554 / 17 - 3, about 29.6; a height of 800 gives about
  // 35.5, cut to 34. Zero buttons divide by one.
  const float s = (height - 118.0f - 28.0f) / static_cast<float>(std::max<size_t>(buttons, 1)) - 3.0f;
  // Clamping would let a NaN through, since its comparisons are all false.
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
  // Both marquee shapes share one command, so the command's icon cannot tell them apart.
  if (b.tool == ToolId::Marquee && marquee_ellipse) return ELLIPSE_GLYPH;
  return command::icon_code_point(shown_command(b, tool, marquee_ellipse));
}

bool button_selected(const Button& b, ToolId tool, bool marquee_ellipse) {
  if (b.variants.empty()) return tool == b.tool;
  return shown_variant(b, tool, marquee_ellipse) != nullptr;
}

std::string variant_label(uint8_t lang, std::string_view label_key, uint8_t shape) {
  if (shape == 0) return std::string(i18n::tr(lang, "tool.marquee.rect"));
  if (shape == 1) return std::string(i18n::tr(lang, "tool.marquee.ellipse"));
  return std::string(i18n::tr(lang, label_key.empty() ? std::string_view("?") : label_key));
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
    // With no active variant, only a default without shapes is left out; an inactive marquee
    // family therefore names both of its shapes.
    if (shown ? &v == shown : (v.tool == b.tool && v.shape == ANY_SHAPE)) continue;
    if (!names.empty()) names += ", ";
    names += variant_label(lang, v.label_key, v.shape);
  }
  text += "\n\n";
  // The key is that of the button's default command, even while another variant is shown.
  text += i18n::tr_args(lang, "tool.variants.tip", {names, single_key_name(b.command)});
  return text;
}

}  // namespace toolbar
