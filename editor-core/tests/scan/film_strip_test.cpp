// A scanned strip of colour negative with its rebates and sprocket holes, 16-bit: told as a colour negative, its
// film base measured on the film rather than on the light through the holes, and its grays printed neutral.
#include <gtest/gtest.h>

#include <algorithm>

#include "film_strip.h"
#include "scan/measure.h"
#include "scan/sample.h"

namespace {

using film_strip::Rgb;
using film_strip::Strip;

// With the default cast of 1, the base densities let through 10^-0.2 = 0.63, 10^-0.6 = 0.25 and
// 10^-0.85 = 0.14 of the light, so a hole is brighter than the clear film in each channel.
Strip strip(bool holes, bool soft) {
  Strip s;
  s.film.stock = ScanFilm::GenericColor;
  s.film.base = {0.2f, 0.6f, 0.85f};  // the orange mask
  s.holes = holes;
  s.soft = soft;
  return s;
}

// Hole light below 1 keeps the stored values under the 16-bit maximum, so a hole can't be told by
// clipping. Its red density is only about 0.03, against 0.2 for the film base.
Strip unclipped() {
  Strip s = strip(true, true);
  s.hole = {0.93f, 0.92f, 0.88f};
  return s;
}

// The first nullopt gives no known base, so the base has to come from the samples.
Scan measured(const Strip& s) {
  Scan start;
  start.film = ScanFilm::GenericColor;
  return scan::auto_measure(start, scan::sample_frame(film_strip::frame(s)), std::nullopt, std::nullopt);
}

}  // namespace

TEST(ScanNegativeStrip, SprocketHolesAreNoFilm) {
  // The strip without holes prints the colour patches the others must print.
  const Strip plain = strip(false, false);
  const auto reference = measured(plain).prepare();
  // Patch values depend on the film and the exposure, not on the holes, so these serve each case
  // below.
  const std::vector<Rgb> colours = film_strip::patch_values(plain, 1);

  const struct {
    const char* what;
    Strip strip;
  } cases[] = {
      {"rebates of film base", plain},
      {"holes the scanner's light clipped in", strip(true, false)},
      {"the same holes with blurred edges", strip(true, true)},
      {"holes the scanner's light did not clip in", unclipped()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<ScanSample> samples = scan::sample_frame(film_strip::frame(c.strip));
    EXPECT_EQ(scan::detect_medium(samples), 0);
    Scan start;
    start.film = ScanFilm::GenericColor;
    const Scan m = scan::auto_measure(start, samples, std::nullopt, std::nullopt);
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(m.base[ch], c.strip.film.base[ch], 0.01f) << "channel " << ch;
    const auto p = m.prepare();
    float last = 0.0f;
    // Log exposure climbs from about -2.35 to -0.85 in steps of 0.30103, so the positive must
    // brighten from patch to patch.
    for (const Rgb& v : film_strip::patch_values(c.strip, 0)) {
      const Rgb o = p->apply(v);
      EXPECT_LT(std::max({o[0], o[1], o[2]}) - std::min({o[0], o[1], o[2]}), 0.01f) << "a gray is not neutral";
      EXPECT_GT(o[1], last) << "the grays do not rise";
      last = o[1];
    }
    // Both conversions get the same stored values, so a difference can come only from what was
    // measured on the two frames.
    for (const Rgb& v : colours) {
      const Rgb o = p->apply(v), want = reference->apply(v);
      for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(o[ch], want[ch], 0.01f) << "channel " << ch;
    }
  }
}

TEST(ScanNegativeStrip, ABlackAndWhiteStripsBaseIsItsRebateToo) {
  for (const bool clipped : {true, false}) {
    SCOPED_TRACE(clipped ? "clipped holes" : "holes not clipped");
    Strip s;
    // Cast and encoding keep their defaults. The coloured patches' tilts sum to zero and this
    // stock averages the channels, so those patches match the gray surround.
    s.film = {ScanFilm::TMax400, {0.29f, 0.29f, 0.29f}};
    if (!clipped) s.hole = {0.92f, 0.92f, 0.92f};
    const std::vector<ScanSample> samples = scan::sample_frame(film_strip::frame(s));
    EXPECT_EQ(scan::detect_medium(samples), 1);
    Scan start;
    start.film = ScanFilm::GenericBw;
    const Scan m = scan::auto_measure(start, samples, std::nullopt, std::nullopt);
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(m.base[ch], 0.29f, 0.01f) << "channel " << ch;
  }
}
