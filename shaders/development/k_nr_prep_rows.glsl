// parts: lib_slidewin lib_nrprep lib_slidepair
// The packed planes of nr_prep made as the row pass of their box means reads them, so that they are never written:
// the luminance y and the row means of both packed planes.
#define SP_ROWS 1
// One row per invocation: a second one eight rows down shares no cache line with the first, and the two windows
// would only crowd the registers.
#define SP_COLS 1
// The luminance stored is the one the window already holds for the place.
#define SP_CENTRE 1
layout(set = 0, binding = 0, rgba32f) readonly uniform image2D src;
layout(set = 0, binding = 1, r32f) writeonly uniform image2D oy;
layout(set = 0, binding = 2, rgba32f) writeonly uniform image2D ha;
layout(set = 0, binding = 3, rgba32f) writeonly uniform image2D hb;
layout(set = 0, binding = 4, std430) readonly buffer Prm { float width, height, radius; } prm;
void sp_load(int t, int y, out vec4 a, out vec4 b);
void sp_store(int p, int y, vec4 ma, vec4 mb, vec4 ca, vec4 cb);
//--- code
// The colour as a storage image's texel: a processor-run device loads one far more cheaply than it fetches one
// through its sampler code.
vec3 colour_at(int x, int y) { return imageLoad(src, min(ivec2(x, y), imageSize(src) - 1)).xyz; }
void sp_load(int t, int y, out vec4 a, out vec4 b) {
  NrPrep n = nr_prep_of(colour_at(t, y));
  a = n.a;
  b = n.b;
}
// The packed plane a starts with the luminance.
void sp_store(int p, int y, vec4 ma, vec4 mb, vec4 ca, vec4 cb) {
  imageStore(oy, ivec2(p, y), vec4(ca.x));
  imageStore(ha, ivec2(p, y), ma);
  imageStore(hb, ivec2(p, y), mb);
}
