layout(set = 0, binding = 0) uniform texture2D y;
layout(set = 0, binding = 1) uniform texture2D shot;
layout(set = 0, binding = 2, rgba32f) writeonly uniform image2D dst;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// The light now against the light as shot, for the local regression of the gain.
void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (q.x >= size.x || q.y >= size.y) return;
  float v = from_perceptual(texelFetch(y, min(q, textureSize(y, 0) - 1), 0).x);
  float x = texelFetch(shot, min(q, textureSize(shot, 0) - 1), 0).x;
  imageStore(dst, q, vec4(v, x, x * x, x * v));
}
