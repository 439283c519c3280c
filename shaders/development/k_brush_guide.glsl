layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1, r32f) writeonly uniform image2D dst;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// The guide that refines auto-mask strokes along the photo's edges: the light's mean in perceptual steps.
void main() {
  ivec2 g = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (g.x >= size.x || g.y >= size.y) return;
  vec3 c = texelFetch(src, min(g, textureSize(src, 0) - 1), 0).xyz;
  imageStore(dst, g, vec4(to_perceptual(max((c.r + c.g + c.b) / 3.0, 0.0))));
}
