// parts: lib_part
layout(set = 0, binding = 0) uniform texture2D layer_image;
layout(set = 0, binding = 1) uniform texture2D k_plane;
layout(set = 0, binding = 2, rgba32f) writeonly uniform image2D dst;
layout(set = 0, binding = 3, std430) readonly buffer Prm { float has_k_plane; } prm;
layout(set = 0, binding = 4, std430) readonly buffer Win { int win[]; };
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  ivec2 lsz = textureSize(layer_image, 0);
  if (q.x >= size.x || q.y >= size.y || q.x >= lsz.x || q.y >= lsz.y) return;
  // Stored K planes hold 1 - K: no plane means no black ink.
  float v = prm.has_k_plane != 0.0 ? texelFetch(k_plane, at(textureSize(k_plane, 0), q), 0).x : 1.0;
  imageStore(dst, q, vec4(v, v, v, texelFetch(layer_image, at(lsz, q), 0).w));
}
