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
// The window and the spaces are read before anything else and no invocation returns early (see window_read);
// an invocation past the part or the source works on the first pixel and stores nothing.
void main() {
  Window w = window_read();
  Sp doc = sp_read(prm.doc_space), srgb = sp_read(prm.srgb_space);
  bool is_srgb = prm.space_is_srgb != 0.0;
  ivec2 size = imageSize(dst);
  ivec2 ssz = textureSize(src, 0);
  ivec2 id = ivec2(gl_GlobalInvocationID.xy);
  bool inside = id.x < size.x && id.y < size.y && id.x < ssz.x && id.y < ssz.y;
  ivec2 q = inside ? id : ivec2(0);
  vec4 s = texelFetch(src, at(w, ssz, q), 0);
  vec3 rgb = sp_to_rgb(s.xyz, doc);
  vec3 p = sc_in_space(rgb, is_srgb, doc, srgb);
  if (inside) imageStore(dst, id, vec4(sp_from_rgb(p, doc), s.w));
}
