#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Prelude of every kernel.

float sstep(float a, float b, float x) {
  float t = clamp((x - a) / (b - a), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

float ld1(texture2D t, int x, int y) { return texelFetch(t, ivec2(x, y), 0).x; }
vec3 ld3(texture2D t, int x, int y) { return texelFetch(t, ivec2(x, y), 0).xyz; }

float max3(vec3 c) { return max(c.x, max(c.y, c.z)); }
float min3(vec3 c) { return min(c.x, min(c.y, c.z)); }

// Position in a table of n entries: the lower index and the weight of the next one.
struct LerpAt {
  int i;
  float t;
};
LerpAt lerp_at(float f, int n) {
  float g = f >= 0.0 ? f : 0.0;
  g = min(g, float(n - 1));
  int i = min(int(g), n - 2);
  return LerpAt(i, g - float(i));
}

// The real cube root. A software device makes pow an exp2 of a log2, two long polynomials; a guess from the
// float's bits and two Halley steps cost less and land within a few ulps. Values beyond 1e30 or below 1e-30 are
// scaled by 2^-96 or 2^96 so that no step overflows or falls into the denormals; the root takes 2^32 back.
float cbrt(float x) {
  float a = abs(x);
  bool big = a > 1.0e30;
  bool small = a < 1.0e-30;
  float s = big ? a * 1.2621774e-29 : small ? a * 7.9228163e28 : a;
  float y = intBitsToFloat(int(float(floatBitsToInt(s)) * (1.0 / 3.0)) + 0x2a5137a0);
  for (int i = 0; i < 2; i++) {
    float y3 = y * y * y;
    y = y * ((y3 + 2.0 * s) / (2.0 * y3 + s));
  }
  y = s == 0.0 || isinf(s) ? s : y;
  return sign(x) * (big ? y * 4294967296.0 : small ? y * 2.3283064e-10 : y);
}

float powp(float v, float e) { return v <= 0.0 ? 0.0 : exp2(e * log2(v)); }

// Smooth ramp with a straight middle; the steepest slope is 1.43.
float ramp(float t0) {
  float t = clamp(t0, 0.0, 1.0);
  const float e = 0.3;
  const float k = 1.0 / (1.0 - e);
  if (t < e) return k * t * t / (2.0 * e);
  if (t <= 1.0 - e) return k * (t - e / 2.0);
  float u = 1.0 - t;
  return 1.0 - k * u * u / (2.0 * e);
}

vec3 mat9(float m[9], vec3 c) {
  return vec3(m[0] * c.x + m[1] * c.y + m[2] * c.z, m[3] * c.x + m[4] * c.y + m[5] * c.z,
              m[6] * c.x + m[7] * c.y + m[8] * c.z);
}

float srgb_encode(float v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * powp(v, 1.0 / 2.4) - 0.055; }
float srgb_decode(float v) { return v <= 0.04045 ? v / 12.92 : powp((v + 0.055) / 1.055, 2.4); }

const float PERCEPTUAL = 2.2;
float to_perceptual(float v) { return powp(max(v, 0.0), 1.0 / PERCEPTUAL); }
float from_perceptual(float v) { return powp(max(v, 0.0), PERCEPTUAL); }

float norm_of(vec3 c0) {
  vec3 c = max(c0, vec3(0.0));
  float s2 = c.x * c.x + c.y * c.y + c.z * c.z;
  if (s2 <= 0.0) return 0.0;
  return (c.x * c.x * c.x + c.y * c.y * c.y + c.z * c.z * c.z) / s2;
}
