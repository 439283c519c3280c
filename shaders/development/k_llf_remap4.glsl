// parts: lib_amounts
layout(set = 0, binding = 0) uniform texture2D level;
layout(set = 0, binding = 1, rgba32f) writeonly uniform image2D dst;
// The tables of one control: table `below` is for the photo's own amount `at`, those under it step down by
// step_under, those over it step up by step_over; `below` and `count` are whole numbers.
struct AmountGrid {
  float at;
  float step_under;
  float step_over;
  float below;
  float count;
};
layout(set = 0, binding = 2, std430) readonly buffer Prm {
  float levels[4];      // the four reference levels
  float table_lo;       // each table's first level and the step between its entries
  float table_step;
  float table_entries;
  float exposure_on;    // the masks' exposure plane is read
  float areas_on;       // the masks' highlights and shadows amounts are read
  AmountGrid highlights;
  AmountGrid shadows;
} prm;
layout(set = 0, binding = 3, std430) readonly buffer Shift { float sh[]; };
layout(set = 0, binding = 4) uniform texture2D reach;
layout(set = 0, binding = 5) uniform texture2D exposure;
layout(set = 0, binding = 6) uniform texture2D areas;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// The level plane remapped for four reference levels: light within the reach of a reference takes its shift,
// light farther away more of its own.

float k_in(GridPos g, int first) {
  int base = entries() * (int(prm.highlights.count) + int(prm.shadows.count));
  float k0 = S(base + first + g.i0);
  if (g.t == 0.0) return k0;
  return 1.0 / ((1.0 - g.t) / k0 + g.t / S(base + first + g.i1));
}

float own(float u, float near, float k) { return u <= near ? 0.0 : min(k * (u - near) / u, 1.0); }

void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (q.x >= size.x || q.y >= size.y) return;
  float v = texelFetch(level, min(q, textureSize(level, 0) - 1), 0).x;
  float e = prm.exposure_on > 0.5 ? texelFetch(exposure, min(q, textureSize(exposure, 0) - 1), 0).x : 0.0;
  float ah = prm.highlights.at, as_ = prm.shadows.at;
  if (prm.areas_on > 0.5) {
    vec2 m = texelFetch(areas, min(q, textureSize(areas, 0) - 1), 0).xy;
    ah += m.x;
    as_ += m.y;
  }
  GridPos gh = grid_pos(ah, prm.highlights), gs = grid_pos(as_, prm.shadows);
  int nh = int(prm.highlights.count);
  float kh = k_in(gh, 0), ks = k_in(gs, nh);
  vec2 near = texelFetch(reach, min(q, textureSize(reach, 0) - 1), 0).xy;
  float own_h = table_shift(v - e, gh, 0);
  float own_s = table_shift(v, gs, nh);
  vec4 out_v;
  for (int k = 0; k < 4; ++k) {
    float g = prm.levels[k];
    float u = abs(v - g);
    float th = own(u, near.x, kh);
    float ts = own(u, near.y, ks);
    out_v[k] = v + th * own_h + (1.0 - th) * table_shift(g - e, gh, 0) + ts * own_s + (1.0 - ts) * table_shift(g, gs, nh);
  }
  imageStore(dst, q, out_v);
}
