// parts: lib_part
layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1) uniform texture2D mask;
layout(set = 0, binding = 2, rgba32f) writeonly uniform image2D buf;
layout(set = 0, binding = 3, r32f) writeonly uniform image2D alpha_plane;
layout(set = 0, binding = 4, std430) readonly buffer Prm { float has_mask; } prm;
layout(set = 0, binding = 5, std430) readonly buffer Win { int win[]; };
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(buf);
  ivec2 ssz = textureSize(src, 0);
  if (q.x >= size.x || q.y >= size.y || q.x >= ssz.x || q.y >= ssz.y) return;
  vec4 s = texelFetch(src, at(ssz, q), 0);
  float a = s.w;
  if ((int(prm.has_mask) & 1) != 0) a *= mask_at(mask, q);
  imageStore(alpha_plane, q, vec4(a, 0.0, 0.0, 0.0));
  imageStore(buf, q, vec4(s.xyz, 1.0));
}
