// parts: lib_nrprep
// The colour is read as a storage image: a processor-run device loads a texel of one far more cheaply than it
// fetches one through its sampler code.
layout(set = 0, binding = 0, rgba32f) readonly uniform image2D src;
layout(set = 0, binding = 1, r32f) writeonly uniform image2D oy;
layout(set = 0, binding = 2, rgba32f) writeonly uniform image2D oa;
layout(set = 0, binding = 3, rgba32f) writeonly uniform image2D ob;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// Perceptual luminance and the chroma differences, packed for the three-plane guided filter. An invocation past
// the frame works on the last pixel and stores nothing rather than returning, which would mask what follows.
void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(oy);
  bool inside = q.x < size.x && q.y < size.y;
  NrPrep n = nr_prep_of(imageLoad(src, min(q, imageSize(src) - 1)).xyz);
  if (inside) {
    imageStore(oy, q, vec4(n.y));
    imageStore(oa, q, n.a);
    imageStore(ob, q, n.b);
  }
}
