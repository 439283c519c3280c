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

float S(int k) { return sh[clamp(k, 0, int(sh.length()) - 1)]; }
int entries() { return max(int(prm.table_entries), 1); }

float lookup(float x, int base) {
  int n = entries();
  float f = (x - prm.table_lo) / prm.table_step;
  if (!(f > 0.0)) return S(base);
  if (f >= float(n - 1)) {
    float last = S(base + n - 1);
    return last + (f - float(n - 1)) * (last - S(base + max(n - 2, 0)));
  }
  int i = int(floor(f));
  return mix(S(base + i), S(base + i + 1), f - float(i));
}

struct Pos {
  int i0;
  int i1;
  float z;
};

// Where amount a falls on a grid.
Pos position(float a, AmountGrid grid) {
  float at = grid.at, below = grid.below, last = max(grid.count - 1.0, 0.0);
  float f = below;
  if (a < at) f = max(below - (at - a) / grid.step_under, 0.0);
  else if (a > at) f = min(below + (a - at) / grid.step_over, last);
  if (isnan(f)) f = below;
  int i0 = int(floor(f));
  return Pos(i0, min(i0 + 1, int(last)), f - float(i0));
}

float shift_in(float x, Pos g, int first) {
  int n = entries();
  float a = lookup(x, (first + g.i0) * n);
  if (g.z == 0.0) return a;
  return mix(a, lookup(x, (first + g.i1) * n), g.z);
}

float k_in(Pos g, int first) {
  int base = entries() * (int(prm.highlights.count) + int(prm.shadows.count));
  float k0 = S(base + first + g.i0);
  if (g.z == 0.0) return k0;
  return 1.0 / ((1.0 - g.z) / k0 + g.z / S(base + first + g.i1));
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
  Pos gh = position(ah, prm.highlights), gs = position(as_, prm.shadows);
  int nh = int(prm.highlights.count);
  float kh = k_in(gh, 0), ks = k_in(gs, nh);
  vec2 near = texelFetch(reach, min(q, textureSize(reach, 0) - 1), 0).xy;
  float own_h = shift_in(v - e, gh, 0);
  float own_s = shift_in(v, gs, nh);
  vec4 out_v;
  for (int k = 0; k < 4; ++k) {
    float g = prm.levels[k];
    float u = abs(v - g);
    float th = own(u, near.x, kh);
    float ts = own(u, near.y, ks);
    out_v[k] = v + th * own_h + (1.0 - th) * shift_in(g - e, gh, 0) + ts * own_s + (1.0 - ts) * shift_in(g, gs, nh);
  }
  imageStore(dst, q, out_v);
}
