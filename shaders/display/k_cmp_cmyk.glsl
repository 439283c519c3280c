layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1) uniform texture2D kl;
layout(set = 0, binding = 2, rgba32f) writeonly uniform image2D dst;
layout(set = 0, binding = 3, std430) readonly buffer Prm { float grid_size; } prm;
layout(set = 0, binding = 4, std430) readonly buffer Grid { float grid[]; };
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// A CMYK composite and its K lane to RGB through the grid of 17^4 nodes, interpolated in four dimensions.
void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = textureSize(src, 0);
  if (q.x >= size.x || q.y >= size.y) return;
  vec4 s = texelFetch(src, q, 0);
  float k = texelFetch(kl, q, 0).x;
  int n = int(prm.grid_size);
  vec4 f = clamp(vec4(s.xyz, k), 0.0, 1.0) * float(n - 1);
  ivec4 i0 = min(ivec4(f), ivec4(n - 2));
  vec4 t = f - vec4(i0);
  vec3 o = vec3(0.0);
  for (int c = 0; c < 16; ++c) {
    ivec4 bits = ivec4(c & 1, (c >> 1) & 1, (c >> 2) & 1, (c >> 3) & 1);
    vec4 w = mix(vec4(1.0) - t, t, vec4(bits));
    ivec4 i = i0 + bits;
    int at = 3 * (i.x + n * (i.y + n * (i.z + n * i.w)));
    o += w.x * w.y * w.z * w.w * vec3(grid[at], grid[at + 1], grid[at + 2]);
  }
  imageStore(dst, q, vec4(clamp(o, 0.0, 1.0), s.w));
}
