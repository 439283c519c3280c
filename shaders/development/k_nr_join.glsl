// parts: lib_nrjoin lib_nrmodels
// The planes are read as storage images: a processor-run device loads a texel of one far more cheaply than it
// fetches one through its sampler. The second models' planes (tb, nb) are two channels on some paths and four on
// others, so they are fetched through the sampler.
#define NR_LOAD(plane, q) imageLoad(plane, q)
#define NR_SIZE(plane) imageSize(plane)
#define NR_LOAD_B(plane, q) texelFetch(plane, q, 0)
#define NR_SIZE_B(plane) textureSize(plane, 0)
layout(set = 0, binding = 0, r32f) readonly uniform image2D y;
layout(set = 0, binding = 1, r32f) readonly uniform image2D blur;
layout(set = 0, binding = 2, r32f) readonly uniform image2D guide;
layout(set = 0, binding = 3, rgba32f) readonly uniform image2D ta;
layout(set = 0, binding = 4) uniform texture2D tb;
layout(set = 0, binding = 5, r32f) readonly uniform image2D noise;
layout(set = 0, binding = 6, rgba32f) readonly uniform image2D na;
layout(set = 0, binding = 7) uniform texture2D nb;
layout(set = 0, binding = 8, rgba32f) writeonly uniform image2D dst;
struct JoinPrm {
  float models_on, sharpen, threshold, by_noise, near_strength, linear_light;
};
layout(set = 0, binding = 9, std430) readonly buffer Prm { JoinPrm v; } prm_b;
// The parameters, copied before anything else: a processor-run device reads a buffer for all lanes at once only
// outside any branch.
JoinPrm prm;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
void main() {
  prm = prm_b.v;
  ivec2 o = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  // An invocation past the frame works on the last pixel and stores nothing rather than returning: after an early
  // return a processor-run device masks every step that follows.
  bool inside = o.x < size.x && o.y < size.y;
  // Every plane is of the output's size; reads stay inside each.
  ivec2 q = min(o, imageSize(y) - 1);
  vec4 u = imageLoad(ta, min(q, imageSize(ta) - 1));
  vec4 v = texelFetch(tb, min(q, textureSize(tb, 0) - 1), 0);
  vec4 c = nr_join_at(q, u, v);
  if (inside) imageStore(dst, o, c);
}
