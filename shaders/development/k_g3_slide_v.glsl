// parts: lib_slidewin lib_guided lib_slidepair
// The column pass of both packed planes' box means (their row means in ha and hb) and the three chroma planes'
// local models made from them as they come, in place of two column passes and the models' own pass.
// The row means are read as storage images: a processor-run device loads a texel of one far more cheaply than it
// fetches one through its sampler.
layout(set = 0, binding = 0, rgba32f) readonly uniform image2D ha;
layout(set = 0, binding = 1, rgba32f) readonly uniform image2D hb;
layout(set = 0, binding = 2, rgba32f) writeonly uniform image2D oa;
layout(set = 0, binding = 3, rg32f) writeonly uniform image2D ob;
struct ModelsPrm {
  float width, height, radius, eps;
};
layout(set = 0, binding = 4, std430) readonly buffer Prm { ModelsPrm v; } prm_b;
// The parameters, copied before anything else: the models read eps at every place.
ModelsPrm prm;
#define SP_BEGIN prm = prm_b.v;
// Four columns per invocation: each step down reads rows in longer runs.
#define SP_COLS 4
void sp_load(int t, int x, out vec4 a, out vec4 b);
void sp_store(int p, int x, vec4 ma, vec4 mb);
//--- code
void sp_load(int t, int x, out vec4 a, out vec4 b) {
  a = imageLoad(ha, ivec2(x, t));
  b = imageLoad(hb, ivec2(x, t));
}
void sp_store(int p, int x, vec4 ma, vec4 mb) {
  Models3 m = guided3_models(ma, mb, prm.eps);
  imageStore(oa, ivec2(x, p), m.a);
  imageStore(ob, ivec2(x, p), m.b);
}
