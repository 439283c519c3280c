/*
 * Builds the fixed list of ready-made grades once and hands out a reference to it. Each block
 * starts from a default Grade, changes only the settings its mood needs through small
 * polar-coordinate helpers, and appends a copy under its key. The order of the blocks is the order
 * callers see.
 */
#include <cmath>

#include "adjust/grade.h"

namespace {

// Converts a strength and an angle in degrees to the x and y of a wheel or zone; an amount of 0
// gives the neutral centre.
std::pair<float, float> tint(float amount, float angle_deg) {
  float a = angle_deg * 0.017453292f;
  return {amount * std::cos(a), amount * std::sin(a)};
}

void set_zone(Zone& z, float amount, float angle, float exposure = 0, float saturation = 0) {
  auto [x, y] = tint(amount, angle);
  z.x = x;
  z.y = y;
  z.exposure = exposure;
  z.saturation = saturation;
}

void set_wheel(Wheel& w, float amount, float angle, float master) {
  auto [x, y] = tint(amount, angle);
  w.x = x;
  w.y = y;
  w.master = master;
}

// Takes at most 12 points, the size of pts, in ascending x as GradeCurve::eval needs. Entries
// after the last point keep their defaults and are ignored because n is set.
void set_curve(GradeCurve& c, std::initializer_list<GradePoint> pts) {
  c.n = pts.size();
  size_t i = 0;
  for (const GradePoint& p : pts) c.pts[i++] = p;
}

std::vector<grade::Mood> build() {
  std::vector<grade::Mood> m;
  {
    Grade g;
    set_zone(g.shadows, 0.45f, 190, 0, 0.05f);
    set_zone(g.highlights, 0.35f, 30);
    g.contrast = 0.25f;
    g.saturation = 0.1f;
    g.harmony = Harmony::Complementary;
    g.harmony_hue = 55;
    // Key 55 with the complementary scheme gives the palette 55 and 235; the low strength moves
    // hues only part of the way there.
    g.harmony_strength = 0.35f;
    m.push_back({"mood.epic", g});
  }
  {
    Grade g;
    set_wheel(g.lift, 0.35f, 35, 0.28f);
    set_wheel(g.gain, 0.25f, 50, -0.05f);
    g.contrast = -0.15f;
    g.saturation = -0.2f;
    g.density = 0.25f;
    // Curve 1 scales chroma by hue. The point at 0.75 is hue 270, where -0.4 leaves 60 percent of
    // the chroma when skin protection does not apply.
    set_curve(g.curves[1], {{0.62f, -0.35f}, {0.75f, -0.4f}, {0.9f, -0.1f}});
    m.push_back({"mood.nostalgia", g});
  }
  {
    Grade g;
    g.lift.master = 0.08f;
    set_zone(g.shadows, 0.4f, 215, 0, -0.1f);
    set_zone(g.midtones, 0.2f, 200, 0, -0.2f);
    set_zone(g.highlights, 0.12f, 190, -0.1f, 0);
    g.contrast = -0.05f;
    g.saturation = -0.3f;
    m.push_back({"mood.melancholy", g});
  }
  {
    Grade g;
    set_zone(g.shadows, 0.35f, 160, -0.1f, 0);
    set_zone(g.midtones, 0.35f, 95, 0, -0.1f);
    set_zone(g.highlights, 0.25f, 70, 0, -0.1f);
    g.contrast = 0.35f;
    g.saturation = -0.25f;
    g.density = 0.3f;
    m.push_back({"mood.tension", g});
  }
  {
    Grade g;
    set_wheel(g.lift, 0.2f, 200, 0.06f);
    set_zone(g.highlights, 0.1f, 200, 0.1f, 0);
    g.contrast = -0.2f;
    g.saturation = -0.05f;
    g.harmony = Harmony::Analogous;
    g.harmony_hue = 215;
    g.harmony_strength = 0.45f;
    m.push_back({"mood.serenity", g});
  }
  {
    Grade g;
    set_zone(g.shadows, 0.35f, 320, -0.1f, 0.1f);
    set_zone(g.highlights, 0.25f, 20);
    g.contrast = 0.2f;
    g.saturation = 0.15f;
    g.density = 0.45f;
    g.harmony = Harmony::Analogous;
    g.harmony_hue = 15;
    g.harmony_strength = 0.4f;
    m.push_back({"mood.passion", g});
  }
  {
    Grade g;
    set_wheel(g.lift, 0.3f, 270, 0.22f);
    set_zone(g.highlights, 0.3f, 330, 0.1f, -0.1f);
    g.contrast = -0.3f;
    // Half a stop down moves the contrast pivot from 0.18 to about 0.127.
    g.pivot = -0.5f;
    g.saturation = -0.25f;
    m.push_back({"mood.dream", g});
  }
  {
    Grade g;
    set_zone(g.shadows, 0.15f, 200, -0.15f, 0);
    g.contrast = 0.45f;
    g.saturation = -0.6f;
    g.density = 0.6f;
    m.push_back({"mood.noir", g});
  }
  {
    Grade g;
    set_zone(g.shadows, 0.35f, 240, -0.1f, 0.15f);
    g.contrast = 0.25f;
    g.saturation = 0.25f;
    g.harmony = Harmony::Complementary;
    g.harmony_hue = 330;
    g.harmony_strength = 0.55f;
    // Stronger than the default 0.6, to hold skin hues back from the harmony pull.
    g.skin = 0.8f;
    m.push_back({"mood.neon", g});
  }
  {
    Grade g;
    set_zone(g.midtones, 0.2f, 40, 0, 0.1f);
    g.density = 0.25f;
    // Curve 0 shifts hue by up to 60 degrees: -0.55 at 0.4 turns hue 144 by -33 degrees. The end
    // points at 0 leave the remaining hues unshifted.
    set_curve(g.curves[0], {{0.25f, 0}, {0.4f, -0.55f}, {0.55f, -0.2f}, {0.7f, 0}});
    g.harmony = Harmony::Analogous;
    g.harmony_hue = 60;
    g.harmony_strength = 0.35f;
    m.push_back({"mood.autumn", g});
  }
  {
    Grade g;
    g.gamma.master = -0.05f;
    g.contrast = 0.15f;
    g.saturation = 0.3f;
    g.density = 0.6f;
    m.push_back({"mood.technicolor", g});
  }
  {
    Grade g;
    set_zone(g.midtones, 0.35f, 55, 0, -0.1f);
    set_zone(g.highlights, 0.3f, 45, 0.05f, -0.15f);
    g.contrast = 0.2f;
    g.density = 0.2f;
    // The zero end points confine the chroma cut to hues between 198 and 306.
    set_curve(g.curves[1], {{0.55f, 0}, {0.72f, -0.6f}, {0.85f, 0}});
    m.push_back({"mood.western", g});
  }
  return m;
}

}  // namespace

namespace grade {
const std::vector<Mood>& mood_presets() {
  // Initialisation of a local static is thread-safe and happens once, so the reference stays valid
  // and the list is never rebuilt.
  static const std::vector<Mood> moods = build();
  return moods;
}
}  // namespace grade
