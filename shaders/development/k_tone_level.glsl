layout(set = 0, binding = 0, rgba32f) readonly uniform image2D src;
layout(set = 0, binding = 1, r32f) writeonly uniform image2D dst;
layout(set = 0, binding = 2, std430) readonly buffer Prm { float light_floor; float mono; } prm_b;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// The level the tone curve reads, in stops: the luminance in black and white, else the colour's norm.
void main() {
  float light_floor = prm_b.light_floor;
  bool mono = prm_b.mono > 0.5;
  ivec2 g = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  bool inside = g.x < size.x && g.y < size.y;
  vec3 c = imageLoad(src, min(g, imageSize(src) - 1)).xyz;
  float v = mono ? dot(LUMA, c) : norm_of(c);
  if (inside) imageStore(dst, g, vec4(log2(max(v, light_floor))));
}
