// parts: lib_slidewin lib_nrprep lib_slidepair
// nr_prep_lin's packed planes made as the row pass of their box means reads them, so that they are never written:
// the perceptual and the linear luminance and the row means of both packed planes. With constant 1 on, the colour
// is first taken through the 3 x 3 matrix (rows) of the buffer mat, as nr_matrix takes it, so that the early step's
// balanced colour need not be written and read back; off, the buffer is not read.
#define SP_ROWS 1
// One row per invocation: a second one eight rows down shares no cache line with the first, and the two windows
// would only crowd the registers.
#define SP_COLS 1
// The perceptual luminance stored is the one the window already holds for the place.
#define SP_CENTRE 1
// So is the linear luminance, which the load works out anyway: the store then loads no colour of its own.
#define SP_KEEP 1
layout(set = 0, binding = 0, rgba32f) readonly uniform image2D src;
layout(set = 0, binding = 1, r32f) writeonly uniform image2D oy;
layout(set = 0, binding = 2, r32f) writeonly uniform image2D ol;
layout(set = 0, binding = 3, rgba32f) writeonly uniform image2D ha;
layout(set = 0, binding = 4, rgba32f) writeonly uniform image2D hb;
layout(set = 0, binding = 5, std430) readonly buffer Prm { float width, height, radius; } prm;
layout(set = 0, binding = 6, std430) readonly buffer Mat { float m[9]; } mat;
layout(constant_id = 1) const bool MATRIX_ON = false;
// The matrix, copied before anything else: a processor-run device reads a buffer for all lanes at once only
// outside any branch.
float mx[9];
#define SP_BEGIN if (MATRIX_ON) mx = mat.m;
void sp_load(int t, int y, out vec4 a, out vec4 b, out float l);
void sp_store(int p, int y, vec4 ma, vec4 mb, vec4 ca, vec4 cb, float l);
//--- code
// The colour as a storage image's texel: a processor-run device loads one far more cheaply than it fetches one
// through its sampler code.
vec3 colour_at(int x, int y) {
  vec3 c = imageLoad(src, min(ivec2(x, y), imageSize(src) - 1)).xyz;
  return MATRIX_ON ? mat9(mx, c) : c;
}
void sp_load(int t, int y, out vec4 a, out vec4 b, out float l) {
  NrPrepLinear n = nr_prep_linear_of(colour_at(t, y));
  a = n.a;
  b = n.b;
  l = n.l;
}
// The packed plane a starts with the perceptual luminance.
void sp_store(int p, int y, vec4 ma, vec4 mb, vec4 ca, vec4 cb, float l) {
  imageStore(oy, ivec2(p, y), vec4(ca.x));
  imageStore(ol, ivec2(p, y), vec4(l));
  imageStore(ha, ivec2(p, y), ma);
  imageStore(hb, ivec2(p, y), mb);
}
