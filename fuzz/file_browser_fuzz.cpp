// The program's file picker over a folder holding anything (files, folders, pipes and links of any name),
// driven as a user drives it: the listing, clicks, a double click, a typed name or path and the confirm button,
// then the path bar with a typed path. The first byte chooses the picker (open one or several, save, folder)
// and the answers; the input's last line is what is typed. The listing shows no hidden entry, puts folders
// first, and every path the picker hands back lies in the folder shown or is the typed path.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_folder.h"
#include "kit/file_browser.h"
#include "kit/theme.h"

namespace fs = std::filesystem;

// Only the window asks for glyphs; the picker's model never draws.
void theme::want_glyphs(std::string_view) {}

namespace {

void check_listing(const FileBrowser& b) {
  bool files = false;
  for (const FileBrowser::Entry& e : b.entries()) {
    if (e.name.empty() || e.name[0] == '.' || e.name.find('/') != std::string::npos) std::abort();
    if (e.is_folder && files) std::abort();
    if (!e.is_folder) files = true;
    if (!e.is_folder && b.options().folders) std::abort();
  }
  if (b.unreadable() && !b.entries().empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  const std::vector<fuzz_folder::Entry> entries =
      fuzz_folder::entries_of(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  const fs::path& dir = fuzz_folder::fresh_folder("file-browser");
  fuzz_folder::make(dir, entries);
  // What is typed is the input's last line as it stands, folders and ".." included; an absolute path is taken
  // inside the work folder, so that the picker looks at the input's entries and not at the machine's.
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t last_line = rest.find_last_of(std::string_view("\n\0", 2));
  std::string typed(last_line == std::string_view::npos ? rest : rest.substr(last_line + 1));
  typed.resize(std::min(typed.size(), size_t{1024}));
  if (!typed.empty() && typed[0] == '/') typed = dir.string() + typed;

  FileBrowserOptions o;
  o.save = flags & 1;
  o.multiple = flags & 2;
  o.folders = (flags & 12) == 4;
  if (flags & 8) o.extensions = openable_extensions();
  o.suggested_name = typed;
  o.folder = dir;
  FileBrowser b(o);
  if (b.folder() != dir) std::abort();
  check_listing(b);

  const size_t n = b.entries().size();
  for (size_t i = 0; i < n; ++i) b.click(i, (flags >> 4) & 1, i % 3 == 2);
  for (size_t i : b.selection())
    if (i >= n) std::abort();
  if (n > 0 && (flags & 32)) b.activate(n - 1 - (size % n));
  check_listing(b);

  const fs::path shown = b.folder();
  b.name = typed;
  b.confirm();
  if (b.replace_question()) b.answer_replace(flags & 64);
  if (b.state() == FileBrowser::State::Chosen) {
    if (b.chosen().empty() || (o.save && b.chosen().size() != 1)) std::abort();
    for (const fs::path& p : b.chosen()) {
      const bool in_folder = p.parent_path() == b.folder() || p == b.folder();
      const bool typed_path = o.save && (p == fs::path(typed) || p == shown / typed || p == b.folder() / typed);
      if (!in_folder && !typed_path) std::abort();
    }
    return 0;
  }
  // The path bar: whatever is typed, the picker shows a readable folder or stays where it was.
  const fs::path before = b.folder();
  if (!b.open_folder(fs::path(typed)) && b.folder() != before) std::abort();
  check_listing(b);
  if (flags & 128) b.go_up();
  check_listing(b);
  return 0;
}
