// parts: lib_amounts lib_nearclip
layout(set = 0, binding = 0, rgba32f) readonly uniform image2D src;
layout(set = 0, binding = 1, rgba32f) readonly uniform image2D tmap;
layout(set = 0, binding = 2, rgba32f) writeonly uniform image2D dst;
// The tables of one control: table `below` is for the photo's own amount `at`, those under it step down by
// step_under, those over it step up by step_over; `below` and `count` are whole numbers.
struct AmountGrid {
  float at;
  float step_under;
  float step_over;
  float below;
  float count;
};
struct LocalPrm {
  float part_x0;        // where this part starts in the whole frame, and the whole frame's size
  float part_y0;
  float frame_width;
  float frame_height;
  float light_floor;
  float range_lo;       // the least and most shift of the photo's own tables (the tables' pairs hold every grid's)
  float range_hi;
  float map_on;
  float clipping;
  float table_lo;       // each table's first level and the step between its entries
  float table_step;
  float table_entries;
  float near_h;         // the photo's own highlights' and shadows' near and K (the tables hold every grid's)
  float k_h;
  float near_s;
  float k_s;
  float exposure_on;    // the masks' exposure plane is read
  float amounts_on;     // the masks' highlights and shadows amounts are read
  AmountGrid highlights;
  AmountGrid shadows;
};
layout(set = 0, binding = 3, std430) readonly buffer Prm { LocalPrm v; } prm_b;
layout(set = 0, binding = 4, std430) readonly buffer Shift { float sh[]; };
layout(set = 0, binding = 5, rgba32f) readonly uniform image2D exposure;
layout(set = 0, binding = 6, rgba32f) readonly uniform image2D amounts;
layout(local_size_x = 16, local_size_y = 16) in;
// The parameters, copied once at the top of the kernel: a processor-run device reads a buffer for all lanes at
// once only outside any branch, so no invocation returns early either. The colour, the tone map and the masks'
// planes are read as storage images, which such a device loads far more cheaply than it fetches a texel through its sampler.
LocalPrm prm;
//--- code
// Highlights and shadows carried from the tone map to the frame: the map's shift where the pixel's light is the
// map's, its own tables' shift as far as it differs; then the way to white near clipping.

// Which steps can act, set when the pipeline is made (all by default): a software device runs both sides of a
// branch, so steps that are off are compiled out rather than skipped.
layout(constant_id = 0) const bool MAP_ON = true;       // prm.map_on
layout(constant_id = 1) const bool EXPOSURE_ON = true;  // the masks' exposure plane, prm.exposure_on
layout(constant_id = 2) const bool AMOUNTS_ON = true;   // the masks' amounts plane, prm.amounts_on

vec4 map_at(ivec2 g) {
  ivec2 ms = imageSize(tmap);
  vec2 p = (vec2(g) + vec2(prm.part_x0, prm.part_y0) + 0.5) * vec2(ms) / vec2(prm.frame_width, prm.frame_height) - 0.5;
  p = clamp(p, vec2(0.0), vec2(ms - 1));
  ivec2 a = ivec2(floor(p));
  ivec2 b = min(a + 1, ms - 1);
  vec2 t = p - floor(p);
  vec4 top = mix(imageLoad(tmap, a), imageLoad(tmap, ivec2(b.x, a.y)), t.x);
  vec4 bottom = mix(imageLoad(tmap, ivec2(a.x, b.y)), imageLoad(tmap, b), t.x);
  return mix(top, bottom, t.y);
}

int table_count() { return int(prm.highlights.count) + int(prm.shadows.count); }

float k_of(GridPos g, int first) {
  int base = entries() * table_count();
  float k0 = S(base + first + g.i0);
  if (g.t == 0.0) return k0;
  float k1 = S(base + first + g.i1);
  return 1.0 / ((1.0 - g.t) / k0 + g.t / k1);
}

vec2 pair_at(int i, int j) {
  int ns = int(prm.shadows.count);
  int base = entries() * table_count() + table_count() + 2 * (i * ns + j);
  return vec2(S(base), S(base + 1));
}

vec2 range_of(GridPos gh, GridPos gs) {
  vec2 a = mix(pair_at(gh.i0, gs.i0), pair_at(gh.i1, gs.i0), gh.t);
  vec2 b = mix(pair_at(gh.i0, gs.i1), pair_at(gh.i1, gs.i1), gh.t);
  return mix(a, b, gs.t);
}

float own(float u, float near, float k) { return u <= near ? 0.0 : min(k * (u - near) / u, 1.0); }

vec3 moved(vec3 c, ivec2 g) {
  vec4 at = map_at(g);
  float v = log2(max(norm_of(c), prm.light_floor));
  float e = EXPOSURE_ON && prm.exposure_on > 0.5 ? imageLoad(exposure, min(g, imageSize(exposure) - 1)).x : 0.0;
  float ah = prm.highlights.at, as_ = prm.shadows.at;
  if (AMOUNTS_ON && prm.amounts_on > 0.5) {
    vec2 m = imageLoad(amounts, min(g, imageSize(amounts) - 1)).xy;
    ah += m.x;
    as_ += m.y;
  }
  GridPos gh = grid_pos(ah, prm.highlights), gs = grid_pos(as_, prm.shadows);
  int nh = int(prm.highlights.count);
  float own_h = table_shift(v - e, gh, 0);
  float own_s = table_shift(v, gs, nh);
  float u = abs(v - at.x);
  float wh = abs(own_h) + abs(table_shift(at.x - e, gh, 0));
  float ws = abs(own_s) + abs(table_shift(at.x, gs, nh));
  float share = (wh * own(u, at.z, k_of(gh, 0)) + ws * own(u, at.w, k_of(gs, nh))) / max(wh + ws, 1e-6);
  float s = at.y + (own_h + own_s - at.y) * share;
  vec2 r = range_of(gh, gs);
  s = isnan(s) ? 0.0 : clamp(s, r.x, r.y);
  if (isnan(s)) s = 0.0;
  if (s != 0.0) {
    float gain = exp2(s);
    float hi = max3(c);
    if (s > 0.0 && hi > 0.0) gain = min(gain, max(0.98 / hi, 1.0));
    c *= gain;
  }
  return c;
}

// Rows each invocation takes, ROWS_APART apart (the group's height), so a group covers 16 x 64 places: a
// processor-run device pays for every invocation it starts, and each place keeps its own arithmetic.
const int ROWS = 4;
const int ROWS_APART = 16;

void main() {
  prm = prm_b.v;
  ivec2 size = imageSize(dst);
  ivec2 last = imageSize(src) - 1;
  int x = int(gl_GlobalInvocationID.x);
  int y0 = int(gl_WorkGroupID.y) * ROWS_APART * ROWS + int(gl_LocalInvocationID.y);
  for (int row = 0; row < ROWS; row++) {
    ivec2 g = ivec2(x, y0 + ROWS_APART * row);
    bool inside = g.x < size.x && g.y < size.y;
    vec3 c = imageLoad(src, min(g, last)).xyz;
    if (MAP_ON && prm.map_on > 0.5) c = moved(c, g);
    c = near_clip_white(c, prm.clipping);
    if (inside) imageStore(dst, g, vec4(c, 1.0));
  }
}
