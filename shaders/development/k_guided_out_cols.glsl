// parts: lib_slidewin lib_slide4
// The column pass of a two-channel guided model's box means (their row means in src) and the guided filter's
// output from each mean as it comes, as guided_out_rg makes it from the averaged model, in place of slide2's
// column pass writing the model out and guided_out_rg reading it back.
layout(set = 0, binding = 0, rg32f) readonly uniform image2D src;
layout(set = 0, binding = 1, r32f) readonly uniform image2D gi;
layout(set = 0, binding = 2, r32f) writeonly uniform image2D dst;
layout(set = 0, binding = 3, std430) readonly buffer Prm { float width, height, radius; } prm;
// Four columns per invocation: each step down reads rows in longer runs.
#define SL_COLS 4
// Its store is light: the small windows' sums are kept open as the values come (lib_slide4).
#define SL_OPEN_SUMS 1
int s4_len(int w, int h);
vec4 s4_load(int t, int line);
void s4_store(int p, int line, vec4 m);
//--- code
int s4_len(int w, int h) { return h; }
// The other two channels sum zeros, as slide2's do.
vec4 s4_load(int t, int line) { return vec4(imageLoad(src, ivec2(line, t)).xy, 0.0, 0.0); }
void s4_store(int p, int line, vec4 m) {
  ivec2 q = ivec2(line, p);
  float i = imageLoad(gi, min(q, imageSize(gi) - 1)).x;
  imageStore(dst, q, vec4(m.x * i + m.y));
}
