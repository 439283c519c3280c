// parts: lib_blend lib_mode lib_film lib_part
layout(set = 0, binding = 0) uniform texture2D backdrop;
layout(set = 0, binding = 1) uniform texture2D own_mask;
layout(set = 0, binding = 2) uniform texture2D base_image;
layout(set = 0, binding = 3) uniform texture2D base_mask;
layout(set = 0, binding = 4) uniform texture2D dens;
layout(set = 0, binding = 5) uniform texture2D toned;
layout(set = 0, binding = 6, rgba32f) writeonly uniform image2D dst;
layout(set = 0, binding = 7, std430) readonly buffer Prm {
  float blend_mode;
  float opacity;
  float flags;
  float space_is_srgb;
  float doc_space[20];
  float srgb_space[20];
  float origin_x;  // the part's origin in the document: grain follows the document
  float origin_y;
} prm;
layout(set = 0, binding = 8, std430) readonly buffer Flm { float flm[]; };
layout(set = 0, binding = 9, std430) readonly buffer Win { int win[]; };
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (q.x >= size.x || q.y >= size.y) return;
  vec4 bd = backdrop_at(backdrop, q);
  int flags = int(prm.flags);
  float cov = 1.0;
  if ((flags & 1) != 0) cov *= mask_at(own_mask, q);
  if ((flags & 2) != 0) cov *= texelFetch(base_image, at(textureSize(base_image, 0), q), 0).w;
  if ((flags & 4) != 0) cov *= mask_at(base_mask, q);
  float amount = prm.opacity * cov;
  if (bd.w <= 0.0 || !(amount > 0.0)) {
    imageStore(dst, q, bd);
    return;
  }
  vec3 f = fl_finish(texelFetch(dens, at(textureSize(dens, 0), q), 0).xyz, q.x + int(prm.origin_x),
                     q.y + int(prm.origin_y), texelFetch(toned, at(textureSize(toned, 0), q), 0).xyz);
  Sp doc = sp_read(prm.doc_space);
  if (prm.space_is_srgb == 0.0) f = sp_convert(f, sp_read(prm.srgb_space), doc);
  f = sp_from_rgb(f, doc);
  int m = int(prm.blend_mode);
  vec3 mixed = m == 0 ? f : bl_mixed(m, bd.xyz, f);
  imageStore(dst, q, vec4(bd.xyz + (mixed - bd.xyz) * amount, bd.w));
}
