// parts: lib_mode lib_positive lib_part
layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1, rgba32f) writeonly uniform image2D dst;
layout(set = 0, binding = 2, std430) readonly buffer Prm {
  float space_is_srgb;
  float doc_space[20];
  float srgb_space[20];
} prm;
layout(set = 0, binding = 3, std430) readonly buffer Scn { float scn[]; };
layout(set = 0, binding = 4, std430) readonly buffer Win { int win[]; };
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  ivec2 ssz = textureSize(src, 0);
  if (q.x >= size.x || q.y >= size.y || q.x >= ssz.x || q.y >= ssz.y) return;
  vec4 s = texelFetch(src, at(ssz, q), 0);
  Sp doc = sp_read(prm.doc_space);
  vec3 rgb = sp_to_rgb(s.xyz, doc);
  vec3 p = sc_in_space(rgb, prm.space_is_srgb != 0.0, doc, sp_read(prm.srgb_space));
  imageStore(dst, q, vec4(sp_from_rgb(p, doc), s.w));
}
