// parts: lib_nrjoin lib_nrmodels
layout(set = 0, binding = 0) uniform texture2D y;
layout(set = 0, binding = 1) uniform texture2D blur;
layout(set = 0, binding = 2) uniform texture2D guide;
layout(set = 0, binding = 3) uniform texture2D ta;
layout(set = 0, binding = 4) uniform texture2D tb;
layout(set = 0, binding = 5) uniform texture2D noise;
layout(set = 0, binding = 6) uniform texture2D na;
layout(set = 0, binding = 7) uniform texture2D nb;
layout(set = 0, binding = 8, rgba32f) writeonly uniform image2D dst;
layout(set = 0, binding = 9, std430) readonly buffer Prm {
  float models_on, sharpen, threshold, by_noise, near_strength, linear_light;
} prm;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (q.x >= size.x || q.y >= size.y) return;
  // Every plane is of the output's size; reads stay inside each.
  q = min(q, textureSize(y, 0) - 1);
  vec4 u = texelFetch(ta, min(q, textureSize(ta, 0) - 1), 0);
  vec4 v = texelFetch(tb, min(q, textureSize(tb, 0) - 1), 0);
  imageStore(dst, ivec2(gl_GlobalInvocationID.xy), nr_join_at(q, u, v));
}
