// parts: lib_slidewin lib_nrjoin lib_nrmodels lib_slidepair
// The column pass of the far chroma models' box means (their row means in ha and hb) and the join at each pixel
// as its models come, in place of two column passes and nr_join reading the averaged models back.
// Constants 0 to 3 are the join's switches (lib_nrmodels); the fixed radius follows them. With constant 5 on, the
// joined colour goes back through the 3 x 3 matrix (rows) of the buffer back with the alpha of the image alpha, as
// nr_matrix takes it (the early step's way back from the shot balance), so that the join's colour need not be
// written and read back; off, neither is read.
#define SL_RADIUS_ID 4
// Its caller sets the switch for linear light exactly as the parameter's test comes out.
#define NR_LINEAR_FIXED 1
// Every plane is read as a storage image: a processor-run device loads a texel of one far more cheaply than it
// fetches one through its sampler.
#define NR_LOAD(plane, q) imageLoad(plane, q)
#define NR_SIZE(plane) imageSize(plane)
layout(set = 0, binding = 0, r32f) readonly uniform image2D y;
layout(set = 0, binding = 1, r32f) readonly uniform image2D blur;
layout(set = 0, binding = 2, r32f) readonly uniform image2D guide;
layout(set = 0, binding = 3, rgba32f) readonly uniform image2D ha;
layout(set = 0, binding = 4, rg32f) readonly uniform image2D hb;
layout(set = 0, binding = 5, r32f) readonly uniform image2D noise;
layout(set = 0, binding = 6, rgba32f) readonly uniform image2D na;
layout(set = 0, binding = 7, rg32f) readonly uniform image2D nb;
layout(set = 0, binding = 8, rgba32f) writeonly uniform image2D dst;
struct JoinPrm {
  float width, height, radius;
  float models_on, sharpen, threshold, by_noise, near_strength, linear_light;
};
layout(set = 0, binding = 9, std430) readonly buffer Prm { JoinPrm v; } prm_b;
layout(set = 0, binding = 10, rgba32f) readonly uniform image2D alpha;
layout(set = 0, binding = 11, std430) readonly buffer Back { float m[9]; } back;
layout(constant_id = 5) const bool BACK_ON = false;
// The parameters and the matrix, copied before anything else: the join reads its switches at every place.
JoinPrm prm;
float bx[9];
#define SP_BEGIN prm = prm_b.v; if (BACK_ON) bx = back.m;
// Four columns per invocation: each step down reads rows in longer runs.
#define SP_COLS 4
void sp_load(int t, int x, out vec4 a, out vec4 b);
void sp_store(int p, int x, vec4 ma, vec4 mb);
//--- code
// The third model is two channels; the other two sum zeros, as slide2's do.
void sp_load(int t, int x, out vec4 a, out vec4 b) {
  a = imageLoad(ha, ivec2(x, t));
  b = vec4(imageLoad(hb, ivec2(x, t)).xy, 0.0, 0.0);
}
void sp_store(int p, int x, vec4 ma, vec4 mb) {
  vec4 c = nr_join_at(ivec2(x, p), ma, mb);
  if (BACK_ON) c = vec4(mat9(bx, c.xyz), imageLoad(alpha, min(ivec2(x, p), imageSize(alpha) - 1)).w);
  imageStore(dst, ivec2(x, p), c);
}
