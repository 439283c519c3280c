// parts: lib_slidewin lib_nrsigma lib_slide4
// nr_gain's four values made as the row pass of their box means reads them, so that they are never written: the
// row means of (v, x, x x, x v), v the light now and x the light as shot (nr_sigma_cols takes the columns).
layout(set = 0, binding = 0, r32f) readonly uniform image2D y;
layout(set = 0, binding = 1, r32f) readonly uniform image2D shot;
layout(set = 0, binding = 2, rgba32f) writeonly uniform image2D dst;
layout(set = 0, binding = 3, std430) readonly buffer Prm { float width, height, radius; } prm;
int s4_len(int w, int h);
vec4 s4_load(int t, int line);
void s4_store(int p, int line, vec4 m);
//--- code
int s4_len(int w, int h) { return w; }
vec4 s4_load(int t, int line) {
  ivec2 q = ivec2(t, line);
  return nr_gain_of(imageLoad(y, min(q, imageSize(y) - 1)).x, imageLoad(shot, min(q, imageSize(shot) - 1)).x);
}
void s4_store(int p, int line, vec4 m) { imageStore(dst, ivec2(p, line), m); }
