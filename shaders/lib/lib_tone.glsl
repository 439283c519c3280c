// The tone curve on each colour's level with the local detail kept; the three channels scale alike. A kernel
// declares the tables `tone_tab` (an image whose texel i holds the curve's entries i and i + 1 and its slope's, the
// two an interpolation between them reads, in one load) and its parameters `prm`: mono, table_from, table_to,
// n (the tables' length), detail_slope, pivot, light_floor. An image's texel at a place that differs from lane to
// lane is loaded far more cheaply on a processor-run device than a buffer's floats.

// Which steps can act, set when the pipeline is made (all by default): a software device runs both sides of a
// branch, so steps that are off are compiled out rather than skipped.
layout(constant_id = 0) const bool MONO_ON = true;   // prm.mono
layout(constant_id = 1) const bool LOCAL_ON = true;  // the masks' plane is read

// The curve (x) and its slope (y) at x stops.
vec2 at_stops(float x) {
  int n = prm.n;
  float f = clamp((x - prm.table_from) / (prm.table_to - prm.table_from), 0.0, 1.0) * float(n - 1);
  int i = min(int(floor(f)), n - 2);
  vec4 e = imageLoad(tone_tab, ivec2(max(i, 0), 0));
  float t = f - float(i);
  return vec2(e.x + (e.y - e.x) * t, e.z + (e.w - e.z) * t);
}

float tone(float v) { return v <= 0.0 ? 0.0 : at_stops(log2(v)).x; }

float local_level(float v, float b, float k) {
  if (v <= 0.0) return 0.0;
  float p = prm.pivot;
  float bk = p + (b - p) * k;
  vec2 at = at_stops(bk);
  if (at.y * k >= prm.detail_slope) return tone(exp2(p + (log2(v) - p) * k));
  float o = log2(max(at.x, 1e-9)) + (log2(v) - b) * prm.detail_slope;
  return min(exp2(o), 1.0);
}

// The toned colour of rgb with the guided model m of its level and the masks' spread of the local contrast. The
// level the model was made of is made again from the colour as the level pass makes it: a processor-run device
// pays more for a plane of it written and read back than for the arithmetic.
vec3 toned(vec3 rgb, vec2 m, float spread) {
  bool mono = MONO_ON && prm.mono > 0.5;
  float level = log2(max(mono ? dot(LUMA, rgb) : norm_of(rgb), prm.light_floor));
  float b = m.x * level + m.y;
  if (mono) return vec3(local_level(dot(LUMA, rgb), b, spread));
  vec3 c = max(rgb, vec3(0.0));
  float nn = norm_of(c);
  return nn <= 0.0 ? vec3(0.0) : c * local_level(nn, b, spread) / nn;
}
