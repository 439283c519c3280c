/*
 * Builds the shot information from a decoder's metadata and writes it as key=value lines. The
 * white comes from the camera colour when there is one, else from the ratio of daylight to camera
 * multipliers, else it stays at 6504 with tint 0.
 */
#include "develop/shot_info.h"

#include <cmath>

#include "base/fmt_float.h"
#include "develop/text_words.h"

std::string shot_camera_name(std::string_view maker, std::string_view model) {
  const std::string lm = text_words::lower(model), lk = text_words::lower(maker);
  // A model that already begins with the maker, ignoring letter case, is used alone: "abc" and
  // "ABC 12" give "ABC 12", while "abc" and "X 12" give "abc X 12". An empty maker also gives the
  // model alone.
  if (lm.compare(0, lk.size(), lk) == 0 && lm.size() >= lk.size()) return std::string(model);
  std::string joined = std::string(maker) + " " + std::string(model);
  return std::string(text_words::trim(joined));
}

ShotInfo shot_white_balance(const ShotInput& in) {
  ShotInfo s;
  s.camera = shot_camera_name(in.colour.maker, in.colour.model);
  s.lens = in.lens;
  s.iso = in.iso;
  s.shutter = in.shutter;
  s.aperture = in.aperture;
  s.focal = in.focal;
  s.baseline_ev = in.baseline_ev;
  s.mono = in.mono;
  if (auto cc = CameraColor::from_metadata(in.colour)) {
    Chromaticity w = white_xy_for_neutral(*cc, cc->as_shot_neutral());
    TemperatureTint tt = temperature_tint_from_xy(w.x, w.y);
    s.shot_temperature = tt.temperature;
    s.shot_tint = tt.tint;
    return s;
  }
  s.shot_temperature = 6504.0f;
  s.shot_tint = 0.0f;
  auto pf = [](float v) { return v > 0.0f && std::isfinite(v); };
  // One multiplier that is missing, negative or not finite in either set is enough to keep the
  // default white, as the ratios below divide by them.
  for (int i = 0; i < 3; ++i)
    if (!pf(in.camera_multipliers[i]) || !pf(in.colour.daylight_multipliers[i])) return s;
  // Equal sets give 1, 1, 1, the daylight white itself; a larger camera multiplier lowers its
  // channel, because the light had less of that colour.
  const Vec3 r = {in.colour.daylight_multipliers[0] / in.camera_multipliers[0],
                  in.colour.daylight_multipliers[1] / in.camera_multipliers[1],
                  in.colour.daylight_multipliers[2] / in.camera_multipliers[2]};
  const Vec3 c = color::mul(in.colour.camera_to_srgb, r);
  for (float v : c)
    if (!pf(v)) return s;
  // Linear sRGB to XYZ; dividing by the sum then gives the x and y chromaticity.
  constexpr color::Mat3 SRGB4 = {0.4124f, 0.3576f, 0.1805f, 0.2126f, 0.7152f, 0.0722f, 0.0193f, 0.1192f, 0.9505f};
  const Vec3 xyz = color::mul(SRGB4, c);
  const float sum = xyz[0] + xyz[1] + xyz[2];
  if (!std::isfinite(sum) || sum == 0.0f) return s;
  TemperatureTint tt = temperature_tint_from_xy(xyz[0] / sum, xyz[1] / sum);
  s.shot_temperature = tt.temperature;
  s.shot_tint = tt.tint;
  return s;
}

// Each newline, carriage return or equals sign becomes one space, so a name cannot start a new
// line or key: "a=b" gives "a b".
std::string escape_meta_value(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\n' || c == '\r' || c == '=') c = ' ';
  return out;
}

// Only the two names need escaping, as the other values are numbers. The mono line is written only
// when set, so its absence means a colour photo.
std::string format_shot_info(const ShotInfo& info) {
  std::string out;
  auto num = [&](const char* key, float v) {
    out += key;
    out += '=';
    out += fmt_float::plain_f32(v);
    out += '\n';
  };
  out += "camera=" + escape_meta_value(info.camera) + "\n";
  out += "lens=" + escape_meta_value(info.lens) + "\n";
  num("iso", info.iso);
  num("shutter", info.shutter);
  num("aperture", info.aperture);
  num("focal", info.focal);
  num("shot_temperature", info.shot_temperature);
  num("shot_tint", info.shot_tint);
  num("baseline_ev", info.baseline_ev);
  if (info.mono) out += "mono=1\n";
  return out;
}
