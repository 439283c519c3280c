// The sidecar reader on arbitrary text. A sidecar it accepts, written and read again, settles after one more
// pass (line breaks inside header values become spaces once). Its geometry edits, handed to a raw open of a
// photo of any size, come out inside the photo or within the side limit, never as an empty size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "develop/sidecar.h"
#include "io/raw_open.h"

namespace {

// Every edit the open keeps must leave a size the layer can develop to.
void check_saved_geometry(const PhotoSidecar& saved, uint64_t width, uint64_t height) {
  io::SavedGeometry walk{&saved.geometry, 0, width, height};
  while (std::optional<GeomOp> op = io::saved_geometry_next(walk)) {
    if (walk.width == 0 || walk.height == 0) std::abort();
    if (op->kind == GeomOp::Kind::Crop && (op->crop.x1 <= op->crop.x0 || op->crop.y1 <= op->crop.y0)) std::abort();
    if ((op->kind == GeomOp::Kind::CropTo || op->kind == GeomOp::Kind::Scale) &&
        (walk.width > io::RAW_SIDE_LIMIT || walk.height > io::RAW_SIDE_LIMIT))
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto first = parse_sidecar(text);
  if (!first) return 0;
  check_saved_geometry(first->sidecar, 6000, 4000);
  check_saved_geometry(first->sidecar, 1, 1);
  const std::string t1 = sidecar_text(first->sidecar, "photo.NEF", 1700000000);
  auto second = parse_sidecar(t1);
  if (!second || !second->has_develop) std::abort();
  const std::string t2 = sidecar_text(second->sidecar, "photo.NEF", 1700000000);
  auto third = parse_sidecar(t2);
  if (!third || sidecar_text(third->sidecar, "photo.NEF", 1700000000) != t2) std::abort();
  return 0;
}
