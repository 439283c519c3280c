// parts: lib_slidewin lib_nrsigma lib_slide4
// nr_gain_rows with the light as shot made from the decoded colour as its row pass loads it, as nr_shot makes it,
// so that the plane of that light is never written and read back.
layout(set = 0, binding = 0, r32f) readonly uniform image2D y;
layout(set = 0, binding = 1, rgba32f) readonly uniform image2D src;
layout(set = 0, binding = 2, rgba32f) writeonly uniform image2D dst;
layout(set = 0, binding = 3, std430) readonly buffer Prm { float width, height, radius; } prm;
struct ShotPrm {
  float gain_r, gain_g, gain_b;  // the white balance as shot
  float luma_r, luma_g, luma_b;  // the luminance's weights of the balanced channels
  float luma_rg, luma_gb, luma_rb;  // and of their root products
};
layout(set = 0, binding = 4, std430) readonly buffer Shot { ShotPrm v; } shot_b;
// The balance, copied before anything else: a processor-run device reads a buffer for all lanes at once only
// outside any branch, and the load reads it at every place.
ShotPrm shot;
#define SL_BEGIN shot = shot_b.v;
int s4_len(int w, int h);
vec4 s4_load(int t, int line);
void s4_store(int p, int line, vec4 m);
//--- code
int s4_len(int w, int h) { return w; }
vec4 s4_load(int t, int line) {
  ivec2 q = ivec2(t, line);
  float x = nr_shot_of(imageLoad(src, min(q, imageSize(src) - 1)).xyz, vec3(shot.gain_r, shot.gain_g, shot.gain_b),
                       vec3(shot.luma_r, shot.luma_g, shot.luma_b), vec3(shot.luma_rg, shot.luma_gb, shot.luma_rb));
  return nr_gain_of(imageLoad(y, min(q, imageSize(y) - 1)).x, x);
}
void s4_store(int p, int line, vec4 m) { imageStore(dst, ivec2(p, line), m); }
