#pragma once
// Settings of an adjustment layer, their two text forms (the editing-settings text that presets and documents
// store, and the cache-key text, exact to the byte), and their preparation into the tables that the composites
// apply per pixel. The fields of each record are listed once, in adjust_fields.h; the pickers' view of the
// settings is in pick.h.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adjust/curves.h"
#include "adjust/film.h"
#include "adjust/grade.h"
#include "adjust/scan.h"
#include "color/color.h"
#include "color/mode.h"

struct Film {
  std::optional<FilmStock> stock;
  float strength = 1;
  float grain = 1;
  FilmFormat format = FilmFormat::Small;
  float exposure = 0;
  float halation = 1;
  FilmFilter filter = FilmFilter::None;
  bool daylight = false;
  bool operator==(const Film&) const;
};

struct Adjustments {
  float exposure = 0;
  float contrast = 0;
  float highlights = 0;
  float shadows = 0;
  float whites = 0;
  float blacks = 0;
  float temperature = 0;
  float tint = 0;
  float vibrance = 0;
  float saturation = 0;
  Film film;
  std::optional<Scan> scan;
  Curves curves;
  Levels levels;
  Grade grade;

  // Field by field, floats compared as numbers.
  bool operator==(const Adjustments&) const;
  // Equal to the default record (a record holding a scan never is).
  bool is_default() const;
  // Differs from the defaults in anything but the film-scan settings: a layer whose only change is its scan
  // conversion has nothing to reset.
  bool differs_from_default() const;
  // Hash of every field; equal records hash alike.
  uint64_t content_hash() const;
  // Every field spelled out ("Adjustments { exposure: 0.0, ... }"): the cache key of the settings.
  std::string key_text() const;

  // The editing-settings text: key=value lines, only the lines that differ from the defaults beyond the 18
  // fixed ones, a used LUT carried along. Never fails.
  std::string to_text() const;
  // Reads such a text (or a preset body); never fails: unusable lines are skipped, values clamped, missing keys
  // keep their defaults. Registers every valid LUT line in the process-wide registry.
  static Adjustments parse(std::string_view text);
};

using Table = std::vector<float>;

struct PreparedCurves {
  std::array<std::shared_ptr<const Table>, 5> tables;  // 1025 samples each; null leaves the channel alone
};

struct PreparedFilm {
  std::array<std::vector<float>, 3> densities;  // 2048 over log exposure -7..2
  std::array<std::vector<float>, 3> outputs;    // 2048, sRGB-encoded
  std::shared_ptr<const Unrender> unrender;
  float strength = 1;
  float scene_scale = 1;
  std::array<float, 9> to_prophoto{}, from_prophoto{};
  float area_sigma = 0, area_epsilon = 0.1f;
  std::array<std::array<float, 3>, 3> exposure_rows{};
  std::array<std::array<float, 3>, 3> interlayer{};
  float gray_log_exposure = 0;
  std::array<float, 3> layer_offsets{}, dmin{}, gammas{}, gray{}, grain_sigma{};
  float grain_shared = 0, grain_cell = 0;
  std::array<float, 3> spread{}, adjacency_amount{}, adjacency_spread{}, halation{};
  std::array<float, 2> halation_radii{};
  uint8_t kind = 0;
};

struct PreparedGrade {
  std::shared_ptr<const GradeGrid> grid;
  uint32_t n = 49;
  float mix = 1;
  std::array<float, 3> apply(const std::array<float, 3>& c) const;
};

struct Prepared {
  std::shared_ptr<const std::array<Table, 3>> exposure_tables;  // 4097 entries each
  std::shared_ptr<const PreparedFilm> film;
  std::shared_ptr<const PreparedScan> scan;
  std::shared_ptr<const PreparedCurves> tone_tables;
  std::shared_ptr<const PreparedGrade> grade;
  float contrast_slope = 1;
  float highlights = 0, shadows = 0;
  float whites = 0, blacks = 0;
  float vibrance = 0, saturation = 0;
  Qualifier qualifier;
  Space space = Space::Srgb;
  bool show_matte = false;
  bool is_default = true;

  // Steps 1 to 9: the colour the grade receives.
  std::array<float, 3> toned(const std::array<float, 3>& c) const;
  // The whole per-pixel application on RGB values (scan, sliders, grade).
  std::array<float, 3> apply(const std::array<float, 3>& c) const;
};

namespace adjust {

// Linear read of a table of n + 1 entries at v in 0..1.
float lut(const float* table, uint32_t n, float v);

Prepared prepare_adjustment(const Adjustments& a, uint64_t width, uint64_t height, Space space, Mode mode);
PreparedFilm prepare_film(const Film& film, uint64_t width, uint64_t height);

// The process-wide cache of baked grade grids (at most 6).
std::shared_ptr<const GradeGrid> cached_grade_grid(const Grade& g, Space space);
size_t grade_bake_count();  // how many grids the cache has baked so far (for diagnostics and tests)

// The settings as a document's composite applies them: in CMYK no film and no scan; no film when a layer of
// the document shows a film scan; no grade in Gray and CMYK; no white balance in Gray.
Adjustments adapt_to_document(Adjustments a, Mode mode, bool document_shows_scan);

}  // namespace adjust
