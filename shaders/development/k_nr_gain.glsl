// parts: lib_nrsigma
layout(set = 0, binding = 0, r32f) readonly uniform image2D y;
layout(set = 0, binding = 1, r32f) readonly uniform image2D shot;
layout(set = 0, binding = 2, rgba32f) writeonly uniform image2D dst;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// The light now against the light as shot, for the local regression of the gain. The planes are read as storage
// images: a processor-run device loads a texel far more cheaply than it fetches one through its sampler code.
void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  vec4 g = nr_gain_of(imageLoad(y, min(q, imageSize(y) - 1)).x, imageLoad(shot, min(q, imageSize(shot) - 1)).x);
  if (q.x < size.x && q.y < size.y) imageStore(dst, q, g);
}
