// parts: lib_part
layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1) uniform texture2D mask;
layout(set = 0, binding = 2, rgba32f) writeonly uniform image2D buf;
layout(set = 0, binding = 3, r32f) writeonly uniform image2D alpha_plane;
layout(set = 0, binding = 4, std430) readonly buffer Prm { float has_mask; } prm;
layout(set = 0, binding = 5, std430) readonly buffer Win { int win[]; };
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// The window and the parameters are read before anything else and no invocation returns early (see window_read);
// an invocation past the part or the source works on the first pixel and stores nothing.
void main() {
  Window w = window_read();
  bool masked = (int(prm.has_mask) & 1) != 0;
  ivec2 size = imageSize(buf);
  ivec2 ssz = textureSize(src, 0);
  ivec2 id = ivec2(gl_GlobalInvocationID.xy);
  bool inside = id.x < size.x && id.y < size.y && id.x < ssz.x && id.y < ssz.y;
  ivec2 q = inside ? id : ivec2(0);
  vec4 s = texelFetch(src, at(w, ssz, q), 0);
  float a = s.w;
  if (masked) a *= mask_at(w, mask, q);
  if (inside) {
    imageStore(alpha_plane, id, vec4(a, 0.0, 0.0, 0.0));
    imageStore(buf, id, vec4(s.xyz, 1.0));
  }
}
