// parts: lib_mode
layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1, rgba32f) writeonly uniform image2D dst;
layout(set = 0, binding = 2, std430) readonly buffer Prm { float doc_space[20]; } prm;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (q.x >= size.x || q.y >= size.y) return;
  vec4 s = texelFetch(src, q, 0);
  imageStore(dst, q, vec4(sp_to_rgb(s.xyz, sp_read(prm.doc_space)), s.w));
}
