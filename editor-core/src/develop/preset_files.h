#pragma once
// Preset files on disk: one file per preset in "presets/develop" or "presets/edit" of the settings folder,
// the sorted list of a kind, saving (atomically) and deleting.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "develop/preset.h"

// The settings folder joined with "presets" and the kind's word; none without a settings folder.
std::optional<std::filesystem::path> preset_folder(PresetKind kind);
// preset_folder(kind) / (preset_file_stem(name) + ".preset").
std::optional<std::filesystem::path> preset_path(PresetKind kind, std::string_view name);

// Every valid preset file of the folder whose kind is `kind`, in the order the folder lists them. Files that
// cannot be read, are not UTF-8, lack the header, a kind or a name are left out; a missing folder gives none.
std::vector<PresetFile> scan_preset_folder(const std::filesystem::path& folder, PresetKind kind);
// Stable sort by the names' sort keys.
void sort_presets(std::vector<PresetFile>& list);
// The list of a kind as the menus show it: the kind's folder scanned and sorted.
std::vector<PresetFile> load_preset_list(PresetKind kind);

// Writes the preset's file (folders created, atomic write) and, on success, puts it into `list` in place of
// every preset with the same name ignoring letter case, sorted again. On failure the list is unchanged.
Result<void> save_preset(const PresetFile& preset, std::vector<PresetFile>& list);
// Removes the preset's file (a removal error is ignored) and the first list entry of exactly that name.
void delete_preset(PresetKind kind, std::string_view name, std::vector<PresetFile>& list);
