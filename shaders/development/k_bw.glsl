layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1) uniform texture2D map;
layout(set = 0, binding = 2, rgba32f) writeonly uniform image2D dst;
layout(set = 0, binding = 3, std430) readonly buffer Prm { float part_x0; float part_y0; float frame_width; float frame_height; } prm;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// Colour to gray through the frame's black-and-white model, an affine map of the light read bilinearly at the
// pixel's place in the whole frame; the gray stays within fixed bounds of the pixel's luminance.

// The map at pixel g of a part of the whole frame.
vec4 sample_at(texture2D m, ivec2 g) {
  ivec2 ms = textureSize(m, 0);
  vec2 p = (vec2(g) + vec2(prm.part_x0, prm.part_y0) + 0.5) * vec2(ms) / vec2(prm.frame_width, prm.frame_height) - 0.5;
  p = clamp(p, vec2(0.0), vec2(ms - 1));
  ivec2 a = ivec2(floor(p));
  ivec2 b = min(a + 1, ms - 1);
  vec2 f = p - vec2(a);
  vec4 top = mix(texelFetch(m, a, 0), texelFetch(m, ivec2(b.x, a.y), 0), f.x);
  vec4 bottom = mix(texelFetch(m, ivec2(a.x, b.y), 0), texelFetch(m, b, 0), f.x);
  return mix(top, bottom, f.y);
}

void main() {
  ivec2 g = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = textureSize(src, 0);
  if (g.x >= size.x || g.y >= size.y) return;
  vec3 c = texelFetch(src, g, 0).xyz;
  float y = dot(LUMA, max(c, vec3(0.0)));
  float v = 0.0;
  if (y > 0.0) {
    vec4 s = sample_at(map, g);
    v = clamp(s.x * c.r + s.y * c.g + s.z * c.b + s.w, y * BW_LEAST, y * BW_MOST);
  }
  imageStore(dst, g, vec4(v, v, v, 1.0));
}
