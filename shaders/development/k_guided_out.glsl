// The planes are read as storage images: a processor-run device loads a texel of one far more cheaply than it
// fetches one through its sampler. The model here is four channels (a guided filter with an input, or one past
// the cumulative sums' reach); guided_out_rg takes a two-channel one.
layout(set = 0, binding = 0, rgba32f) readonly uniform image2D mab;
layout(set = 0, binding = 1, r32f) readonly uniform image2D gi;
layout(set = 0, binding = 2, r32f) writeonly uniform image2D dst;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// The guided filter's output from the averaged local model. An invocation past the frame works on the last pixel
// and stores nothing rather than returning, which would mask what follows.
void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  vec2 ab = imageLoad(mab, min(p, imageSize(mab) - 1)).xy;
  float i = imageLoad(gi, min(p, imageSize(gi) - 1)).x;
  if (p.x < size.x && p.y < size.y) imageStore(dst, p, vec4(ab.x * i + ab.y));
}
