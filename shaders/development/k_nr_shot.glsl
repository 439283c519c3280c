layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1, r32f) writeonly uniform image2D dst;
layout(set = 0, binding = 2, std430) readonly buffer Prm { float prm[]; };
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// The luminance of the light as decoded, balanced as shot: what the noise was measured on.
void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (q.x >= size.x || q.y >= size.y) return;
  vec3 c = texelFetch(src, min(q, textureSize(src, 0) - 1), 0).xyz * vec3(prm[0], prm[1], prm[2]);
  vec3 p = max(c, vec3(0.0));
  vec3 roots = vec3(sqrt(p.x * p.y), sqrt(p.y * p.z), sqrt(p.x * p.z));
  imageStore(dst, q, vec4(dot(vec3(prm[3], prm[4], prm[5]), c) + dot(vec3(prm[6], prm[7], prm[8]), roots)));
}
