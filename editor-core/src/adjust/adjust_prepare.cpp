/*
 * Turns an adjustment layer's settings into tables and scalars once, so that the work per pixel is
 * mostly lookups and short arithmetic. prepare_adjustment fills a Prepared, leaving a null pointer
 * for each part that has no effect, and Prepared::apply then runs the scan and sliders through
 * toned() and the grade through its grid. Neither of these reads the film or the tone tables.
 * Baked grade grids are shared by the whole process through a small cache behind a mutex.
 * adapt_to_document edits the settings, so it has to run before the preparation to have any
 * effect.
 */
#include <algorithm>
#include <atomic>
#include <functional>
#include <cmath>
#include <mutex>

#include "base/numeric.h"

#include "adjust/adjust_color.h"
#include "adjust/adjustments.h"
#include "adjust/cube.h"
#include "adjust/scan.h"

namespace {


// Branches rather than fmin/fmax, which are library calls here; NaN gives the lower bound as fmax/fmin would.
inline float min_to(float v, float cap) { return v < cap ? v : cap; }
// An S-shaped ramp, flat at both ends so that a slider's effect fades in without a visible edge:
// 0.25 gives 0.0625 * 2.5 = 0.156, and 0.5 gives 0.5.
inline float smooth(float t) {
  float u = clamp01(t);
  return u * u * (3.0f - 2.0f * u);
}

bool level_neutral(const Level& l) {
  return std::fabs(l.black) < 1e-5f && std::fabs(l.white - 1.0f) < 1e-5f && std::fabs(l.gamma - 1.0f) < 1e-5f &&
         std::fabs(l.out_black) < 1e-5f && std::fabs(l.out_white - 1.0f) < 1e-5f;
}

// A NaN coordinate counts as a change, because the comparisons are negated. A single point cannot
// lie at both ends, so n = 1 is never an identity here.
bool curve_identity(const Curve& c) {
  if (c.n < 1 || c.n > 16) return true;  // evaluated as the identity
  if (!(c.pts[0].x < 1e-4f) || !(c.pts[c.n - 1].x > 0.9999f)) return false;
  for (int i = 0; i < c.n; ++i)
    if (!(std::fabs(c.pts[i].x - c.pts[i].y) < 1e-4f)) return false;
  return true;
}

// Samples f at 0, 1/1024, ... 1 with both ends included, folding a level and its curve into one
// lookup.
std::shared_ptr<const Table> chain_table(const std::function<float(float)>& f) {
  auto t = std::make_shared<Table>(1025);
  for (int i = 0; i <= 1024; ++i) (*t)[i] = f(static_cast<float>(i) / 1024.0f);
  return t;
}

// Returns null when no channel has a table. With all levels neutral the curves alone decide,
// whatever the mode; otherwise the mode picks the channels.
std::shared_ptr<const PreparedCurves> tone_tables(const Adjustments& a, Mode mode) {
  auto pc = std::make_shared<PreparedCurves>();
  bool any = false;
  const auto& L = a.levels.levels;
  const auto& C = a.curves.curves;
  if (std::all_of(L.begin(), L.end(), level_neutral)) {
    for (int i = 0; i < 5; ++i)
      if (!curve_identity(C[i])) {
        pc->tables[i] = std::make_shared<const Table>(C[i].to_lut());
        any = true;
      }
    return any ? pc : nullptr;
  }
  switch (mode) {
    case Mode::Gray:
      pc->tables[0] = chain_table([&](float x) { return C[0].eval(apply_level(L[0], x)); });
      break;
    case Mode::Lab:
      for (int c = 1; c <= 3; ++c)
        if (!level_neutral(L[c]) || !curve_identity(C[c]))
          pc->tables[c] = chain_table([&](float x) { return C[c].eval(apply_level(L[c], x)); });
      break;
    case Mode::Rgb:
    case Mode::Cmyk: {
      const int last = mode == Mode::Cmyk ? 4 : 3;
      // Every channel gets a table, even one whose own level and curve are neutral, since
      // levels_tone is given the whole set of both.
      for (int c = 1; c <= last; ++c)
        pc->tables[c] = chain_table([&](float x) { return curves::levels_tone(a.curves, c, a.levels, x); });
      break;
    }
  }
  // Lab can arrive here without a table, for instance when only level 0 is changed.
  for (const auto& t : pc->tables) any |= t != nullptr;
  return any ? pc : nullptr;
}

// Entries run from least to most recently used, and lock guards them. Evicting an entry does not
// pull the grid from under a Prepared that still holds its shared pointer.
struct GradeCache {
  std::mutex lock;
  struct Entry {
    Grade grade;
    Space space;
    std::shared_ptr<const GradeGrid> grid;
  };
  std::vector<Entry> entries;
};

GradeCache& grade_cache() {
  static GradeCache c;
  return c;
}
std::atomic<size_t> bakes{0};

}  // namespace

namespace adjust {

// Capping i at n - 1 keeps table[i + 1] inside the table: v = 1 gives i = n - 1 and fraction 1,
// hence the last entry. n must be at least 1, as n - 1 is unsigned.
float lut(const float* table, uint32_t n, float v) {
  float x = clamp01(v) * static_cast<float>(n);
  uint32_t i = std::min(static_cast<uint32_t>(x), n - 1);
  return table[i] + (table[i + 1] - table[i]) * (x - static_cast<float>(i));
}

std::shared_ptr<const GradeGrid> cached_grade_grid(const Grade& g, Space space) {
  GradeCache& c = grade_cache();
  {
    std::lock_guard lk(c.lock);
    for (size_t i = 0; i < c.entries.size(); ++i)
      if (c.entries[i].grade == g && c.entries[i].space == space) {
        GradeCache::Entry e = std::move(c.entries[i]);
        c.entries.erase(c.entries.begin() + static_cast<std::ptrdiff_t>(i));
        // Copied rather than moved, because e.grid is still returned below.
        c.entries.push_back(e);
        return e.grid;
      }
  }
  // Baked outside the lock, so a slow bake does not hold up hits on other grades. Two threads that
  // miss the same grade together each bake and store it.
  auto grid = std::make_shared<const GradeGrid>(grade::bake_grade_lut(g, 49, space));
  bakes.fetch_add(1, std::memory_order_relaxed);
  std::lock_guard lk(c.lock);
  if (c.entries.size() >= 6) c.entries.erase(c.entries.begin());
  c.entries.push_back({g, space, grid});
  return grid;
}

size_t grade_bake_count() { return bakes.load(std::memory_order_relaxed); }

Prepared prepare_adjustment(const Adjustments& a, uint64_t width, uint64_t height, Space space, Mode mode) {
  Prepared p;
  // 1. Exposure and white balance.
  if (a.exposure != 0.0f || a.temperature != 0.0f || a.tint != 0.0f) {
    const float e = std::exp2(a.exposure), t = std::exp2(a.temperature / 200.0f), n = std::exp2(-a.tint / 250.0f);
    // Red, green and blue factors in linear light. Exposure 1 with temperature 100 gives e = 2 and
    // t = 1.414, so red 2.83, green 2 and blue 1.41.
    const float gains[3] = {e * t, e * n, e / t};
    auto tabs = std::make_shared<std::array<Table, 3>>();
    for (int c = 0; c < 3; ++c) {
      Table& tb = (*tabs)[c];
      tb.resize(4097);
      for (int i = 0; i < 4096; ++i)
        tb[i] = adjust_color::encode(space, clamp01(adjust_color::decode(space, static_cast<float>(i) / 4096.0f) * gains[c]));
      // The entry for input 1, whose linear value is 1. lut() needs it as the upper neighbour of
      // entry 4095.
      tb[4096] = adjust_color::encode(space, clamp01(gains[c]));
    }
    p.exposure_tables = std::move(tabs);
  }
  // 2. Contrast slope.
  const float c = std::fmin(std::fmax(a.contrast / 100.0f, -1.0f), 1.0f);
  // Maps -100 to slope 0 (flat grey), 0 to 1 and 50 to about 2.41. The tangent runs off to
  // infinity at 100, so that end is fixed at 20.
  p.contrast_slope = c >= 1.0f ? 20.0f : std::fmin(std::fmax(std::tan((c + 1.0f) * 3.14159265f / 4.0f), 0.0f), 20.0f);
  // 3. Film.
  if (a.film.stock && a.film.strength > 0)
    p.film = std::make_shared<const PreparedFilm>(prepare_film(a.film, width, height));
  // 4. Scan.
  if (a.scan) p.scan = a.scan->prepare();
  // 5. Tone tables.
  p.tone_tables = tone_tables(a, mode);
  // 6. Grade.
  if (!grade_is_default(a.grade) && a.grade.mix > 0) {
    // With mix set to 1, layers that differ only in intensity find the same cached grid, and
    // moving that slider bakes nothing.
    Grade g = a.grade;
    g.mix = 1.0f;  // the composite applies the intensity itself
    auto pg = std::make_shared<PreparedGrade>();
    pg->grid = cached_grade_grid(g, space);
    pg->n = 49;
    pg->mix = std::fmin(a.grade.mix, 1.0f);
    p.grade = std::move(pg);
  }
  // 7. Scalars.
  p.highlights = a.highlights / 100.0f;
  p.shadows = a.shadows / 100.0f;
  p.whites = std::fmin(std::fmax(a.whites, -100.0f), 100.0f) / 100.0f;
  p.blacks = std::fmin(std::fmax(a.blacks, -100.0f), 100.0f) / 100.0f;
  p.vibrance = a.vibrance / 100.0f;
  p.saturation = a.saturation / 100.0f;
  p.qualifier = a.grade.qualifier;
  p.space = space;
  p.show_matte = false;
  p.is_default = a.is_default();
  return p;
}

}  // namespace adjust

Vec3 PreparedGrade::apply(const Vec3& c) const {
  const GradeGrid& g = *grid;
  const uint32_t N = g.n;
  float f[3];
  uint32_t i[3];
  for (int k = 0; k < 3; ++k) {
    float t = clamp01(c[k]) * static_cast<float>(N - 1);
    // The cap at N - 2 leaves an upper neighbour for the interpolation. With N = 49, 0.5 falls on
    // cell 24 with fraction 0, and 1 on cell 47 with fraction 1.
    i[k] = std::min(static_cast<uint32_t>(t), N - 2);
    f[k] = t - static_cast<float>(i[k]);
  }
  const uint64_t cell[3] = {i[0], i[1], i[2]};
  Vec3 r = tetrahedral(g.entries.data(), N, cell, f);
  if (mix < 1.0f)
    for (int k = 0; k < 3; ++k) r[k] = clamp01(c[k] + (r[k] - c[k]) * mix);
  return r;
}

// The order of the steps matters, since each works on the result of the one before. Values may
// leave 0..1 between steps and are clamped at the end.
Vec3 Prepared::toned(const Vec3& in) const {
  Vec3 c = in;
  // 1. Film scan, in sRGB.
  if (scan) {
    if (space == Space::Srgb) {
      c = scan->apply(c);
    } else {
      // The scan works on encoded sRGB, so other spaces go there through XYZ and back. Colours
      // outside sRGB are clipped on the way.
      Vec3 s = adjust_color::mul(adjust_color::from_xyz(Space::Srgb), adjust_color::decode_to_xyz(c, space));
      for (float& v : s) v = clamp01(adjust_color::srgb_encode(v));
      s = scan->apply(s);
      Vec3 d = adjust_color::mul(adjust_color::from_xyz(space), adjust_color::decode_to_xyz(s, Space::Srgb));
      for (int k = 0; k < 3; ++k) c[k] = clamp01(adjust_color::encode(space, d[k]));
    }
  }
  // 2. Exposure and white balance.
  if (exposure_tables)
    for (int k = 0; k < 3; ++k) c[k] = adjust::lut((*exposure_tables)[k].data(), 4096, c[k]);
  // 3. Contrast.
  if (contrast_slope != 1.0f)
    for (float& v : c) v = contrast_slope * (v - 0.5f) + 0.5f;
  // 4. Highlights and shadows.
  if (highlights != 0.0f || shadows != 0.0f) {
    float Y = clamp01(0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2]);
    float Yp = clamp01(Y + (highlights * smooth((Y - 0.45f) / 0.55f) + shadows * (1.0f - smooth(Y / 0.55f))) * 0.35f);
    // The gain is capped at 8 so that dark pixels do not blow up, and black avoids the division.
    // The offset in the next line makes up the rest: Y = 0.01 and Yp = 0.2 give k = 8 and offset
    // 0.12, so the luma still reaches 0.2.
    float k = Y > 0 ? min_to(Yp / Y, 8.0f) : 8.0f;
    for (float& v : c) v = k * v + (Yp - k * Y);
  }
  // 5. Whites.
  if (whites != 0.0f) {
    // Values up to 0.15 stay put; at 1, full whites give 1.45 and the lowest setting 0.7.
    float w = whites > 0 ? whites * 0.45f : whites * 0.3f;
    for (float& v : c) v = v * (1.0f + w * smooth((v - 0.15f) / 0.85f));
  }
  // 6. Blacks.
  if (blacks != 0.0f) {
    // An offset rather than a gain, so that pure black moves too: by up to 0.12 at 0, fading to
    // nothing at 0.7.
    float b = blacks * 0.12f;
    for (float& v : c) v = v + b * (1.0f - smooth(v / 0.7f));
  }
  // 7. Vibrance.
  if (vibrance != 0.0f) {
    float Y = 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2];
    float s = clamp01(std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}));
    // Muted colours change more than vivid ones: at vibrance 0.5, a channel spread of 0.2 gives
    // factor 1.4, while a spread of 1 gives 1.
    float f = 1.0f + vibrance * (1.0f - s);
    for (float& v : c) v = Y + (v - Y) * f;
  }
  // 8. Saturation.
  if (saturation != 0.0f) {
    float Y = 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2];
    for (float& v : c) v = Y + (v - Y) * (1.0f + saturation);
  }
  // 9. Clamp.
  for (float& v : c) v = clamp01(v);
  return c;
}

// Default settings return the input untouched, without even the final clamp.
Vec3 Prepared::apply(const Vec3& in) const {
  if (is_default) return in;
  Vec3 c = toned(in);
  if (grade) c = grade->apply(c);
  return c;
}

namespace adjust {

// Works on its own copy, so the layer keeps its settings. Parts put back to their defaults are
// then skipped by the preparation.
Adjustments adapt_to_document(Adjustments a, Mode mode, bool document_shows_scan) {
  if (mode == Mode::Cmyk) {
    a.film = Film{};
    a.scan.reset();
  }
  if (document_shows_scan) a.film = Film{};
  if (mode == Mode::Gray || mode == Mode::Cmyk) a.grade = Grade{};
  if (mode == Mode::Gray) {
    a.temperature = 0;
    a.tint = 0;
  }
  return a;
}

}  // namespace adjust
