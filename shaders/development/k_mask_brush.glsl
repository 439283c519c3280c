layout(set = 0, binding = 0, r32f) writeonly uniform image2D dst;
layout(set = 0, binding = 1, std430) readonly buffer Prm {
  float width;  // the part of the frame drawn, where it starts, and one pixel in mask units
  float height;
  float part_x0;
  float part_y0;
  float pixel;
  float tiles_across;
  float light_on;        // the light is read for auto strokes
  float light_range;     // stops of light difference that still look alike
  float colour_range;    // the same for the red and blue shares
  float trust_from;      // the colour is trusted from this light (stops) on, fully from trust_to
  float trust_to;
  float first_tile_row;  // of this dispatch
} prm;
layout(set = 0, binding = 2, std430) readonly buffer Segs { float segs[]; };
layout(set = 0, binding = 3, std430) readonly buffer Strokes { float strokes[]; };
layout(set = 0, binding = 4, std430) readonly buffer Tiles { uint tiles[]; };
layout(set = 0, binding = 5) uniform texture2D light;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// One brush part of a development mask, one workgroup per 16 x 16 tile visiting only the segments binned to
// it; strokes are laid down in painting order, each by the largest fade of its segments, and auto strokes only
// where the light looks like the light under the painted path.

float smooth01(float t) {
  t = clamp(t, 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

vec3 look_of(vec3 c) {
  float s = max(c.r + c.g + c.b, 1e-6);
  return vec3(log2(s), max(c.r, 0.0) / s, max(c.b, 0.0) / s);
}

float alike(vec3 a, vec3 b) {
  float dl = (a.x - b.x) / prm.light_range;
  float trust = smooth01((min(a.x, b.x) - prm.trust_from) / (prm.trust_to - prm.trust_from));
  float dc = length(a.yz - b.yz) / prm.colour_range * trust;
  return 1.0 - smooth01(sqrt(dl * dl + dc * dc) - 1.0);
}

float lay(float v, int st, float s) {
  int o = st * 8;
  if (o + 5 >= strokes.length()) return v;
  float a = strokes[o + 2] * s;
  float density = strokes[o + 3];
  return strokes[o + 4] > 0.5 ? v * (1.0 - a * density) : v + max(density - v, 0.0) * a;
}

void main() {
  uvec2 wg = gl_WorkGroupID.xy;
  uvec2 l = gl_LocalInvocationID.xy;
  ivec2 g = ivec2(wg.x * 16u + l.x, (wg.y + uint(prm.first_tile_row)) * 16u + l.y);
  if (g.x >= int(prm.width) || g.y >= int(prm.height)) return;
  uint t = wg.y * uint(prm.tiles_across) + wg.x;
  if (t + 1u >= uint(tiles.length())) return;
  uint s0 = tiles[t];
  uint s1 = min(tiles[t + 1u], uint(tiles.length()));
  float px = prm.pixel;
  vec2 p = (vec2(g) + vec2(prm.part_x0, prm.part_y0) + 0.5) * px;
  bool light_given = prm.light_on > 0.5;
  bool looked = false;
  vec3 here = vec3(0.0);
  float v = 0.0;
  int cur = -1;
  float s = 0.0;
  for (uint i = s0; i < s1; ++i) {
    int o = int(tiles[i]) * 12;
    if (o + 11 >= segs.length()) continue;
    int st = int(segs[o + 4]);
    if (st * 8 + 7 >= strokes.length()) continue;
    if (st != cur) {
      if (cur >= 0) v = lay(v, cur, s);
      cur = st;
      s = 0.0;
    }
    vec2 a = vec2(segs[o], segs[o + 1]);
    vec2 b = vec2(segs[o + 2], segs[o + 3]);
    vec2 d = b - a;
    float dd = dot(d, d);
    float u = dd > 0.0 ? clamp(dot(p - a, d) / dd, 0.0, 1.0) : 0.0;
    float dist = length(a + u * d - p);
    float r = max(strokes[st * 8], px);
    float feather = strokes[st * 8 + 1];
    float band = min(max(feather, px / r), 1.0);
    float outer = 1.0 + (band - feather) / 2.0;
    if (dist >= r * outer) continue;
    float w = 1.0 - smooth01((dist / r - (outer - band)) / band);
    if (strokes[st * 8 + 5] > 0.5 && light_given && w > s) {
      if (!looked) {
        ivec2 ls = textureSize(light, 0) - 1;
        vec3 sum = vec3(0.0);
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) sum += texelFetch(light, clamp(g + ivec2(dx, dy), ivec2(0), ls), 0).xyz;
        here = look_of(sum / 9.0);
        looked = true;
      }
      vec3 ref = mix(vec3(segs[o + 5], segs[o + 6], segs[o + 7]), vec3(segs[o + 8], segs[o + 9], segs[o + 10]), u);
      w *= alike(here, ref);
    }
    s = max(s, w);
  }
  if (cur >= 0) v = lay(v, cur, s);
  imageStore(dst, g, vec4(v));
}
