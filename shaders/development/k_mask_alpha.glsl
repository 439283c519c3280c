layout(set = 0, binding = 0, r32f) writeonly uniform image2D dst;
layout(set = 0, binding = 1, std430) readonly buffer Prm { float prm[]; };
layout(set = 0, binding = 2) uniform texture2D before;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// A run of shape parts of a development mask (linear gradients and ovals) joined to what came before, at the
// pixel's place in mask units (shares of the full frame's longer side).

float smooth01(float t) {
  t = clamp(t, 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

float shape_value(int o, vec2 p, float px) {
  if (prm[o] < 0.5) {
    vec2 a = vec2(prm[o + 3], prm[o + 4]);
    vec2 b = vec2(prm[o + 5], prm[o + 6]);
    vec2 d = b - a;
    float len = length(d);
    vec2 dir = len <= 1e-9 ? vec2(0.0, 1.0) : d / len;
    float along = dot(p - a, dir);
    float span = max(len, px);
    float start = (len - span) / 2.0;
    return 1.0 - smooth01((along - start) / span);
  }
  vec2 c = vec2(prm[o + 3], prm[o + 4]);
  float rx = max(prm[o + 5], px), ry = max(prm[o + 6], px);
  float angle = prm[o + 7];
  vec2 q = p - c;
  float u = q.x * cos(angle) + q.y * sin(angle);
  float v = -q.x * sin(angle) + q.y * cos(angle);
  float d = sqrt((u / rx) * (u / rx) + (v / ry) * (v / ry));
  float f = clamp(prm[o + 8], 0.0, 1.0);
  float band = min(max(f, px / min(rx, ry)), 1.0);
  float outer = 1.0 + (band - f) / 2.0;
  return 1.0 - smooth01((d - (outer - band)) / band);
}

void main() {
  ivec2 g = ivec2(gl_GlobalInvocationID.xy);
  if (g.x >= int(prm[0]) || g.y >= int(prm[1])) return;
  float px = prm[4];
  vec2 p = (vec2(g) + vec2(prm[2], prm[3]) + 0.5) * px;
  bool has_before = prm[7] > 0.5;
  float v = has_before ? texelFetch(before, min(g, textureSize(before, 0) - 1), 0).x : 0.0;
  int n = int(prm[6]);
  for (int i = 0; i < n; ++i) {
    int o = 8 + i * 10;
    float k = shape_value(o, p, px);
    if (prm[o + 2] > 0.5) k = 1.0 - k;
    int mode = int(prm[o + 1]);
    if ((i == 0 && !has_before) || mode == 0) v = max(v, k);
    else if (mode == 1) v = v * (1.0 - k);
    else v = v * k;
  }
  imageStore(dst, g, vec4(v * prm[5]));
}
