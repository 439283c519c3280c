layout(set = 0, binding = 0, r32f) writeonly uniform image2D dst;
// One shape part: a linear gradient from point 0 to point 1, or an oval about point 0 with the radii point 1,
// turned by angle and feathered.
struct ShapePart {
  float oval;
  float mode;  // 0 add, 1 subtract, 2 intersect
  float invert;
  float p0_x;
  float p0_y;
  float p1_x;
  float p1_y;
  float angle;
  float feather;
  float unused;
};
layout(set = 0, binding = 1, std430) readonly buffer Prm {
  float width;  // the part of the frame drawn, where it starts, and one pixel in mask units
  float height;
  float part_x0;
  float part_y0;
  float pixel;
  float amount;
  float part_count;
  float has_before;
  ShapePart parts[];
} prm;
layout(set = 0, binding = 2) uniform texture2D before;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// A run of shape parts of a development mask (linear gradients and ovals) joined to what came before, at the
// pixel's place in mask units (shares of the full frame's longer side).

float smooth01(float t) {
  t = clamp(t, 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

float shape_value(int i, vec2 p, float px) {
  if (prm.parts[i].oval < 0.5) {
    vec2 a = vec2(prm.parts[i].p0_x, prm.parts[i].p0_y);
    vec2 b = vec2(prm.parts[i].p1_x, prm.parts[i].p1_y);
    vec2 d = b - a;
    float len = length(d);
    vec2 dir = len <= 1e-9 ? vec2(0.0, 1.0) : d / len;
    float along = dot(p - a, dir);
    float span = max(len, px);
    float start = (len - span) / 2.0;
    return 1.0 - smooth01((along - start) / span);
  }
  vec2 c = vec2(prm.parts[i].p0_x, prm.parts[i].p0_y);
  float rx = max(prm.parts[i].p1_x, px), ry = max(prm.parts[i].p1_y, px);
  float angle = prm.parts[i].angle;
  vec2 q = p - c;
  float u = q.x * cos(angle) + q.y * sin(angle);
  float v = -q.x * sin(angle) + q.y * cos(angle);
  float d = sqrt((u / rx) * (u / rx) + (v / ry) * (v / ry));
  float f = clamp(prm.parts[i].feather, 0.0, 1.0);
  float band = min(max(f, px / min(rx, ry)), 1.0);
  float outer = 1.0 + (band - f) / 2.0;
  return 1.0 - smooth01((d - (outer - band)) / band);
}

void main() {
  ivec2 g = ivec2(gl_GlobalInvocationID.xy);
  if (g.x >= int(prm.width) || g.y >= int(prm.height)) return;
  float px = prm.pixel;
  vec2 p = (vec2(g) + vec2(prm.part_x0, prm.part_y0) + 0.5) * px;
  bool has_before = prm.has_before > 0.5;
  float v = has_before ? texelFetch(before, min(g, textureSize(before, 0) - 1), 0).x : 0.0;
  int n = int(prm.part_count);
  for (int i = 0; i < n; ++i) {
    float k = shape_value(i, p, px);
    if (prm.parts[i].invert > 0.5) k = 1.0 - k;
    int mode = int(prm.parts[i].mode);
    if ((i == 0 && !has_before) || mode == 0) v = max(v, k);
    else if (mode == 1) v = v * (1.0 - k);
    else v = v * k;
  }
  imageStore(dst, g, vec4(v * prm.amount));
}
