/*
 * Formats floats from the shortest digits std::to_chars finds. Each form first lets special()
 * handle NaN, infinities and zero, then splits the value with shortest() and lays the digits out,
 * with or without an exponent.
 */
#include "base/fmt_float.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace fmt_float {
namespace {

// Shortest round-trip digits and decimal exponent of a finite non-zero value: value = 0.d1d2d3... x 10^(exp+1)
// written as d1.d2d3... x 10^exp.
struct Digits {
  // Holds n digits with no terminator, so they are appended by length.
  char d[48];
  int n = 0;
  int exp = 0;
  bool neg = false;
};

template <class T>
Digits shortest(T v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  *r.ptr = 0;
  Digits out;
  const char* p = buf;
  if (*p == '-') {
    out.neg = true;
    ++p;
  }
  // Dropping the point turns "1.5e+16" into digits 15 and exponent 16.
  for (; *p && *p != 'e'; ++p)
    if (*p != '.') out.d[out.n++] = *p;
  if (*p == 'e') out.exp = std::atoi(p + 1);
  while (out.n > 1 && out.d[out.n - 1] == '0') --out.n;
  return out;
}

// Positional layout without exponent; whole values get ".0" when `fraction` is set.
std::string positional(const Digits& g, bool fraction) {
  std::string s;
  if (g.neg) s += '-';
  // 0.0015 has digits 15 and exponent -3, so two zeros follow the point.
  if (g.exp < 0) {
    s += "0.";
    s.append(static_cast<size_t>(-g.exp - 1), '0');
    s.append(g.d, static_cast<size_t>(g.n));
    return s;
  }
  // 1200 has digits 12 and exponent 3: four integer places, two of them padded zeros. 12.5 has
  // digits 125 and exponent 1, so the point goes after the second digit.
  int int_digits = g.exp + 1;
  if (g.n <= int_digits) {
    s.append(g.d, static_cast<size_t>(g.n));
    s.append(static_cast<size_t>(int_digits - g.n), '0');
    if (fraction) s += ".0";
  } else {
    s.append(g.d, static_cast<size_t>(int_digits));
    s += '.';
    s.append(g.d + int_digits, static_cast<size_t>(g.n - int_digits));
  }
  return s;
}

template <class T>
bool special(T v, std::string& out, bool fraction) {
  if (std::isnan(v)) {
    out = "NaN";
    return true;
  }
  if (std::isinf(v)) {
    out = v < 0 ? "-inf" : "inf";
    return true;
  }
  // Negative zero compares equal to 0, so only signbit can tell it apart.
  if (v == 0) {
    out = std::signbit(v) ? "-0" : "0";
    if (fraction) out += ".0";
    return true;
  }
  return false;
}

template <class T>
std::string debug(T v) {
  std::string s;
  if (special(v, s, true)) return s;
  T a = std::fabs(v);
  Digits g = shortest(v);
  // The limits are compared in T, so a float 1e-4f is not below its own limit and prints as
  // "0.0001".
  if (a >= T(1e16) || a < T(1e-4)) {
    if (g.neg) s += '-';
    s += g.d[0];
    if (g.n > 1) {
      s += '.';
      s.append(g.d + 1, static_cast<size_t>(g.n - 1));
    }
    s += 'e';
    // to_string writes no plus sign or leading zero, giving "e16" and "e-5" where to_chars has
    // "e+16" and "e-05".
    s += std::to_string(g.exp);
    return s;
  }
  return positional(g, true);
}

template <class T>
std::string plain(T v, bool fraction) {
  std::string s;
  if (special(v, s, fraction)) return s;
  return positional(shortest(v), fraction);
}

}  // namespace

std::string debug_f32(float v) { return debug(v); }
std::string debug_f64(double v) { return debug(v); }
std::string plain_f32(float v) { return plain(v, false); }
std::string plain_f64(double v) { return plain(v, false); }
std::string settings_f32(float v) { return plain(v, true); }
void append_debug(std::string& out, float v) { out += debug(v); }

}  // namespace fmt_float
