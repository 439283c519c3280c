layout(set = 0, binding = 0, rgba32f) readonly uniform image2D src;
layout(set = 0, binding = 1, rg32f) readonly uniform image2D model;
layout(set = 0, binding = 2, rgba32f) writeonly uniform image2D dst;
layout(set = 0, binding = 3, std430) readonly buffer Prm {
  float mono;           // the gray's curve on the luminance
  float table_from;     // the tables' span in stops and their length
  float table_to;
  float table_entries;
  float detail_slope;   // how much of the local detail is kept
  float local_on;       // the masks' plane is read
  float pivot;          // the level (stops) the local contrast turns about
  float local_scale;    // the masks' contrast amount to stops of spread
  float light_floor;    // the least light of the level
} prm_b;
layout(set = 0, binding = 4, std430) readonly buffer Tab { float tab[]; };
layout(set = 0, binding = 5, rgba32f) readonly uniform image2D local_plane;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// Which steps can act, set when the pipeline is made (all by default): a software device runs both sides of a
// branch, so steps that are off are compiled out rather than skipped.
layout(constant_id = 0) const bool MONO_ON = true;   // prm.mono
layout(constant_id = 1) const bool LOCAL_ON = true;  // prm.local_on

// The parameters copied once at the top: a processor-run device reads a buffer for all lanes at once only outside
// any branch, and loads each lane apart inside one.
struct Fixed {
  float mono, table_from, table_to, detail_slope, local_on, pivot, local_scale, light_floor;
  int n;
};
Fixed prm;

// The tone curve on each colour's level with the local detail kept; the three channels scale alike.
float at_stops(int t, float x) {
  int n = prm.n;
  float f = clamp((x - prm.table_from) / (prm.table_to - prm.table_from), 0.0, 1.0) * float(n - 1);
  int i = min(int(floor(f)), n - 2);
  int last = tab.length() - 1;
  int k = t * n + i;
  float a = tab[clamp(k, 0, last)];
  return a + (tab[clamp(k + 1, 0, last)] - a) * (f - float(i));
}

float tone(float v) { return v <= 0.0 ? 0.0 : at_stops(0, log2(v)); }

float local_level(float v, float b, float k) {
  if (v <= 0.0) return 0.0;
  float p = prm.pivot;
  float bk = p + (b - p) * k;
  if (at_stops(1, bk) * k >= prm.detail_slope) return tone(exp2(p + (log2(v) - p) * k));
  float o = log2(max(at_stops(0, bk), 1e-9)) + (log2(v) - b) * prm.detail_slope;
  return min(exp2(o), 1.0);
}

void main() {
  prm.mono = prm_b.mono;
  prm.table_from = prm_b.table_from;
  prm.table_to = prm_b.table_to;
  prm.n = int(prm_b.table_entries);
  prm.detail_slope = prm_b.detail_slope;
  prm.local_on = prm_b.local_on;
  prm.pivot = prm_b.pivot;
  prm.local_scale = prm_b.local_scale;
  prm.light_floor = prm_b.light_floor;
  ivec2 g = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  bool inside = g.x < size.x && g.y < size.y;
  ivec2 q = min(g, size - 1);
  vec3 rgb = imageLoad(src, min(q, imageSize(src) - 1)).xyz;
  // The level the model was made of, made again from the colour as the level pass makes it: a processor-run
  // device pays more for a plane of it written and read back than for the arithmetic.
  bool mono = MONO_ON && prm.mono > 0.5;
  float level = log2(max(mono ? dot(LUMA, rgb) : norm_of(rgb), prm.light_floor));
  vec2 m = imageLoad(model, min(q, imageSize(model) - 1)).xy;
  float b = m.x * level + m.y;
  float spread = 1.0;
  if (LOCAL_ON && prm.local_on > 0.5)
    spread = exp2(imageLoad(local_plane, min(q, imageSize(local_plane) - 1)).w * prm.local_scale);
  vec3 o;
  if (mono) {
    o = vec3(local_level(dot(LUMA, rgb), b, spread));
  } else {
    vec3 c = max(rgb, vec3(0.0));
    float nn = norm_of(c);
    o = nn <= 0.0 ? vec3(0.0) : c * local_level(nn, b, spread) / nn;
  }
  if (inside) imageStore(dst, g, vec4(o, 1.0));
}
