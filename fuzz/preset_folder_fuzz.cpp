// The preset menus' listing of a preset folder holding anything: files of any name and text, folders, pipes
// and links named like presets. Every preset listed was read from the folder, is of the kind asked for and
// reads back from its own text; the sorted list holds the same presets.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "develop/preset_files.h"
#include "fuzz_folder.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path& dir = fuzz_folder::fresh_folder("preset-folder");
  fuzz_folder::make(dir, fuzz_folder::entries_of(std::string_view(reinterpret_cast<const char*>(data), size)));
  for (PresetKind kind : {PresetKind::Develop, PresetKind::Edit}) {
    std::vector<PresetFile> list = scan_preset_folder(dir, kind);
    for (const PresetFile& p : list) {
      if (p.kind != kind) std::abort();
      const PresetRead back = read_preset_text(preset_file_text(p));
      if (!back.preset || !(*back.preset == p)) std::abort();
    }
    const size_t n = list.size();
    sort_presets(list);
    if (list.size() != n) std::abort();
  }
  return 0;
}
