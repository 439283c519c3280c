// parts: lib_nrprep
layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1, r32f) writeonly uniform image2D oy;
layout(set = 0, binding = 2, r32f) writeonly uniform image2D ol;
layout(set = 0, binding = 3, rgba32f) writeonly uniform image2D oa;
layout(set = 0, binding = 4, rgba32f) writeonly uniform image2D ob;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// Linear luminance and linear chroma differences, guided by the perceptual luminance.
void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(oy);
  if (q.x >= size.x || q.y >= size.y) return;
  NrPrepLinear n = nr_prep_linear_of(texelFetch(src, min(q, textureSize(src, 0) - 1), 0).xyz);
  imageStore(oy, q, vec4(n.y));
  imageStore(ol, q, vec4(n.l));
  imageStore(oa, q, n.a);
  imageStore(ob, q, n.b);
}
