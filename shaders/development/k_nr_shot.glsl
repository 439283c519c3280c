// parts: lib_nrsigma
layout(set = 0, binding = 0, rgba32f) readonly uniform image2D src;
layout(set = 0, binding = 1, r32f) writeonly uniform image2D dst;
struct ShotPrm {
  float gain_r, gain_g, gain_b;  // the white balance as shot
  float luma_r, luma_g, luma_b;  // the luminance's weights of the balanced channels
  float luma_rg, luma_gb, luma_rb;  // and of their root products
};
layout(set = 0, binding = 2, std430) readonly buffer Prm { ShotPrm v; } prm_b;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// The light as shot (lib_nrsigma's nr_shot_of). The parameters are read before any branch and the image as a
// storage image: a processor-run device then reads them once for all lanes and loads a texel far more cheaply than
// it fetches one through its sampler code.
void main() {
  ShotPrm prm = prm_b.v;
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  float v = nr_shot_of(imageLoad(src, min(q, imageSize(src) - 1)).xyz, vec3(prm.gain_r, prm.gain_g, prm.gain_b),
                       vec3(prm.luma_r, prm.luma_g, prm.luma_b), vec3(prm.luma_rg, prm.luma_gb, prm.luma_rb));
  if (q.x < size.x && q.y < size.y) imageStore(dst, q, vec4(v));
}
