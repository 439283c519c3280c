layout(set = 0, binding = 0) uniform texture2D level;
layout(set = 0, binding = 1, rgba32f) writeonly uniform image2D dst;
layout(set = 0, binding = 2, std430) readonly buffer Prm {
  float radius;                  // pixels
  float range;                   // stops
  float plain_spread;            // the spread up to which light is plain
  float textured_spread;         // the spread from which light is textured
  float highlights_plain_reach;  // the reaches in plain and in textured light
  float highlights_textured_reach;
  float shadows_plain_reach;
  float shadows_textured_reach;
} prm;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// How far the highlights' and shadows' detail reaches at each pixel: short in plain light, long in textured
// light, by the spread of the levels around it.
void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (q.x >= size.x || q.y >= size.y) return;
  ivec2 ls = textureSize(level, 0);
  float radius = prm.radius, range = prm.range;
  int r = int(ceil(2.0 * radius));
  float own = texelFetch(level, min(q, ls - 1), 0).x;
  float sw = 0.0, swd = 0.0;
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx) {
      ivec2 p = q + ivec2(dx, dy);
      if (p.x < 0 || p.y < 0 || p.x >= ls.x || p.y >= ls.y) continue;
      float dv = texelFetch(level, p, 0).x - own;
      float w = exp(-float(dx * dx + dy * dy) / (2.0 * radius * radius) - dv * dv / (2.0 * range * range));
      sw += w;
      swd += w * dv * dv;
    }
  float spread = sqrt(swd / max(sw, 1e-6));
  float t = sstep(prm.plain_spread, prm.textured_spread, spread);
  imageStore(dst, q, vec4(mix(prm.highlights_plain_reach, prm.highlights_textured_reach, t),
                        mix(prm.shadows_plain_reach, prm.shadows_textured_reach, t), 0.0, 0.0));
}
