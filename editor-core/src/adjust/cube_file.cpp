/*
 * Turns a .cube file on disk into a Cube, and a Grade into .cube text. Reading checks the length
 * the system reports, reads to the end under the same bound, passes the whole text to Cube::parse
 * and maps a refusal onto CubeFileError. Export bakes the grade into a grid and prints a header
 * followed by the colours in the grid's own order. Nothing here writes to disk: the export
 * functions only return names, paths and text.
 */
#include "adjust/cube_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Closes the descriptor on every way out.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Takes the error number as an argument, so a caller can also report EISDIR, where no system call
// has failed.
CubeFileError read_error(int err) { return {CubeFileError::Kind::Read, std::strerror(err)}; }

CubeFileError too_large(uint64_t size, uint64_t max) {
  return {CubeFileError::Kind::TooLarge, "the file holds " + (size > max ? std::to_string(size) : "more") +
                                             " bytes, more than the " + std::to_string(max) +
                                             " of the largest table"};
}

void append_fixed6(std::string& out, float v) {
  // Values the bake cannot give (NaN, infinities) must not turn into words the format does not hold.
  if (!std::isfinite(v)) v = 0.0f;
  // The largest float prints as 39 digits, a point and 6 decimals, 47 characters with a sign, so
  // the conversion always fits and its error code needs no check.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v), std::chars_format::fixed, 6);
  out.append(buf, r.ptr);
}

}  // namespace

std::string CubeFileError::log_text() const {
  switch (kind) {
    case Kind::Read: return message;
    case Kind::TooLarge: return "TooLarge: " + message;
    case Kind::NoSize: return "NoSize";
    case Kind::BadData: return "BadData";
  }
  return message;
}

std::string cube_title_from_file_name(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

Result<Cube, CubeFileError> read_cube_file(const std::filesystem::path& path, uint64_t max_bytes) {
  Fd f;
  f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (f.fd < 0) return fail(read_error(errno));
  struct stat st{};
  if (::fstat(f.fd, &st) != 0) return fail(read_error(errno));
  if (S_ISDIR(st.st_mode)) return fail(read_error(EISDIR));
  const uint64_t told = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  if (told > max_bytes) return fail(too_large(told, max_bytes));
  // The length told may be wrong (a file growing meanwhile, a special file): never hold more than the bound.
  std::string text;
  // The extra byte leaves room for the read that returns 0: a 10-byte file fills 10 of 11 bytes
  // and the loop ends without growing the buffer.
  text.resize(static_cast<size_t>(std::min<uint64_t>(told, max_bytes)) + 1);
  size_t have = 0;
  for (;;) {
    if (have == text.size()) {
      // The buffer never exceeds max_bytes + 1, so one byte past the bound is enough to refuse the
      // file without reading the rest.
      if (have > max_bytes) return fail(too_large(have, max_bytes));
      // Here have is at most max_bytes, so the buffer grows by at least one byte. A read of zero
      // bytes would look like the end of the file.
      text.resize(static_cast<size_t>(std::min<uint64_t>(max_bytes + 1, std::max<uint64_t>(have * 2, 4096))));
    }
    const ssize_t n = ::read(f.fd, text.data() + have, text.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(read_error(errno));
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  if (have > max_bytes) return fail(too_large(have, max_bytes));
  // Drops the zero-filled tail so the parser sees only bytes that were read.
  text.resize(have);
  CubeParse parsed = Cube::parse(text);
  if (const CubeError* e = std::get_if<CubeError>(&parsed))
    return fail(CubeFileError{
        e->kind == CubeError::Kind::NoSize ? CubeFileError::Kind::NoSize : CubeFileError::Kind::BadData, e->detail,
        e->over_size, e->over_3d});
  Cube cube = std::get<Cube>(std::move(parsed));
  // The content hash does not cover the title, so cube.hash stays valid after this change.
  if (cube.title.empty()) cube.title = cube_title_from_file_name(path.filename().string());
  return cube;
}

std::string cube_export_base_name(const std::optional<std::filesystem::path>& document_path) {
  if (!document_path) return "grade";
  const std::string base = cube_title_from_file_name(document_path->filename().string());
  return base.empty() ? "grade" : base;
}

std::string cube_export_title(std::string_view base) {
  std::string out(base);
  for (char& c : out) {
    // The unsigned cast keeps bytes of 0x80 and up, as in UTF-8 names, from comparing as negative
    // and being blanked.
    if (c == '"') c = '\'';
    else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return out;
}

std::filesystem::path cube_export_path(const std::filesystem::path& chosen) {
  const std::string name = chosen.filename().string();
  const size_t dot = name.rfind('.');
  // "look.CUBE" is kept and "look.v2" becomes "look.v2.cube"; a leading dot starts no extension,
  // so ".cube" becomes ".cube.cube".
  if (dot != std::string::npos && dot != 0) {
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "cube") return chosen;
  }
  std::filesystem::path out = chosen;
  out += ".cube";
  return out;
}

std::string cube_export_text(const GradeGrid& grid, std::string_view title) {
  std::string out;
  // Three values such as 0.123456, two spaces and a newline take 27 bytes; longer values merely
  // make the string grow.
  out.reserve(grid.entries.size() * 28 + 128);
  out += "TITLE \"";
  out += cube_export_title(title);
  out += "\"\nLUT_3D_SIZE ";
  out += std::to_string(grid.n);
  out += "\nDOMAIN_MIN 0.0 0.0 0.0\nDOMAIN_MAX 1.0 1.0 1.0\n";
  for (const auto& e : grid.entries) {
    append_fixed6(out, e[0]);
    out += ' ';
    append_fixed6(out, e[1]);
    out += ' ';
    append_fixed6(out, e[2]);
    out += '\n';
  }
  return out;
}

std::string grade_cube_text(const Grade& grade, std::string_view title) {
  return cube_export_text(grade::bake_grade_lut(grade, CUBE_EXPORT_POINTS, Space::Srgb), title);
}
