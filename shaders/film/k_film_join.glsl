layout(set = 0, binding = 0) uniform texture2D e_in;
layout(set = 0, binding = 1) uniform texture2D blurred;
layout(set = 0, binding = 2) uniform texture2D coverage;
layout(set = 0, binding = 3) uniform texture2D spread;
layout(set = 0, binding = 4) uniform texture2D halo;
layout(set = 0, binding = 5, r32f) writeonly uniform image2D dst;
layout(set = 0, binding = 6, std430) readonly buffer Prm {
  float layer;
  float has_blurred;
  float halation;
  float has_spread;
} prm;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (q.x >= size.x || q.y >= size.y) return;
  int l = int(prm.layer);
  float v = texelFetch(e_in, q, 0)[l];
  if (prm.has_blurred != 0.0) {
    float n = texelFetch(coverage, q, 0).x;
    if (n > 0.0001) v = texelFetch(blurred, q, 0).x / n;
  }
  if (prm.has_spread != 0.0) v += max(texelFetch(spread, q, 0).x - prm.halation * texelFetch(halo, q, 0)[l], 0.0);
  imageStore(dst, q, vec4(v));
}
