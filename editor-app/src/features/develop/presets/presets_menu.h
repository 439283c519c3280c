#pragma once
// The presets menus: a button in the raw panel's title row (development presets) and in the adjustments
// panel's (editing presets) whose popup lists the saved presets of its kind, each with a delete icon, and
// the entry that saves the present settings as a new preset.
#include <optional>
#include <string_view>
#include <vector>

#include "develop/preset.h"
#include "host/feature.h"

// What the menu's body asks for in one frame.
struct PresetMenuAction {
  enum class Kind : uint8_t { None, Apply, Delete, Save };
  Kind kind = Kind::None;
  std::optional<PresetFile> preset;  // Apply and Delete: a copy of the chosen preset
};

// The popup's content, 240 points wide: the caption, one row per preset (its name applies it and closes the
// menu; its delete icon asks to delete it and keeps the menu open) or "None yet.", then the save entry.
void preset_menu_body(uint8_t lang, std::string_view caption, const std::vector<PresetFile>& presets,
                      PresetMenuAction& action);

// Carries out a chosen action on the active document: apply (development presets on the active raw layer,
// editing presets on the active adjustment layer or a new one), delete the preset's file, or open the save
// dialog of the kind.
void run_preset_action(feature::Context& cx, PresetKind kind, const PresetMenuAction& action);

// Draws the menu button of the kind and its popup, and carries out what the popup asks.
void presets_menu_ui(feature::Context& cx, PresetKind kind);

void install_presets_menus(feature::Registry& registry);
