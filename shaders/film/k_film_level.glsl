// parts: lib_film
layout(set = 0, binding = 0) uniform texture2D toned;
layout(set = 0, binding = 1, rgba32f) writeonly uniform image2D dst;
layout(set = 0, binding = 2, r32f) writeonly uniform image2D lv;
layout(set = 0, binding = 3, r32f) writeonly uniform image2D lv2;
layout(set = 0, binding = 4, std430) readonly buffer Flm { float flm[]; };
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (q.x >= size.x || q.y >= size.y) return;
  vec3 t = fl_shown(texelFetch(toned, q, 0).xyz);
  float l = fl_level(t);
  imageStore(dst, q, vec4(t, l));
  imageStore(lv, q, vec4(l));
  imageStore(lv2, q, vec4(l * l));
}
