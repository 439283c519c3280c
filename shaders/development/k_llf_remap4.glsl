layout(set = 0, binding = 0) uniform texture2D level;
layout(set = 0, binding = 1, rgba32f) writeonly uniform image2D dst;
layout(set = 0, binding = 2, std430) readonly buffer Prm { float prm[]; };
layout(set = 0, binding = 3, std430) readonly buffer Shift { float sh[]; };
layout(set = 0, binding = 4) uniform texture2D reach;
layout(set = 0, binding = 5) uniform texture2D exposure;
layout(set = 0, binding = 6) uniform texture2D areas;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// The level plane remapped for four reference levels: light within the reach of a reference takes its shift,
// light farther away more of its own.

float S(int k) { return sh[clamp(k, 0, int(sh.length()) - 1)]; }
int entries() { return max(int(prm[8]), 1); }

float lookup(float x, int base) {
  int n = entries();
  float f = (x - prm[6]) / prm[7];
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

// Grid slots from p: at, step under, step over, below, count.
Pos position(float a, int p) {
  float at = prm[p], below = prm[p + 3], last = max(prm[p + 4] - 1.0, 0.0);
  float f = below;
  if (a < at) f = max(below - (at - a) / prm[p + 1], 0.0);
  else if (a > at) f = min(below + (a - at) / prm[p + 2], last);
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
  int base = entries() * (int(prm[15]) + int(prm[20]));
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
  float e = prm[9] > 0.5 ? texelFetch(exposure, min(q, textureSize(exposure, 0) - 1), 0).x : 0.0;
  float ah = prm[11], as_ = prm[16];
  if (prm[10] > 0.5) {
    vec2 m = texelFetch(areas, min(q, textureSize(areas, 0) - 1), 0).xy;
    ah += m.x;
    as_ += m.y;
  }
  Pos gh = position(ah, 11), gs = position(as_, 16);
  int nh = int(prm[15]);
  float kh = k_in(gh, 0), ks = k_in(gs, nh);
  vec2 near = texelFetch(reach, min(q, textureSize(reach, 0) - 1), 0).xy;
  float own_h = shift_in(v - e, gh, 0);
  float own_s = shift_in(v, gs, nh);
  vec4 out_v;
  for (int k = 0; k < 4; ++k) {
    float g = prm[k];
    float u = abs(v - g);
    float th = own(u, near.x, kh);
    float ts = own(u, near.y, ks);
    out_v[k] = v + th * own_h + (1.0 - th) * shift_in(g - e, gh, 0) + ts * own_s + (1.0 - ts) * shift_in(g, gs, nh);
  }
  imageStore(dst, q, out_v);
}
