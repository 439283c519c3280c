/*
 * Keeps presets as one file each in a folder per kind, alongside a sorted list in memory that
 * callers hold and pass in. Loading scans the folder and sorts; saving and deleting change the
 * disk first and then bring the list into line. File paths come from the cleaned preset name, but
 * a loaded preset takes its name from its text, not from its file name.
 */
#include "develop/preset_files.h"

#include <algorithm>

#include "base/unicode.h"
#include "develop/sidecar.h"
#include "platform/atomic_write.h"
#include "platform/folders.h"
#include "platform/regular_file.h"

namespace fs = std::filesystem;

std::optional<fs::path> preset_folder(PresetKind kind) {
  auto base = platform::roaming_data_folder();
  if (!base) return std::nullopt;
  return *base / "Kestrava" / "presets" / preset::kind_word(kind);
}

std::optional<fs::path> preset_path(PresetKind kind, std::string_view name) {
  auto folder = preset_folder(kind);
  if (!folder) return std::nullopt;
  // Cleaning turns a slash into a space, so the name stays a single path component: "a/b" becomes
  // "a b.preset".
  return *folder / (preset_file_stem(name) + ".preset");
}

std::vector<PresetFile> scan_preset_folder(const fs::path& folder, PresetKind kind) {
  std::vector<PresetFile> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  // A missing folder sets the error and gives an empty list; an error while stepping ends the scan
  // with what was found so far.
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    const size_t dot = name.rfind('.');
    // A dot at the start is no extension, so ".preset" is skipped.
    if (name.empty() || name == ".." || dot == std::string::npos || dot == 0) continue;
    if (name.compare(dot + 1, std::string::npos, "preset") != 0) continue;
    // Only regular files no larger than a sidecar: a pipe named like a preset would hold every start of the
    // program at its open, and a link to a device would be read without end.
    auto bytes = platform::read_regular_file(it->path(), SIDECAR_READ_LIMIT);
    if (!bytes) continue;
    PresetRead r = read_preset_text(std::string(bytes->begin(), bytes->end()));
    // A preset of the other kind lying in this folder is left out.
    if (r.preset && r.preset->kind == kind) out.push_back(std::move(*r.preset));
  }
  return out;
}

void sort_presets(std::vector<PresetFile>& list) {
  // Each sort key is built once, paired with the old position. Only keys are compared, so presets
  // with equal keys keep their order.
  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) keys.emplace_back(unicode::name_sort_key(list[i].name), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<PresetFile> sorted;
  sorted.reserve(list.size());
  for (auto& k : keys) sorted.push_back(std::move(list[k.second]));
  list = std::move(sorted);
}

std::vector<PresetFile> load_preset_list(PresetKind kind) {
  auto folder = preset_folder(kind);
  if (!folder) return {};
  std::vector<PresetFile> list = scan_preset_folder(*folder, kind);
  sort_presets(list);
  return list;
}

// The list changes only after the write succeeds. It must hold presets of the same kind, since
// entries are replaced by name alone, and `preset` must not refer to one of its entries, which
// would be erased before being copied back in.
Result<void> save_preset(const PresetFile& preset, std::vector<PresetFile>& list) {
  auto path = preset_path(preset.kind, preset.name);
  if (!path) return fail(FileError{"there is no settings folder", FileErrorKind::NotFound});
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  if (ec) return fail(file_error_from_io(ec, true));
  // Atomic, so a failed write keeps the preset of that name that the list still shows.
  if (auto w = write_file_atomic(*path, std::string_view(preset_file_text(preset))); !w) return w;
  std::erase_if(list, [&](const PresetFile& p) { return unicode::equal_ignoring_case(p.name, preset.name); });
  list.push_back(preset);
  sort_presets(list);
  return {};
}

void delete_preset(PresetKind kind, std::string_view name, std::vector<PresetFile>& list) {
  if (auto path = preset_path(kind, name)) {
    std::error_code ec;
    fs::remove(*path, ec);
  }
  // The last use of `name`, so it may view the name of the very entry erased next.
  auto it = std::find_if(list.begin(), list.end(), [&](const PresetFile& p) { return p.name == name; });
  if (it != list.end()) list.erase(it);
}
