layout(set = 0, binding = 0) uniform texture2D level;
layout(set = 0, binding = 1) uniform texture2D remapped;
layout(set = 0, binding = 2) uniform texture2D coarser;
layout(set = 0, binding = 3, std430) buffer Out { float o[]; };
layout(set = 0, binding = 4, std430) readonly buffer Prm {
  float levels[4];  // the four reference levels
  float spacing;
  float lowest;     // the lowest and highest reference levels of all runs
  float highest;
  float coarsest;   // the pyramid's last level: no coarser level to take away
} prm;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// Adds the Laplacian detail of the four remapped planes to the output level, each weighted by how near the
// pixel's smoothed level is to its reference level.
float omega(int d) { return d == 0 ? 6.0 : (abs(d) == 1 ? 4.0 : (abs(d) == 2 ? 1.0 : 0.0)); }

void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = textureSize(level, 0);
  if (q.x >= size.x || q.y >= size.y) return;
  float v = clamp(texelFetch(level, q, 0).x, prm.lowest, prm.highest);
  vec4 g = vec4(prm.levels[0], prm.levels[1], prm.levels[2], prm.levels[3]);
  vec4 w = max(vec4(0.0), vec4(1.0) - abs(vec4(v) - g) / prm.spacing);
  if (!(w.x > 0.0 || w.y > 0.0 || w.z > 0.0 || w.w > 0.0)) return;
  vec4 c = texelFetch(remapped, min(q, textureSize(remapped, 0) - 1), 0);
  if (prm.coarsest <= 0.5) {
    ivec2 last = textureSize(coarser, 0) - 1;
    ivec2 h = q / 2;
    vec4 up = vec4(0.0);
    for (int j = h.y - 1; j <= h.y + 1; ++j)
      for (int i = h.x - 1; i <= h.x + 1; ++i)
        up += omega(q.x - 2 * i) * omega(q.y - 2 * j) * texelFetch(coarser, clamp(ivec2(i, j), ivec2(0), last), 0);
    c -= up / 64.0;
  }
  int idx = q.y * size.x + q.x;
  if (idx >= int(o.length())) return;
  o[idx] += dot(w, c);
}
