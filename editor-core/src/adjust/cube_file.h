#pragma once
// .cube files on disk: reading one whole (after checking its length) into a table, and the text, title and
// path of an exported grade.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "adjust/cube.h"
#include "adjust/grade.h"
#include "base/result.h"

// The longest .cube file read: the largest table (129^3 data lines) at 100 bytes a line, plus 1 MiB for the
// header and comments. Longer files are refused before anything is read.
inline constexpr uint64_t CUBE_FILE_MAX_BYTES = 129ull * 129 * 129 * 100 + (1ull << 20);  // 215,717,476

// Why a file gave no table: it could not be read (or is too long), or its text was refused.
struct CubeFileError {
  enum class Kind : uint8_t { Read, TooLarge, NoSize, BadData } kind = Kind::Read;
  std::string message;  // the system's text for Read and TooLarge, the place in the text otherwise
  // NoSize for a size past the largest table: that size and whether it is 3-D (CubeError's); 0 otherwise.
  uint64_t over_size = 0;
  bool over_3d = true;
  // What the log names: the read error's text, "TooLarge: ..." or the reader's "NoSize" / "BadData".
  std::string log_text() const;
};

// The title a table without one takes: the file name without its last extension, or the whole name when it
// holds no dot after its first character ("teal.orange.cube" gives "teal.orange", ".cube" stays ".cube").
std::string cube_title_from_file_name(std::string_view file_name);

// Reads the file at `path` as a .cube table; an empty title becomes the file name's. At most `max_bytes` are
// ever held: a longer file is refused as TooLarge.
Result<Cube, CubeFileError> read_cube_file(const std::filesystem::path& path,
                                           uint64_t max_bytes = CUBE_FILE_MAX_BYTES);

// ---- Export.
inline constexpr uint32_t CUBE_EXPORT_POINTS = 65;

// The exported file's base name: the document file's name without its last extension; "grade" without a file
// or when that leaves nothing.
std::string cube_export_base_name(const std::optional<std::filesystem::path>& document_path);
// The title written: double quotes become apostrophes and control characters spaces, so the TITLE line stays
// one line that reads back.
std::string cube_export_title(std::string_view base_name);
// The path written for a chosen one: kept when its extension is "cube" in any case, else ".cube" appended.
std::filesystem::path cube_export_path(const std::filesystem::path& chosen);
// The file's text for a baked grid of N^3 colours (red fastest): header and one line of six decimals a point.
std::string cube_export_text(const GradeGrid& grid, std::string_view title);
// The grade baked at 65 points for sRGB and written as text.
std::string grade_cube_text(const Grade& grade, std::string_view title);
