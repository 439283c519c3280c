// parts: lib_nrsigma
layout(set = 0, binding = 0, rgba32f) readonly uniform image2D mean_t;
layout(set = 0, binding = 1, r32f) writeonly uniform image2D dst;
struct SigmaPrm {
  float gray_deviation;  // at middle grey, at this scale
  float fine_factor;
  float read_floor;
};
layout(set = 0, binding = 2, std430) readonly buffer Prm { SigmaPrm v; } prm_b;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// The noise deviation in perceptual units: shot and read noise grown with the light as decoded, times the
// light's gain since, times the slope of the perceptual curve. The parameters are read before any branch and the
// means as a storage image: a processor-run device then reads them once for all lanes and loads a texel far more
// cheaply than it fetches one through its sampler code.
void main() {
  SigmaPrm prm = prm_b.v;
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  vec4 m = imageLoad(mean_t, min(q, imageSize(mean_t) - 1));
  float s = nr_sigma_of(m, prm.gray_deviation, prm.fine_factor, prm.read_floor);
  if (q.x < size.x && q.y < size.y) imageStore(dst, q, vec4(s));
}
