// parts: lib_gamut
layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1, rgba32f) writeonly uniform image2D dst;
layout(set = 0, binding = 2, r32f) writeonly uniform image2D lt;
layout(set = 0, binding = 3, std430) readonly buffer Prm { float to_lms[9]; } prm;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// Oklab of the light (negative channels as 0), and its lightness alone.
void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (q.x >= size.x || q.y >= size.y) return;
  vec3 c = max(texelFetch(src, min(q, textureSize(src, 0) - 1), 0).xyz, vec3(0.0));
  vec3 lab = oklab(prm.to_lms, c);
  imageStore(dst, q, vec4(lab, 0.0));
  imageStore(lt, q, vec4(lab.x));
}
