layout(set = 0, binding = 0) uniform texture2D gi;
layout(set = 0, binding = 1) uniform texture2D gp;
layout(set = 0, binding = 2, rgba32f) writeonly uniform image2D dst;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// (i, p, i p, i i) of the guide and the input, for their four box means at once.
void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (p.x >= size.x || p.y >= size.y) return;
  float i = texelFetch(gi, min(p, textureSize(gi, 0) - 1), 0).x;
  float v = texelFetch(gp, min(p, textureSize(gp, 0) - 1), 0).x;
  imageStore(dst, p, vec4(i, v, i * v, i * i));
}
