// parts: lib_film
layout(set = 0, binding = 0) uniform texture2D e0;
layout(set = 0, binding = 1) uniform texture2D e1;
layout(set = 0, binding = 2) uniform texture2D e2;
layout(set = 0, binding = 3) uniform texture2D e_in;
layout(set = 0, binding = 4, rgba32f) writeonly uniform image2D dst;
layout(set = 0, binding = 5, std430) readonly buffer Flm { float flm[]; };
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (q.x >= size.x || q.y >= size.y) return;
  vec3 e = vec3(texelFetch(e0, q, 0).x, texelFetch(e1, q, 0).x, texelFetch(e2, q, 0).x);
  imageStore(dst, q, vec4(fl_densities(e), texelFetch(e_in, q, 0).w));
}
