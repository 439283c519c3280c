// A raw without an embedded preview, as the library develops it small for its thumbnail (a half-size decode,
// reduced, developed with the defaults and again with the development a paste starts from), and the paste's
// default development of a raw with nothing saved. When the stated size is small enough to decode quickly.
// A thumbnail made fits the library's side.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "catalog/thumbnail.h"
#include "develop/preset.h"
#include "dngwrite.h"
#include "fuzz_folder.h"
#include "platform/folders.h"
#include "raw_bridge.h"
#include "services/photo_readers.h"

namespace fs = std::filesystem;

namespace {

const library::PhotoReaders& small_readers() {
  static const library::PhotoReaders r = [] {
    library::PhotoReaders out;
    install_photo_readers(out);
    out.raw_preview_file = nullptr;
    out.raw_preview_bytes = nullptr;
    return out;
  }();
  return r;
}

}  // namespace

// The GPU comes up and builds its development kernels on a small photo of our own before the first input, so
// that neither counts against an input's time; what it keeps of them goes to a private local folder (a
// Windows-style variable would come first).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const fs::path& dir = fuzz_folder::fresh_folder("raw-small-develop");
  ::unsetenv("LOCALAPPDATA");
  platform::set_env("XDG_STATE_HOME", (dir / "state").string());
  const std::vector<float> grey(16 * 16 * 3, 0.18f);
  DngDesc desc;
  desc.make = "Kestrava";
  desc.model = "Warm-up";
  desc.width = 16;
  desc.height = 16;
  // Camera RGB as linear sRGB: the XYZ to sRGB matrix, neutral at equal values.
  const DngColour colour{{3.2406f, -1.5372f, -0.4986f, -0.9689f, 1.8758f, 0.0415f, 0.0557f, -0.2040f, 1.0570f},
                         {1.0f, 1.0f, 1.0f}};
  Result<std::vector<uint8_t>> photo = write_linear_dng(desc, DngPixels{DngPixels::Kind::Rgb, grey}, colour);
  if (!photo || !small_readers().raw_default_develop(*photo) ||
      !small_readers().raw_thumbnail_document(*photo, dir / "warm-up.dng", std::nullopt))
    std::fprintf(stderr, "raw_small_develop: the warm-up photo did not develop\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const library::PhotoReaders& readers = small_readers();
  if (size == 0) return 0;
  const std::vector<uint8_t> bytes(data, data + size);
  RawBridgeInfo info{};
  if (raw_bridge_read_info(bytes.data(), bytes.size(), &info) != 0) return 0;
  if (info.width <= 0 || info.height <= 0 || int64_t(info.width) * info.height > (1 << 16)) return 0;

  const fs::path& dir = fuzz_folder::fresh_folder("raw-small-develop");
  const fs::path photo = dir / "photo.dng";
  std::optional<Develop> fresh = readers.raw_default_develop(bytes);
  if (fresh) (void)apply_develop_preset(PresetFile{}, *fresh);
  std::optional<PhotoSidecar> saved;
  if (fresh) {
    saved.emplace();
    saved->fingerprint = photo_fingerprint(bytes);
    saved->develop = *fresh;
  }
  for (int pass = 0; pass < (saved ? 2 : 1); ++pass) {
    std::optional<Document> doc = readers.raw_thumbnail_document(bytes, photo, pass ? saved : std::nullopt);
    if (!doc) continue;
    if (doc->layers.size() != 1 || doc->width == 0 || doc->height == 0) std::abort();
    if (doc->width > library::THUMB_WORK_SIDE || doc->height > library::THUMB_WORK_SIDE) std::abort();
  }
  return 0;
}
