// A raw in a folder added to the library, as the library's thumbnail scan takes it at every start without the
// user opening anything: the photo's fingerprint and marks, then its embedded preview read from the file by
// path and from its bytes, reduced and encoded. The small development of raws without a preview is a target of
// its own (raw_small_develop), so it is left out here. A thumbnail made fits the library's side.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "catalog/thumbnail.h"
#include "fuzz_folder.h"
#include "platform/folders.h"
#include "services/photo_readers.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static library::PhotoReaders readers = [] {
    library::PhotoReaders r;
    install_photo_readers(r);
    r.raw_thumbnail_document = nullptr;
    return r;
  }();
  static catalog::Catalog no_catalog;
  const fs::path& dir = fuzz_folder::fresh_folder("raw-preview");
  // The marks of unfinished reads go to the local folder: a private one inside the work folder (a Windows-style
  // variable would come first).
  static const bool state = [&] {
    ::unsetenv("LOCALAPPDATA");
    platform::set_env("XDG_STATE_HOME", (dir / "state").string());
    return true;
  }();
  (void)state;
  const fs::path photo = dir / "photo.dng";
  fuzz_folder::write_file(photo, std::string_view(reinterpret_cast<const char*>(data), size));
  std::optional<library::Thumbnail> t = library::build_thumbnail(no_catalog, photo, readers);
  if (t) {
    if (t->bytes.empty() || t->width == 0 || t->height == 0) std::abort();
    if (t->width > library::THUMB_SIDE || t->height > library::THUMB_SIDE) std::abort();
  }
  return 0;
}
