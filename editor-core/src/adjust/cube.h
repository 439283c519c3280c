#pragma once
// LUT cubes: .cube text reading, lookup, the one-line record form and the process-wide registry.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Why a .cube text was refused. `kind` is shown by name ("NoSize", "BadData"); `detail` says where.
struct CubeError {
  enum class Kind : uint8_t { NoSize, BadData } kind = Kind::BadData;
  std::string detail;
  // NoSize for a size named past the largest table (129 points a side, 65,536 entries in 1-D): that size and
  // whether the table was 3-D, so that the user can be told the table is too large rather than broken. 0 otherwise.
  uint64_t over_size = 0;
  bool over_3d = true;
  const char* name() const { return kind == Kind::NoSize ? "NoSize" : "BadData"; }
};

struct Cube;
using CubeParse = std::variant<Cube, CubeError>;

struct Cube {
  std::string title;
  uint64_t size = 0;
  bool is_3d = true;
  std::array<float, 3> domain_min{0, 0, 0};
  std::array<float, 3> domain_max{1, 1, 1};
  std::vector<std::array<float, 3>> entries;
  uint64_t hash = 1;

  // Builds the record and its content hash; the data must already meet the invariants.
  static Cube make(std::string title, uint64_t size, bool is_3d, std::array<float, 3> domain_min,
                   std::array<float, 3> domain_max, std::vector<std::array<float, 3>> entries);

  // Reads the text of a .cube file; the title is the TITLE value, possibly empty.
  static CubeParse parse(std::string_view text);
};

// Content hash: 64-bit FNV-1a over size, kind, domain and entries; never 0.
uint64_t cube_hash(uint64_t size, bool is_3d, const std::array<float, 3>& dmin, const std::array<float, 3>& dmax,
                   const std::vector<std::array<float, 3>>& entries);

std::array<float, 3> cube_lookup(const Cube& c, const std::array<float, 3>& in);
// Tetrahedral interpolation in a table of n^3 colours stored red fastest, in the cell at idx with fractions f.
std::array<float, 3> tetrahedral(const std::array<float, 3>* entries, uint64_t n, const uint64_t idx[3], const float f[3]);

// Registers the cube unless one with the same content is there; returns its id. A different table whose
// hash collides with a registered one gets the next free id instead, so an id always names one content.
uint64_t cube_registry_insert(std::shared_ptr<const Cube> cube);
uint64_t cube_registry_insert(Cube cube);
std::shared_ptr<const Cube> cube_registry_find(uint64_t id);

std::string cube_record_text(const Cube& c);
std::optional<Cube> cube_from_record(std::string_view record);

std::optional<std::array<float, 3>> parse_floats(std::string_view text);
std::optional<std::vector<uint8_t>> base64_decode_lut(std::string_view text);
std::string base64_encode(const uint8_t* data, size_t len);
