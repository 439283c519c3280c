layout(set = 0, binding = 0) uniform texture2D dens;
layout(set = 0, binding = 1) uniform texture2D blurred;
layout(set = 0, binding = 2) uniform texture2D coverage;
layout(set = 0, binding = 3, rgba32f) writeonly uniform image2D dst;
layout(set = 0, binding = 4, std430) readonly buffer Prm { float layer; float amount; } prm;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (q.x >= size.x || q.y >= size.y) return;
  vec4 p = texelFetch(dens, q, 0);
  int l = int(prm.layer);
  float v = p[l];
  float n = texelFetch(coverage, q, 0).x;
  float m = n > 0.0001 ? texelFetch(blurred, q, 0).x / n : v;
  p[l] = v + prm.amount * (v - m);
  imageStore(dst, q, p);
}
