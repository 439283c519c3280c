layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1, rgba32f) writeonly uniform image2D dst;
layout(set = 0, binding = 2, std430) readonly buffer Prm { float footprint_x; float footprint_y; } prm;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// Each output pixel is the area-weighted mean of the source under its footprint, weighted by opacity.
void main() {
  ivec2 g = ivec2(gl_GlobalInvocationID.xy);
  ivec2 osz = imageSize(dst);
  if (g.x >= osz.x || g.y >= osz.y) return;
  vec2 size = vec2(textureSize(src, 0));
  vec2 s = vec2(prm.footprint_x, prm.footprint_y);
  vec2 a = vec2(g) * s;
  vec2 b = min(a + s, size);
  ivec2 i0 = ivec2(floor(a));
  ivec2 i1 = ivec2(ceil(b)) - 1;
  vec4 acc = vec4(0.0);
  for (int y = i0.y; y <= i1.y; ++y) {
    float wy = min(b.y, float(y + 1)) - max(a.y, float(y));
    vec4 row = vec4(0.0);
    for (int x = i0.x; x <= i1.x; ++x) {
      float wx = min(b.x, float(x + 1)) - max(a.x, float(x));
      vec4 p = texelFetch(src, ivec2(x, y), 0);
      float al = clamp(p.w, 0.0, 1.0);
      row += vec4(p.xyz * al, al) * wx;
    }
    acc += row * wy;
  }
  vec3 rgb = acc.w > 0.0 ? acc.xyz / acc.w : vec3(0.0);
  imageStore(dst, g, vec4(rgb, acc.w / (s.x * s.y)));
}
