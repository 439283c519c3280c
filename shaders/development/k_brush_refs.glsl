layout(set = 0, binding = 0) uniform texture2D light;
layout(set = 0, binding = 1, rgba32f) writeonly uniform image2D dst;
layout(set = 0, binding = 2, std430) readonly buffer Prm {
  float count;    // points
  float columns;  // of the output, one texel a point
  float scale;    // mask units to pixels of the light
} prm;
layout(set = 0, binding = 3, std430) readonly buffer Points { float points[]; };
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// The light under each auto-mask point, a Gaussian mean over the 5 x 5 pixels around it, as (stops, red share,
// blue share).
void main() {
  ivec2 g = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (g.x >= size.x || g.y >= size.y) return;
  int i = g.y * int(prm.columns) + g.x;
  if (i >= int(prm.count) || 2 * i + 1 >= points.length()) {
    imageStore(dst, g, vec4(0.0));
    return;
  }
  vec2 at = vec2(points[2 * i], points[2 * i + 1]) * prm.scale - 0.5;
  ivec2 c0 = ivec2(roundEven(at));
  ivec2 ls = textureSize(light, 0) - 1;
  vec3 sum = vec3(0.0);
  float wsum = 0.0;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      ivec2 q = c0 + ivec2(dx, dy);
      vec2 e = vec2(q) - at;
      float w = exp(-dot(e, e) / 2.0);
      sum += w * texelFetch(light, clamp(q, ivec2(0), ls), 0).xyz;
      wsum += w;
    }
  vec3 c = sum / max(wsum, 1e-30);
  float s = max(c.r + c.g + c.b, 1e-6);
  imageStore(dst, g, vec4(log2(s), max(c.r, 0.0) / s, max(c.b, 0.0) / s, 1.0));
}
