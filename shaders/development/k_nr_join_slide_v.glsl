// parts: lib_slidewin lib_nrjoin lib_nrmodels lib_slidepair
// The column pass of the far chroma models' box means (their row means in ha and hb) and the join at each pixel
// as its models come, in place of two column passes and nr_join reading the averaged models back.
// Constants 0 to 3 are the join's switches (lib_nrmodels); the fixed radius follows them.
#define SL_RADIUS_ID 4
layout(set = 0, binding = 0) uniform texture2D y;
layout(set = 0, binding = 1) uniform texture2D blur;
layout(set = 0, binding = 2) uniform texture2D guide;
layout(set = 0, binding = 3) uniform texture2D ha;
layout(set = 0, binding = 4) uniform texture2D hb;
layout(set = 0, binding = 5) uniform texture2D noise;
layout(set = 0, binding = 6) uniform texture2D na;
layout(set = 0, binding = 7) uniform texture2D nb;
layout(set = 0, binding = 8, rgba32f) writeonly uniform image2D dst;
layout(set = 0, binding = 9, std430) readonly buffer Prm {
  float width, height, radius;
  float models_on, sharpen, threshold, by_noise, near_strength, linear_light;
} prm;
void sp_load(int t, int x, out vec4 a, out vec4 b);
void sp_store(int p, int x, vec4 ma, vec4 mb);
//--- code
// The third model is two channels; the other two sum zeros, as slide2's do.
void sp_load(int t, int x, out vec4 a, out vec4 b) {
  a = texelFetch(ha, ivec2(x, t), 0);
  b = vec4(texelFetch(hb, ivec2(x, t), 0).xy, 0.0, 0.0);
}
void sp_store(int p, int x, vec4 ma, vec4 mb) { imageStore(dst, ivec2(x, p), nr_join_at(ivec2(x, p), ma, mb)); }
