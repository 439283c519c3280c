layout(set = 0, binding = 0) uniform texture2D level;
layout(set = 0, binding = 1) uniform texture2D filtered;
layout(set = 0, binding = 2) uniform texture2D reach;
layout(set = 0, binding = 3, rgba32f) writeonly uniform image2D dst;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// The tone map's texel: the level, the filter's shift of it (0 when not a number) and the two reaches.
void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (q.x >= size.x || q.y >= size.y) return;
  float v = texelFetch(level, min(q, textureSize(level, 0) - 1), 0).x;
  float s = texelFetch(filtered, min(q, textureSize(filtered, 0) - 1), 0).x - v;
  if (isnan(s)) s = 0.0;
  vec2 r = texelFetch(reach, min(q, textureSize(reach, 0) - 1), 0).xy;
  imageStore(dst, q, vec4(v, s, r));
}
