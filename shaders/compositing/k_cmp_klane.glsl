// parts: lib_part
layout(set = 0, binding = 0) uniform texture2D layer_image;
layout(set = 0, binding = 1) uniform texture2D k_plane;
layout(set = 0, binding = 2, rgba32f) writeonly uniform image2D dst;
layout(set = 0, binding = 3, std430) readonly buffer Prm { float has_k_plane; } prm;
layout(set = 0, binding = 4, std430) readonly buffer Win { int win[]; };
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// The window and the parameter are read before anything else and no invocation returns early (see window_read);
// an invocation past the part or the layer works on the first pixel and stores nothing.
void main() {
  Window w = window_read();
  bool has_k = prm.has_k_plane != 0.0;
  ivec2 size = imageSize(dst);
  ivec2 lsz = textureSize(layer_image, 0);
  ivec2 id = ivec2(gl_GlobalInvocationID.xy);
  bool inside = id.x < size.x && id.y < size.y && id.x < lsz.x && id.y < lsz.y;
  ivec2 q = inside ? id : ivec2(0);
  // Stored K planes hold 1 - K: no plane means no black ink.
  float k = texelFetch(k_plane, has_k ? at(w, textureSize(k_plane, 0), q) : ivec2(0), 0).x;
  float v = has_k ? k : 1.0;
  float a = texelFetch(layer_image, at(w, lsz, q), 0).w;
  if (inside) imageStore(dst, id, vec4(v, v, v, a));
}
