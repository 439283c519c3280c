#pragma once
// fmax and fmin as compares the compiler keeps inline and can vectorise (the library's are calls here), with
// the C library's results on this platform: the other operand when one is a NaN, a NaN for two, and the second
// operand when the two compare equal (so of +0 and -0 the second). A signalling NaN, which no arithmetic makes,
// is the one input where they may differ.
inline float fmax_inline(float x, float y) {
  if (x != x) return y != y ? x + y : y;
  if (y != y) return x;
  return x > y ? x : y;
}

inline float fmin_inline(float x, float y) {
  if (x != x) return y != y ? x + y : y;
  if (y != y) return x;
  return x < y ? x : y;
}
