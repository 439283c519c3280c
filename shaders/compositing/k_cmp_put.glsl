// parts: lib_part
layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1, rgba32f) writeonly uniform image2D dst;
layout(set = 0, binding = 2, std430) readonly buffer Prm { float opacity; } prm;
layout(set = 0, binding = 3, std430) readonly buffer Win { int win[]; };
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// A source over nothing, with no mask, clip base or alpha plane: what cmp_over gives then (its coverage is 1
// and a transparent backdrop leaves the source's colour at the scaled alpha), without the blend modes and
// fetches a software device would run for every pixel although no flag asks for them.
//
// The window and the opacity are read before anything else and no invocation returns early: a processor-run
// device reads a buffer at one place for all lanes at once only outside any branch, and lane by lane after one.
void main() {
  ivec2 origin = ivec2(win[0], win[1]), whole = ivec2(win[2], win[3]);
  float opacity = prm.opacity;
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  bool inside = q.x < size.x && q.y < size.y;
  // at()'s place, from the values read above; an invocation past the part reads the first texel.
  ivec2 p = textureSize(src, 0) == whole ? q + origin : q;
  vec4 s = texelFetch(src, inside ? p : ivec2(0), 0);
  float as = s.w * (opacity * 1.0);
  if (inside) imageStore(dst, q, as > 0.0 ? vec4(s.xyz, as) : vec4(0.0));
}
