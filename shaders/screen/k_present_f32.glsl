// parts: lib_gamut lib_present
// The source read as a storage image: a software device loads a texel through the sampler code at more than
// twice the cost. Only for sources of this format; the others go through "present".
layout(set = 0, binding = 0, rgba32f) readonly uniform image2D src;
layout(set = 0, binding = 1, rgba8) writeonly uniform image2D dst;
struct PresentPrm {
  float convert, gamut_warning, clip_map;
  float to_srgb[9];
  float fit_luma[3];
  float fit_reach, fit_scale;
  float fit_to_lms[9];
  float fit_from_lms[9];
  float origin_x, origin_y, step, source_width, source_height;
  float sampling, what;
};
layout(set = 0, binding = 2, std430) readonly buffer Prm { PresentPrm v; } prm_b;
// Copied once before any branch: a processor-run device then reads the block once for all lanes.
PresentPrm prm;
layout(set = 0, binding = 3, std430) readonly buffer Dec { float dec[]; };
layout(set = 0, binding = 4, std430) readonly buffer Enc { float enc[]; };
#define PRESENT_CONVERTS
#define PRESENT_STORAGE_SOURCE
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
void main() {
  prm = prm_b.v;
  present_pixel();
}
