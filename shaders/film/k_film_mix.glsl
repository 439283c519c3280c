layout(set = 0, binding = 0) uniform texture2D near_in;
layout(set = 0, binding = 1) uniform texture2D skirt_in;
layout(set = 0, binding = 2, r32f) writeonly uniform image2D dst;
layout(set = 0, binding = 3, std430) readonly buffer Prm { float halation; } prm;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (q.x >= size.x || q.y >= size.y) return;
  imageStore(dst, q, vec4(prm.halation * (0.65 * texelFetch(near_in, q, 0).x + 0.35 * texelFetch(skirt_in, q, 0).x)));
}
