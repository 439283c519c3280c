// parts: lib_capline
layout(set = 0, binding = 0) uniform texture2D est;
layout(set = 0, binding = 1) uniform texture2D rc;
layout(set = 0, binding = 2) uniform texture2D re;
layout(set = 0, binding = 3, r32f) writeonly uniform image2D dst;
layout(set = 0, binding = 4, std430) readonly buffer Prm {
  float part_x0; float part_y0; float frame_width; float frame_height;
} prm;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// One Richardson-Lucy step: the estimate times the blurred ratio, the correction held within 0.5..2.
void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (q.x >= size.x || q.y >= size.y) return;
  float e = texelFetch(est, min(q, textureSize(est, 0) - 1), 0).x;
  float c = texelFetch(rc, min(q, textureSize(rc, 0) - 1), 0).x;
  float d = texelFetch(re, min(q, textureSize(re, 0) - 1), 0).x;
  float k = c + (d - c) * cp_corner_share(q, vec2(prm.part_x0, prm.part_y0), vec2(prm.frame_width, prm.frame_height));
  imageStore(dst, q, vec4(e * clamp(k, 0.5, 2.0)));
}
