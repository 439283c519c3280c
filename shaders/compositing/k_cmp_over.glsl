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
// The window and the parameters are read before anything else and no invocation returns early (see window_read);
// an invocation past the part works on its first pixel and stores nothing.
void main() {
  Window w = window_read();
  int flags = int(prm.flags), mode = int(prm.blend_mode);
  float opacity = prm.opacity;
  ivec2 size = imageSize(dst);
  ivec2 id = ivec2(gl_GlobalInvocationID.xy);
  bool inside = id.x < size.x && id.y < size.y;
  ivec2 q = inside ? id : ivec2(0);
  vec4 bd = backdrop_at(w, backdrop, q);
  vec4 s = texelFetch(src, at(w, textureSize(src, 0), q), 0);
  if ((flags & 8) != 0) s.w = texelFetch(alpha_plane, at(w, textureSize(alpha_plane, 0), q), 0).x;
  float cov = 1.0;
  if ((flags & 1) != 0) cov *= mask_at(w, own_mask, q);
  if ((flags & 2) != 0) cov *= texelFetch(base_image, at(w, textureSize(base_image, 0), q), 0).w;
  if ((flags & 4) != 0) cov *= mask_at(w, base_mask, q);
  float amount = opacity * cov;
  vec4 o = (flags & 16) != 0 ? bl_mix_premultiplied(bd, s, amount) : bl_composite(bd, s, mode, amount);
  if (inside) imageStore(dst, id, o);
}
