#include "kit/decimal_text.h"

#include <cstdio>

std::string format_decimal(bool use_point, double value, unsigned decimals) {
  const int d = static_cast<int>(decimals);
  const int n = std::snprintf(nullptr, 0, "%.*f", d, value);
  if (n < 0) return {};
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), "%.*f", d, value);
  out.pop_back();
  if (!use_point)
    for (char& c : out)
      if (c == '.') c = ',';
  return out;
}
