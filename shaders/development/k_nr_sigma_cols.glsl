// parts: lib_slidewin lib_nrsigma lib_slide4
// The column pass of nr_gain's box means (their row means from nr_gain_rows) and the noise deviation made from
// each mean as it comes, as nr_sigma makes it, in place of a column pass and nr_sigma reading the means back.
layout(set = 0, binding = 0, rgba32f) readonly uniform image2D src;
layout(set = 0, binding = 1, r32f) writeonly uniform image2D dst;
struct SigmaPrm {
  float width, height, radius;
  float gray_deviation;  // at middle grey, at this scale
  float fine_factor;
  float read_floor;
};
layout(set = 0, binding = 2, std430) readonly buffer Prm { SigmaPrm v; } prm_b;
// The parameters, copied before anything else: the deviation reads them at every place.
SigmaPrm prm;
#define SL_BEGIN prm = prm_b.v;
// Four columns per invocation: each step down reads rows in longer runs.
#define SL_COLS 4
int s4_len(int w, int h);
vec4 s4_load(int t, int line);
void s4_store(int p, int line, vec4 m);
//--- code
int s4_len(int w, int h) { return h; }
vec4 s4_load(int t, int line) { return imageLoad(src, ivec2(line, t)); }
void s4_store(int p, int line, vec4 m) {
  imageStore(dst, ivec2(line, p), vec4(nr_sigma_of(m, prm.gray_deviation, prm.fine_factor, prm.read_floor)));
}
