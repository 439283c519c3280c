// parts: lib_nrprep
// nr_prep's perceptual luminance alone, for a join that works out the chroma differences itself (nr_join_col):
// with no colour models to make, the packed planes would be written only to be read back once.
layout(set = 0, binding = 0, rgba32f) readonly uniform image2D src;
layout(set = 0, binding = 1, r32f) writeonly uniform image2D oy;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// An invocation past the frame works on the last pixel and stores nothing rather than returning, which would mask
// what follows.
void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(oy);
  float y = nr_luma_of(imageLoad(src, min(q, imageSize(src) - 1)).xyz);
  if (q.x < size.x && q.y < size.y) imageStore(oy, q, vec4(y));
}
