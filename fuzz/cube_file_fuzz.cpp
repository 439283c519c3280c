// The .cube import path on arbitrary bytes: the file written out and read back whole under a length bound
// (the first byte picks a bound below, at or above the file's length), its title filled from the file name,
// the table registered and found again. A title read must also make an export header that reads back as one
// TITLE line of the same table.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "adjust/cube.h"
#include "adjust/cube_file.h"
#include "base/settings_text.h"

namespace {

const std::filesystem::path& input_path() {
  static const std::filesystem::path p =
      std::filesystem::temp_directory_path() / ("cube-file-fuzz-" + std::to_string(::getpid()) + ".look.cube");
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t pick = data[0];
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  {
    std::ofstream out(input_path(), std::ios::binary | std::ios::trunc);
    out.write(body.data(), static_cast<std::streamsize>(body.size()));
  }
  const uint64_t bound = pick % 3 == 0 ? body.size() / 2 : pick % 3 == 1 ? body.size() : CUBE_FILE_MAX_BYTES;
  Result<Cube, CubeFileError> read = read_cube_file(input_path(), bound);
  if (!read) {
    // A file over the bound is refused as too long and nothing else.
    if ((read.error().kind == CubeFileError::Kind::TooLarge) != (body.size() > bound)) std::abort();
    return 0;
  }
  if (body.size() > bound) std::abort();
  const Cube& cube = *read;
  const uint64_t want = cube.is_3d ? cube.size * cube.size * cube.size : cube.size;
  if (cube.entries.size() != want || cube.title.empty() || !settings_text::valid_utf8(cube.title)) std::abort();
  const uint64_t id = cube_registry_insert(cube);
  if (!cube_registry_find(id)) std::abort();

  // The title through the export's header: one line, read back as a table of two points.
  GradeGrid grid;
  grid.n = 2;
  for (int i = 0; i < 8; ++i) grid.entries.push_back({float(i & 1), float((i >> 1) & 1), float(i >> 2)});
  const std::string text = cube_export_text(grid, cube.title);
  CubeParse back = Cube::parse(text);
  const Cube* again = std::get_if<Cube>(&back);
  if (!again || again->size != 2 || again->entries.size() != 8) std::abort();
  if (again->title.find('"') != std::string::npos) std::abort();
  return 0;
}
