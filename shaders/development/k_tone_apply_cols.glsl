// parts: lib_tone lib_slidewin lib_slide4
// The column pass of the tone curve's guided model's box means (their row means in rows) with the tone curve
// applied to each place as its mean comes, as tone_apply applies it from the averaged model, in place of slide2's
// column pass writing the model out and tone_apply reading it back.
layout(set = 0, binding = 0, rgba32f) readonly uniform image2D src;
layout(set = 0, binding = 1, rg32f) readonly uniform image2D rows;
layout(set = 0, binding = 2, rgba32f) writeonly uniform image2D dst;
struct ToneColsPrm {
  float width, height, radius;
  float mono, table_from, table_to, table_entries, detail_slope, local_on, pivot, local_scale, light_floor;
};
layout(set = 0, binding = 3, std430) readonly buffer Prm { ToneColsPrm v; } prm_b;
layout(set = 0, binding = 4, rgba32f) readonly uniform image2D tone_tab;
layout(set = 0, binding = 5, rgba32f) readonly uniform image2D local_plane;
// Four columns per invocation: each step down reads rows in longer runs. The tone curve's switches come first.
#define SL_COLS 4
#define SL_RADIUS_ID 2
// The parameters, copied before anything else: a processor-run device reads a buffer for all lanes at once only
// outside any branch, and the tone curve reads them at every place.
struct Fixed {
  float width, height, radius;
  float mono, table_from, table_to, detail_slope, local_on, pivot, local_scale, light_floor;
  int n;
};
Fixed prm;
#define SL_BEGIN load_prm();
void load_prm();
int s4_len(int w, int h);
vec4 s4_load(int t, int line);
void s4_store(int p, int line, vec4 m);
//--- code
void load_prm() {
  prm.width = prm_b.v.width;
  prm.height = prm_b.v.height;
  prm.radius = prm_b.v.radius;
  prm.mono = prm_b.v.mono;
  prm.table_from = prm_b.v.table_from;
  prm.table_to = prm_b.v.table_to;
  prm.n = int(prm_b.v.table_entries);
  prm.detail_slope = prm_b.v.detail_slope;
  prm.local_on = prm_b.v.local_on;
  prm.pivot = prm_b.v.pivot;
  prm.local_scale = prm_b.v.local_scale;
  prm.light_floor = prm_b.v.light_floor;
}
int s4_len(int w, int h) { return h; }
// The other two channels sum zeros, as slide2's do.
vec4 s4_load(int t, int line) { return vec4(imageLoad(rows, ivec2(line, t)).xy, 0.0, 0.0); }
void s4_store(int p, int line, vec4 m) {
  ivec2 q = ivec2(line, p);
  vec3 rgb = imageLoad(src, q).xyz;
  float spread = 1.0;
  if (LOCAL_ON && prm.local_on > 0.5) spread = exp2(imageLoad(local_plane, q).w * prm.local_scale);
  imageStore(dst, q, vec4(toned(rgb, m.xy, spread), 1.0));
}
