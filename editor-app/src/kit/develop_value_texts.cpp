/*
 * Turns develop settings into the texts shown beside them, adding signs and units to numbers
 * formatted by three small helpers. It also derives the highlight range from a decoded image and
 * reads typed temperatures through parse_decimal_text.
 */
#include "kit/develop_value_texts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "develop/decoded_raw.h"
#include "kit/i18n.h"
#include "kit/number_text.h"
#include "settings/settings.h"

namespace rawui {

namespace {

constexpr std::string_view MINUS = "\xE2\x88\x92";  // U+2212

// |v| with the decimals; the sign is the caller's (so -0.004 keeps its minus after rounding to 0).
std::string magnitude(float v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, std::fabs(static_cast<double>(v)));
  return buf;
}

std::string with_sign(float v, int decimals, std::string_view minus) {
  // Both zeros get a plus, so 0 reads "+0"; the callers that want a bare "0" test for it first.
  // The sign comes from the unrounded value: -0.4 without decimals reads "-0".
  return std::string(std::signbit(v) && v != 0.0f ? minus : std::string_view("+")) + magnitude(v, decimals);
}

std::string fixed(float v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, static_cast<double>(v));
  return buf;
}

}  // namespace

std::string kelvin_text(float v) { return fixed(v, 0) + " K"; }
std::string signed_text(float v) { return with_sign(v, 0, "-"); }
std::string minus_signed_text(float v) { return with_sign(v, 0, MINUS); }
std::string ev_text(float v) { return with_sign(v, 2, MINUS) + " EV"; }
// Below half of the last shown decimal the value would round to 0.00, so -0.004 reads "0 EV"
// rather than a signed zero.
std::string stops_text(float v) { return std::fabs(v) < 0.005f ? std::string("0 EV") : ev_text(v); }
// The sign is turned round: a stored -1.5 reads "+1.50 EV".
std::string recovery_text(float v) { return stops_text(-v); }
std::string percent_text(float v) { return fixed(v * 100.0f, 0) + " %"; }
std::string pixels_text(float v) { return fixed(v, 1) + " px"; }

std::string radius_or_auto_text(float v, std::string_view automatic) {
  // Written as a negation so that NaN gives the automatic text too, along with zero and negative
  // values.
  if (!(v > 0.0f)) return std::string(automatic);
  return fixed(v, 2) + " px";
}

// Only an exact zero loses its sign: 0.001 still reads "+0".
std::string percent_signed_text(float v) { return v == 0.0f ? std::string("0") : signed_text(v * 100.0f); }
std::string signed_or_zero_text(float v) { return v == 0.0f ? std::string("0") : signed_text(v); }

std::string paper_grade_text(float v) {
  // From here down one decimal would read 1.0 or more, and "00" stands for all of it; -0.9 still
  // reads as a minus and "0.9".
  if (v <= -0.95f) return "00";
  return (std::signbit(v) && v != 0.0f ? std::string(MINUS) : std::string()) + magnitude(v, 1);
}

std::string scale_percent_text(float v, uint8_t language) {
  // The scale is shown as its distance from 1: 1.025 gives "+2.50 %", or "+2,50 %" outside
  // English.
  std::string s = with_sign((v - 1.0f) * 100.0f, 2, "-") + " %";
  if (language != static_cast<uint8_t>(Lang::En)) std::replace(s.begin(), s.end(), '.', ',');
  return s;
}

float highlight_range(const DecodedRaw* decoded) {
  if (!decoded || !decoded->camera_color) return 2.5f;
  // The channel with the least headroom decides: whites of 4, 2 and 3 give 2.5 + log2(2) = 3.5.
  float m = std::min({decoded->white[0], decoded->white[1], decoded->white[2]});
  // A NaN headroom reads as no headroom.
  m = std::isnan(m) ? 1.0f : std::clamp(m, 1.0f, 1000000.0f);
  return 2.5f + std::max(0.0f, std::log2(m));
}

std::string capture_auto_text(uint8_t language, const std::optional<Blur>& blur) {
  std::string s(i18n::tr(language, "raw.capture.auto"));
  // Shows the mean of centre and edge: 0.8 and 1.2 add "1.0 px". Without a measured blur the word
  // stands alone.
  if (blur && blur->measured) s += " \xC2\xB7 " + fixed((blur->center + blur->edge) / 2.0f, 1) + " px";
  return s;
}

std::optional<float> temperature_text_parser(std::string_view text) { return widgets::parse_decimal_text(text); }

}  // namespace rawui
