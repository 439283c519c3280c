#pragma once
// Development settings of a raw photo or layer, and the geometry edits kept with a raw layer. The text forms,
// parsing and presets are built with the development subsystem; the document model copies, compares and keys
// these records.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "filters/defringe_settings.h"

enum class Look : uint8_t { Neutral = 0, Standard = 1, Vivid = 2, Portrait = 3, Landscape = 4, Monochrome = 5 };

enum class BwKind : uint8_t {
  Classic = 0, Rich, Hard, Sky, Landscape, Portrait, Ortho, Infrared, HighKey, LowKey, Sensor
};
// Film or sensor response of the black-and-white part: four generic responses, then measured film stocks.
enum class Emulsion : uint8_t {
  Pan = 0, Ortho, Eye, Sensor, TMax100, TriX400, TMax400, TMaxP3200, DoubleX, Acros100, Hp5, Fp4, Delta3200, Xp2
};
// Colour filter in front of the lens.
enum class BwFilter : uint8_t { None = 0, Yellow, Orange, Red, Green, Blue };
enum class Toner : uint8_t {
  None = 0, Sepia, Selenium, Gold, SepiaSelenium, Copper, Platinum, Palladium, Cyanotype
};

struct Bw {
  BwKind kind = BwKind::Classic;
  Emulsion emulsion = Emulsion::Pan;
  BwFilter filter = BwFilter::Yellow;
  float filter_strength = 100.0f;
  std::array<float, 8> mix{};
  std::vector<std::pair<float, float>> points;
  float reach = 0.0f;
  float skin = 0.0f;
  std::optional<float> grade;
  std::optional<std::pair<float, float>> split;
  std::array<float, 11> zones{};
  Toner toner = Toner::None;
  float toning = 100.0f;
  float toning_reach = 50.0f;
  float paper_tone = 0.0f;
  bool operator==(const Bw&) const = default;

  // A fresh black-and-white part of a kind: the kind's filter, emulsion and filter strength, the rest default.
  static Bw of_kind(BwKind kind);
  // The preset that choosing a type writes: of_kind with the type's mixer values (landscape, portrait, infrared).
  static Bw for_kind(BwKind kind);
  // The "bw" lines of the development text, each ending in "\n".
  std::string to_text() const;
  void append_text(std::string& out) const;
  // Reads the black-and-white lines of a whole development text; none without a "bw" line.
  static std::optional<Bw> parse(std::string_view text);
};

namespace rawmask {

struct Point {
  float x = 0.0f, y = 0.0f;
  bool operator==(const Point&) const = default;
};

struct Stroke {
  std::vector<Point> points;
  float r = 0.0f;
  float feather = 0.0f;
  float flow = 0.0f;
  float density = 0.0f;
  bool erase = false;
  bool automatic = false;  // "auto" in the text form
  bool operator==(const Stroke&) const = default;
};

struct Linear {
  Point a, b;
  bool operator==(const Linear&) const = default;
};
struct Radial {
  Point center, radii;
  float angle = 0.0f;
  float feather = 0.0f;
  bool operator==(const Radial&) const = default;
};
struct Brush {
  std::shared_ptr<const std::vector<Stroke>> strokes;
  bool operator==(const Brush& o) const {
    if (strokes == o.strokes) return true;
    if (!strokes || !o.strokes) return false;
    return *strokes == *o.strokes;
  }
};

struct Shape {
  uint8_t tag = 0;  // 0 Linear, 1 Radial, 2 Brush
  Linear linear;
  Radial radial;
  Brush brush;
  bool operator==(const Shape&) const = default;
};

enum class PartMode : uint8_t { Add = 0, Subtract = 1, Intersect = 2 };

struct Part {
  Shape shape;
  PartMode mode = PartMode::Add;
  bool invert = false;
  bool operator==(const Part&) const = default;
};

inline constexpr size_t MAX_MASKS = 64;
inline constexpr size_t MAX_PARTS = 32;
inline constexpr size_t MAX_STROKES = 4096;
inline constexpr size_t MAX_STROKE_POINTS = 20000;

// A stroke point coordinate: five decimals, trailing zeros and point removed.
std::string compact_float(float value);

// The local adjustments of one mask, by kind: temperature, tint, exposure, contrast, highlights, shadows, whites,
// blacks, texture, clarity, saturation, sharpness, noise, dehaze, filter.
struct Local {
  std::array<float, 15> values{};
  bool operator==(const Local&) const = default;
  // No adjustment of any kind: -0.0 counts as 0, a NaN as an adjustment.
  static bool is_neutral(const Local& local);
};

struct Mask {
  std::string name;
  bool on = true;
  float amount = 1.0f;
  std::vector<Part> parts;
  Local local;
  bool operator==(const Mask&) const = default;
};

// The list is shared between copies of a development and replaced as a whole.
struct Masks {
  std::shared_ptr<const std::vector<Mask>> list;
  bool operator==(const Masks& o) const {
    if (list == o.list) return true;
    size_t a = list ? list->size() : 0, b = o.list ? o.list->size() : 0;
    if (a != b) return false;
    return a == 0 || *list == *o.list;
  }
};

}  // namespace rawmask

struct Develop {
  float temperature = 0.0f;
  float tint = 0.0f;
  float exposure = 0.0f;
  float contrast = 0.0f;
  float highlights = 0.0f;
  float shadows = 0.0f;
  float whites = 0.0f;
  float blacks = 0.0f;
  float texture = 0.0f;
  float clarity = 0.0f;
  float dehaze = 0.0f;
  float noise_luma = 0.0f;
  float noise_color = 0.25f;
  float sharpen = 0.75f;
  float sharpen_radius = 1.0f;
  float capture = 0.0f;
  float capture_radius = 0.0f;
  float vignette = 0.0f;
  float distortion = 0.0f;
  bool ca_auto = false;
  float ca_red = 0.0f;
  float ca_blue = 0.0f;
  Defringe defringe;
  bool lens_profile = false;
  uint64_t lens_id = 0;
  float lens_distortion = 1.0f;
  float lens_vignetting = 1.0f;
  float lens_ca = 1.0f;
  Look look = Look::Standard;
  float vibrance = 0.0f;
  float saturation = 0.0f;
  std::array<std::array<float, 3>, 8> hsl{};
  bool scan = false;
  bool dust = false;
  uint8_t process = 1;
  rawmask::Masks masks;
  std::optional<Bw> bw;

  // Every field equal, floats compared exactly (a NaN equals nothing).
  bool operator==(const Develop&) const = default;
  static bool eq(const Develop& a, const Develop& b) { return a == b; }

  // The key=value body that sidecars, presets and raw layers store; no header line.
  std::string to_text() const;
  // Reads such a body; never fails: unusable lines are skipped, numbers clamped, missing keys keep defaults.
  static Develop parse(std::string_view text);
};

// One geometry edit of a raw layer.
struct GeomOp {
  enum class Kind : uint8_t { Rotate = 0, Flip = 1, Crop = 2, CropTo = 3, Shift = 4, Warp = 5, Scale = 6 };
  struct Rect {
    uint64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const Rect&) const = default;
  };
  struct CropRect {
    float center_x = 0.0f, center_y = 0.0f, width = 0.0f, height = 0.0f, angle = 0.0f;
    bool operator==(const CropRect&) const = default;
  };

  Kind kind = Kind::Rotate;
  bool flag = false;          // Rotate: clockwise; Flip: horizontal
  Rect crop;                  // Crop
  CropRect crop_to;           // CropTo
  int64_t dx = 0, dy = 0;     // Shift
  std::array<double, 9> warp{};  // Warp
  uint64_t width = 0, height = 0;  // Scale

  bool operator==(const GeomOp& o) const;

  // One line of words without a line break, e.g. "crop 0 0 10 20".
  std::string to_text() const;
  // Reads such a line; none when it describes no edit.
  static std::optional<GeomOp> parse(std::string_view text);

  static GeomOp rotate(bool clockwise) { GeomOp g; g.kind = Kind::Rotate; g.flag = clockwise; return g; }
  static GeomOp flip(bool horizontal) { GeomOp g; g.kind = Kind::Flip; g.flag = horizontal; return g; }
  static GeomOp crop_rect(uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1) {
    GeomOp g; g.kind = Kind::Crop; g.crop = {x0, y0, x1, y1}; return g;
  }
  static GeomOp shift(int64_t x, int64_t y) { GeomOp g; g.kind = Kind::Shift; g.dx = x; g.dy = y; return g; }
  static GeomOp scale(uint64_t w, uint64_t h) { GeomOp g; g.kind = Kind::Scale; g.width = w; g.height = h; return g; }
};

// Same length and pairwise the same variant with the same values.
bool geometry_ops_eq(const std::vector<GeomOp>& a, const std::vector<GeomOp>& b);
