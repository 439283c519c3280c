layout(set = 0, binding = 0) uniform texture2D mab;
layout(set = 0, binding = 1) uniform texture2D gi;
layout(set = 0, binding = 2, r32f) writeonly uniform image2D dst;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// The guided filter's output from the averaged local model.
void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (p.x >= size.x || p.y >= size.y) return;
  vec2 ab = texelFetch(mab, min(p, textureSize(mab, 0) - 1), 0).xy;
  float i = texelFetch(gi, min(p, textureSize(gi, 0) - 1), 0).x;
  imageStore(dst, p, vec4(ab.x * i + ab.y));
}
