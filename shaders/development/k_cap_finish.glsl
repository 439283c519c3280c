layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1) uniform texture2D obs;
layout(set = 0, binding = 2) uniform texture2D est;
layout(set = 0, binding = 3) uniform texture2D m1;
layout(set = 0, binding = 4) uniform texture2D m2;
layout(set = 0, binding = 5, rgba32f) writeonly uniform image2D dst;
layout(set = 0, binding = 6, std430) readonly buffer Prm {
  float noise; float amount; float range_margin; float contrast_reach;
} prm;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// The sharpened luminance, held to its neighbours' range, with the grain the denoising left out added back, and
// applied as far as the local contrast stands above the noise.
void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (q.x >= size.x || q.y >= size.y) return;
  ivec2 os = textureSize(obs, 0);
  float lo = 3.0e38, hi = -3.0e38;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      ivec2 p = q + ivec2(dx, dy);
      if (p.x < 0 || p.y < 0 || p.x >= size.x || p.y >= size.y) continue;
      float v = texelFetch(obs, min(p, os - 1), 0).x;
      lo = min(lo, v);
      hi = max(hi, v);
    }
  float m = prm.range_margin * (hi - lo);
  float sharp = clamp(texelFetch(est, min(q, textureSize(est, 0) - 1), 0).x, lo - m, hi + m);
  vec4 s = texelFetch(src, min(q, textureSize(src, 0) - 1), 0);
  float y = dot(vec3(0.25, 0.5, 0.25), s.xyz);
  float base = texelFetch(obs, min(q, os - 1), 0).x;
  float outv = max(sharp + (y - base), 0.0);
  float a = texelFetch(m1, min(q, textureSize(m1, 0) - 1), 0).x;
  float a2 = texelFetch(m2, min(q, textureSize(m2, 0) - 1), 0).x;
  float sd = sqrt(max(a2 - a * a, 0.0));
  float nd = prm.noise * sqrt(max(y, 1e-4) / 0.18);
  float t = clamp((sd / (prm.contrast_reach * nd) - 0.5) * 2.0, 0.0, 1.0);
  float y2 = max(y + prm.amount * t * (outv - y), 0.0);
  vec3 c = y > 1e-6 ? s.xyz * (y2 / y) : s.xyz;
  imageStore(dst, q, vec4(c, s.w));
}
