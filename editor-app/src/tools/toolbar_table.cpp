#include "tools/toolbar_table.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "kit/i18n.h"
#include "kit/widgets.h"

namespace toolbar {

namespace {

using C = Command;
using T = ToolId;

constexpr Variant MARQUEE[] = {{C::ToolMarquee, T::Marquee, 0, "tool.marquee.tip"},
                               {C::ToolMarquee, T::Marquee, 1, "tool.marquee.tip"}};
constexpr Variant LASSO[] = {{C::ToolLasso, T::Lasso, ANY_SHAPE, "tool.lasso.tip"},
                             {C::ToolPolylasso, T::PolyLasso, ANY_SHAPE, "tool.polylasso.tip"},
                             {C::ToolMaglasso, T::MagLasso, ANY_SHAPE, "tool.maglasso.tip"}};
constexpr Variant BRUSH[] = {{C::ToolBrush, T::Brush, ANY_SHAPE, "tool.brush.tip"},
                             {C::ToolMixer, T::Mixer, ANY_SHAPE, "tool.mixer.tip"}};
constexpr Variant DODGE[] = {{C::ToolDodge, T::Dodge, ANY_SHAPE, "tool.dodge.tip"},
                             {C::ToolBurn, T::Burn, ANY_SHAPE, "tool.burn.tip"}};
constexpr Variant HEAL[] = {{C::ToolHeal, T::Heal, ANY_SHAPE, "tool.heal.tip"},
                            {C::ToolPatch, T::Patch, ANY_SHAPE, "tool.patch.tip"},
                            {C::ToolRemove, T::Remove, ANY_SHAPE, "tool.remove.tip"}};
constexpr Variant BUCKET[] = {{C::ToolBucket, T::Bucket, ANY_SHAPE, "tool.bucket.tip"},
                              {C::ToolGradient, T::Gradient, ANY_SHAPE, "tool.gradient.tip"}};

const std::array<Button, 17> BUTTONS = {{
    {T::Move, C::ToolMove, "tool.move.tip", {}},
    {T::Marquee, C::ToolMarquee, "tool.marquee.tip", MARQUEE},
    {T::Lasso, C::ToolLasso, "tool.lasso.tip", LASSO},
    {T::QuickSelect, C::ToolQuick, "tool.quick.tip", {}},
    {T::MagicWand, C::ToolWand, "tool.wand.tip", {}},
    {T::Pen, C::ToolPen, "tool.pen.tip", {}},
    {T::Crop, C::ToolCrop, "tool.crop.tip", {}},
    {T::Brush, C::ToolBrush, "tool.brush.tip", BRUSH},
    {T::Eraser, C::ToolEraser, "tool.eraser.tip", {}},
    {T::Bucket, C::ToolBucket, "tool.bucket.tip", BUCKET},
    {T::Dodge, C::ToolDodge, "tool.dodge.tip", DODGE},
    {T::Heal, C::ToolHeal, "tool.heal.tip", HEAL},
    {T::Clone, C::ToolClone, "tool.clone.tip", {}},
    {T::Liquify, C::ToolLiquify, "tool.liquify.tip", {}},
    {T::Eyedropper, C::ToolEyedropper, "tool.eyedropper.tip", {}},
    {T::Hand, C::ToolHand, "tool.hand.tip", {}},
    {T::Zoom, C::ToolZoom, "tool.zoom.tip", {}},
}};

constexpr std::string_view TOOL_KEYS[TOOL_COUNT] = {
    "tool.move",   "tool.marquee", "tool.lasso",  "tool.polylasso", "tool.maglasso", "tool.quick",
    "tool.wand",   "tool.pen",     "tool.crop",   "tool.brush",     "tool.mixer",    "tool.eraser",
    "tool.dodge",  "tool.burn",    "tool.heal",   "tool.patch",     "tool.remove",   "tool.bucket",
    "tool.gradient", "tool.clone", "tool.liquify", "tool.eyedropper", "tool.hand",   "tool.zoom"};

}  // namespace

std::span<const Button> buttons() { return BUTTONS; }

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
  const auto v = static_cast<size_t>(tool);
  return std::string(i18n::tr(lang, v < TOOL_COUNT ? TOOL_KEYS[v] : std::string_view("?")));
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
