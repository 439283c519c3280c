layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1, r32f) writeonly uniform image2D dst;
layout(set = 0, binding = 2, std430) readonly buffer Prm { float light_floor; float grey_stops; } prm;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// Each pixel's strongest channel in stops from middle gray.
void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (q.x >= size.x || q.y >= size.y) return;
  vec3 c = texelFetch(src, min(q, textureSize(src, 0) - 1), 0).xyz;
  imageStore(dst, q, vec4(log2(max(max3(c), prm.light_floor)) - prm.grey_stops));
}
