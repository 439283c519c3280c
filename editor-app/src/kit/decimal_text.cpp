/*
 * Writes decimals with the mark of the interface language, either from a number or by editing a
 * finished text.
 */
#include "kit/decimal_text.h"

#include <cstdio>

std::string format_decimal(bool use_point, double value, unsigned decimals) {
  const int d = static_cast<int>(decimals);
  // This call only measures; the extra byte holds snprintf's closing zero and is removed
  // afterwards.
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

std::string decimals_in_language(std::string text, uint8_t language) {
  if (language != 0) return text;
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // The bounds guarantee a neighbour on both sides, so texts under three characters pass
  // unchanged.
  for (size_t i = 1; i + 1 < text.size(); ++i)
    if (text[i] == '.' && digit(text[i - 1]) && digit(text[i + 1])) text[i] = ',';
  return text;
}
