// The sweep of temporaries that interrupted writes left ("." + name + "." + process + "-" + counter + ".tmp"):
// the one every write runs over the target's folder first, and the one a folder scan runs entry by entry. The
// first record of the input names the target, the others fill its folder. Whatever the names, a temporary name
// reads back to the name it was made for, the target's sweep removes only temporaries of that target, and
// neither sweep removes a file whose name is not a temporary's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "fuzz_folder.h"
#include "platform/atomic_write.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<fuzz_folder::Entry> entries =
      fuzz_folder::entries_of(std::string_view(reinterpret_cast<const char*>(data), size));
  if (entries.empty()) return 0;
  const std::string& target = entries[0].name;
  for (const fuzz_folder::Entry& e : entries) {
    const uint64_t pid = e.bytes.size();
    const std::string made = atomic_write::temporary_name(e.name, pid, size);
    const std::optional<std::string> back = atomic_write::temporary_target(made);
    if (!back || !e.name.starts_with(*back) || back->size() > 200) std::abort();
  }
  const std::string cut = *atomic_write::temporary_target(atomic_write::temporary_name(target, 1, 0));

  const fs::path& dir = fuzz_folder::fresh_folder("temp-sweep");
  fuzz_folder::make(dir, entries);
  const std::vector<std::string> before = fuzz_folder::names_in(dir);
  const int removed = atomic_write::remove_stale_temporaries(dir / target);
  std::vector<std::string> after = fuzz_folder::names_in(dir);
  std::set<std::string> left(after.begin(), after.end());
  int gone = 0;
  for (const std::string& name : before) {
    if (left.count(name)) continue;
    ++gone;
    const std::optional<std::string> of = atomic_write::temporary_target(name);
    if (!of || *of != cut) std::abort();
  }
  if (gone != removed) std::abort();

  for (const std::string& name : after) {
    const bool was_removed = atomic_write::remove_if_stale_temporary(dir / name);
    if (was_removed && (!atomic_write::temporary_target(name) || fs::exists(fs::symlink_status(dir / name))))
      std::abort();
    if (!was_removed && !fs::exists(fs::symlink_status(dir / name))) std::abort();
  }
  return 0;
}
