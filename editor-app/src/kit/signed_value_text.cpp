// Signed value texts.
#include "kit/signed_value_text.h"

#include <cmath>
#include <cstdio>

std::string signed_value_text(double value, uint16_t decimals) {
  // Zero, negative zero included, has no sign; a value that is no number keeps the sign rule of non-zero values.
  const bool zero = value == 0.0;
  const char* format = zero ? "%.*f" : "%+.*f";
  if (zero) value = 0.0;
  const int d = static_cast<int>(decimals);
  char buf[512];
  const int n = std::snprintf(buf, sizeof buf, format, d, value);
  if (n >= 0 && static_cast<size_t>(n) < sizeof buf) return buf;
  // Very many decimals: the text is made at its full length.
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), format, d, value);
  out.pop_back();
  return out;
}
