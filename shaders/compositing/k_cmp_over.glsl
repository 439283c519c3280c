// parts: lib_blend lib_part
layout(set = 0, binding = 0) uniform texture2D backdrop;
layout(set = 0, binding = 1) uniform texture2D src;
layout(set = 0, binding = 2) uniform texture2D own_mask;
layout(set = 0, binding = 3) uniform texture2D base_image;
layout(set = 0, binding = 4) uniform texture2D base_mask;
layout(set = 0, binding = 5) uniform texture2D alpha_plane;
layout(set = 0, binding = 6, rgba32f) writeonly uniform image2D dst;
layout(set = 0, binding = 7, std430) readonly buffer Prm { float blend_mode; float opacity; float flags; } prm;
layout(set = 0, binding = 8, std430) readonly buffer Win { int win[]; };
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (q.x >= size.x || q.y >= size.y) return;
  vec4 bd = backdrop_at(backdrop, q);
  int flags = int(prm.flags);
  vec4 s = texelFetch(src, at(textureSize(src, 0), q), 0);
  if ((flags & 8) != 0) s.w = texelFetch(alpha_plane, at(textureSize(alpha_plane, 0), q), 0).x;
  float cov = 1.0;
  if ((flags & 1) != 0) cov *= mask_at(own_mask, q);
  if ((flags & 2) != 0) cov *= texelFetch(base_image, at(textureSize(base_image, 0), q), 0).w;
  if ((flags & 4) != 0) cov *= mask_at(base_mask, q);
  float amount = prm.opacity * cov;
  vec4 o = (flags & 16) != 0 ? bl_mix_premultiplied(bd, s, amount) : bl_composite(bd, s, int(prm.blend_mode), amount);
  imageStore(dst, q, o);
}
