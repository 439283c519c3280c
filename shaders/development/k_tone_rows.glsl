// parts: lib_slidewin
// The row means of the tone curve's level in stops (the luminance in black and white, else the colour's norm) and
// of its square, as the guided model reads them, made from the colour: each invocation walks one segment of
// SL_SEG places of a row. The sums are taken in the order of the sliding row pass over a level plane, so the
// means are the same to the bit; no level plane is written, and the tone curve makes the level again as it
// applies: a processor-run device pays more for a texel written and read back than for the level made twice.
layout(set = 0, binding = 0, rgba32f) readonly uniform image2D src;
layout(set = 0, binding = 1, rg32f) writeonly uniform image2D rows;
struct ToneRowsPrm {
  float width, height, radius, eps, light_floor, mono;
};
layout(set = 0, binding = 2, std430) readonly buffer Prm { ToneRowsPrm v; } prm_b;
layout(local_size_x = 64, local_size_y = 1) in;
// The radius for radii up to 8 (lib_slidewin's SL_RADIUS) comes after the black-and-white switch.
#define SL_RADIUS_ID 1
//--- code
// Black and white, set when the pipeline is made: off, the luminance is compiled out.
layout(constant_id = 0) const bool MONO_ON = true;

float light_floor;
bool mono;

// The level at place t of the row, made from the colour as the level pass makes it.
float level_of(int t, int y) {
  vec3 c = imageLoad(src, ivec2(t, y)).xyz;
  float v = mono ? dot(LUMA, c) : norm_of(c);
  return log2(max(v, light_floor));
}

vec2 pair_of(float i) { return vec2(i, i * i); }

void main() {
  // The parameters first: a processor-run device reads a buffer for all lanes at once only outside any branch.
  ToneRowsPrm prm = prm_b.v;
  light_floor = prm.light_floor;
  mono = MONO_ON && prm.mono > 0.5;
  int len = int(prm.width);
  int lines = int(prm.height);
  int r = SL_RADIUS >= 0 ? SL_RADIUS : int(prm.radius);
  int slot = int(gl_GlobalInvocationID.x);
  int p0 = int(gl_GlobalInvocationID.y) * SL_SEG;
  // Past the frame an invocation runs on and stores nothing: after an early return every step would be masked.
  bool keep = slot < lines && p0 < len;
  int y = min(slot, lines - 1);
  int end = min(p0 + SL_SEG, len);
  if (r <= 8) {
    // Slot k holds the value at p + r - 16 + k, zero off the row; the window is slots 16 - 2r to 16.
    vec2 win[17];
    for (int k = 0; k < 17; k++) {
      int t = p0 + r - 17 + k;
      float i = level_of(clamp(t, 0, len - 1), y);
      win[k] = t >= 0 && t < len ? pair_of(i) : vec2(0.0);
    }
    int lo = 16 - 2 * r;
    for (int p = p0; p < end; p++) {
      float count = float(min(p + r + 1, len) - max(p - r, 0));
      for (int k = 0; k < 16; k++) win[k] = win[k + 1];
      int t = p + r;
      float i = level_of(min(t, len - 1), y);
      win[16] = t < len ? pair_of(i) : vec2(0.0);
      vec2 s = vec2(0.0);
      for (int k = 0; k < 16; k++)
        if (lo <= k) s += win[k];
      s += win[16];
      if (keep) imageStore(rows, ivec2(p, y), vec4(s / count, 0.0, 0.0));
    }
    return;
  }
  // Exact running sums (lib_slidewin), as the sliding row pass takes them.
  ivec2 hi = ivec2(0), lo = ivec2(0);
  for (int t = max(p0 - r, 0); t < min(p0 + r + 1, len); t++) sx_add(hi, lo, pair_of(level_of(t, y)));
  for (int p = p0; p < end; p++) {
    float count = float(min(p + r + 1, len) - max(p - r, 0));
    if (keep) imageStore(rows, ivec2(p, y), vec4(sx_sum(hi, lo) / count, 0.0, 0.0));
    vec2 enter = pair_of(level_of(min(p + r + 1, len - 1), y));
    vec2 leave = pair_of(level_of(max(p - r, 0), y));
    sx_add(hi, lo, p + r + 1 < len ? enter : vec2(0.0));
    sx_take(hi, lo, p >= r ? leave : vec2(0.0));
  }
}
