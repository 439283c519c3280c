// The presets of each kind, read from their folder once and kept until a write of that kind forgets them.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "host/app.h"
#include "kit/frame_helpers.h"
#include "shell/logfile.h"

namespace fs = std::filesystem;

namespace {
// A preset file is a few lines; a larger file is not read at all.
constexpr uint64_t PRESET_FILE_LIMIT = 1u << 20;

std::vector<PresetFile> read_preset_folder(const fs::path& dir, PresetKind kind) {
  std::vector<PresetFile> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  if (ec) return out;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path p = it->path();
    std::error_code st;
    if (!fs::is_regular_file(fs::symlink_status(p, st))) continue;
    const uint64_t size = fs::file_size(p, st);
    if (st || size > PRESET_FILE_LIMIT) continue;
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    PresetRead r = read_preset_text(ss.str());
    if (r.preset && r.preset->kind == kind) out.push_back(std::move(*r.preset));
  }
  return out;
}
}  // namespace

const std::vector<PresetFile>& App::presets_of_kind(PresetKind kind) {
  std::optional<std::vector<PresetFile>>& cache = preset_cache_[static_cast<size_t>(kind)];
  if (cache) return *cache;
  std::vector<PresetFile> list;
  if (auto settings_dir = app_folder())
    list = read_preset_folder(*settings_dir / "presets" / (kind == PresetKind::Develop ? "develop" : "edit"), kind);
  std::stable_sort(list.begin(), list.end(),
                   [](const PresetFile& a, const PresetFile& b) { return preset_name_less(a.name, b.name); });
  cache = std::move(list);
  return *cache;
}
