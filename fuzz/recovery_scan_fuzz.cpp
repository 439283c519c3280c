// The start's scan of the folder "Recovery" over a folder of any names and contents: copies named
// "{process}-{document}-{number}.psd" with their info texts, markers "{process}.running" that the scan deletes
// when their process is gone, and temporaries of interrupted copies. Whatever the names, the scan lists only
// copies in the folder, never removes anything but a marker (an empty plain file) or a temporary (a plain file),
// and the newest-first order holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "fuzz_folder.h"
#include "host/recovery.h"
#include "platform/atomic_write.h"
#include "shell/lazy.h"

namespace fs = std::filesystem;

// The scan is not profiled here: the program's start switches that on from its own settings.
bool profiling_enabled() { return false; }

namespace {

// A name the scan may delete: the decimal process number (as written, no leading zero) + ".running".
bool marker_name(const std::string& name) {
  const std::string suffix = ".running";
  if (name.size() <= suffix.size() || !name.ends_with(suffix)) return false;
  const std::string digits = name.substr(0, name.size() - suffix.size());
  if (digits.size() > 10 || (digits.size() > 1 && digits[0] == '0')) return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path& dir = fuzz_folder::fresh_folder("recovery");
  fuzz_folder::make(dir, fuzz_folder::entries_of(std::string_view(reinterpret_cast<const char*>(data), size)));
  const std::vector<std::string> before = fuzz_folder::names_in(dir);
  // What may go: markers, which are empty plain files, and temporaries, which are plain files of any length.
  std::set<std::string> plain, empty;
  for (const std::string& name : before) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(dir / name, ec))) continue;
    plain.insert(name);
    if (fs::file_size(dir / name, ec) == 0 && !ec) empty.insert(name);
  }

  std::vector<recovery::RecoveryCopy> copies = recovery::scan_folder(dir);
  for (const recovery::RecoveryCopy& c : copies) {
    if (c.path.parent_path() != dir || c.path.extension() != ".psd") std::abort();
    if (!fs::is_regular_file(c.path)) std::abort();
    if (c.name.find('\n') != std::string::npos || c.modified == 0) std::abort();
    (void)recovery::read_info_file(c.path);
  }
  recovery::sort_newest_first(copies);
  for (size_t i = 1; i < copies.size(); ++i)
    if (copies[i - 1].modified < copies[i].modified) std::abort();

  const std::vector<std::string> after = fuzz_folder::names_in(dir);
  const std::set<std::string> left(after.begin(), after.end());
  for (const std::string& name : before) {
    if (left.count(name)) continue;
    const bool marker = marker_name(name) && empty.count(name);
    const bool temporary = atomic_write::temporary_target(name) && plain.count(name);
    if (!marker && !temporary) std::abort();
  }
  return 0;
}
