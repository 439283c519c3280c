#pragma once
// Development settings that travel between photos: the copied settings the paste commands and the library read,
// the groups of the last copy, and the presets of each kind as the menus list them. Shared by the copy and
// preset dialogs, the presets menus and the paste commands, so it sits with what the development's parts share;
// the library reads it as a seam.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "develop/preset.h"
#include "develop/preset_files.h"

namespace feature {

class Context;

struct DevelopCopies {
  // The settings of the last copy, a development preset named "copy".
  std::optional<PresetFile> develop_clipboard;
  // The groups of the last confirmed copy, in the order they were ticked; the next copy starts from them.
  std::optional<std::vector<PresetGroup>> develop_copy_groups;
  // Opens the copy dialog on the given settings (the library's current photo's), where the user picks the
  // groups to copy; the copy dialog's feature sets it when it is installed.
  std::function<void(Context&, std::optional<Develop>)> open_copy_dialog{};
};

// The presets of each kind, read from their folder on first use and kept in step with saves and deletes.
struct PresetLists {
  std::array<std::optional<std::vector<PresetFile>>, 2> lists;
  std::vector<PresetFile>& of(PresetKind kind) {
    auto& l = lists[static_cast<size_t>(kind)];
    if (!l) l = load_preset_list(kind);
    return *l;
  }
};

// What a dialog's body answers in one frame.
struct PresetDialogAnswer {
  bool confirm = false;
  bool cancel = false;
};

// A group list as the dialogs keep it: ticking appends the group, unticking removes every occurrence.
inline void tick_group(std::vector<PresetGroup>& groups, PresetGroup g, bool on) {
  std::erase(groups, g);
  if (on) groups.push_back(g);
}

// One check box per group from `first` to `last` in id order, labelled, with its tooltip; a change ticks or
// unticks the group in the list.
void group_checkboxes(uint8_t lang, std::vector<PresetGroup>& groups, PresetGroup first, PresetGroup last);

// The translated labels of the groups joined by ", " (the copy's toast, a preset's tooltip).
std::string group_labels(uint8_t lang, const std::vector<PresetGroup>& groups);

}  // namespace feature
