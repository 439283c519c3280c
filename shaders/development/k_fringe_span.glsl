layout(set = 0, binding = 0) uniform texture2D hi;
layout(set = 0, binding = 1) uniform texture2D lo;
layout(set = 0, binding = 2, r32f) writeonly uniform image2D dst;
layout(set = 0, binding = 3, std430) readonly buffer Prm { float span_from; float span_to; } prm;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// How strong the lightness contrast within the reach is: the spread of the smoothed lightness, ramped.
void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (q.x >= size.x || q.y >= size.y) return;
  float a = texelFetch(hi, min(q, textureSize(hi, 0) - 1), 0).x;
  float b = texelFetch(lo, min(q, textureSize(lo, 0) - 1), 0).x;
  imageStore(dst, q, vec4(sstep(prm.span_from, prm.span_to, a + b)));
}
