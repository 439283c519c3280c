// parts: lib_nrprep lib_nrjoin lib_nrmodels
// nr_join with no colour models: the chroma differences are worked out here from the colour and the perceptual
// luminance guide (nr_prep_y's), as nr_prep works them out, instead of being written and read back. The bindings
// are nr_join's with the colour in place of the models' planes; na and nb are not read (the models and the near
// step are off: constants 0 and 2 must be false). Constant 4 on says the y slot holds the guide's plane (no luminance
// reduction), constant 5 that the noise slot does (no deviation): the guide's value at the pixel, loaded once, then
// stands for theirs.
#define NR_LOAD(plane, q) imageLoad(plane, q)
#define NR_SIZE(plane) imageSize(plane)
#define NR_LOAD_B(plane, q) texelFetch(plane, q, 0)
#define NR_SIZE_B(plane) textureSize(plane, 0)
layout(set = 0, binding = 0, r32f) readonly uniform image2D y;
layout(set = 0, binding = 1, r32f) readonly uniform image2D blur;
layout(set = 0, binding = 2, r32f) readonly uniform image2D guide;
layout(set = 0, binding = 3, rgba32f) readonly uniform image2D src;
layout(set = 0, binding = 4, r32f) readonly uniform image2D noise;
layout(set = 0, binding = 5, rgba32f) readonly uniform image2D na;
layout(set = 0, binding = 6) uniform texture2D nb;
layout(set = 0, binding = 7, rgba32f) writeonly uniform image2D dst;
struct JoinPrm {
  float models_on, sharpen, threshold, by_noise, near_strength, linear_light;
};
layout(set = 0, binding = 8, std430) readonly buffer Prm { JoinPrm v; } prm_b;
// The parameters, copied before anything else: a processor-run device reads a buffer for all lanes at once only
// outside any branch.
JoinPrm prm;
layout(constant_id = 4) const bool Y_IS_GUIDE = false;
layout(constant_id = 5) const bool NOISE_IS_GUIDE = false;
// The guide at the pixel the invocation works on, loaded once for every slot that holds its plane.
float guide_here;
#define NR_GUIDE_AT(q) guide_here
#define NR_Y_AT(q) (Y_IS_GUIDE ? guide_here : imageLoad(y, q).x)
#define NR_NOISE_AT(q) (NOISE_IS_GUIDE ? guide_here : imageLoad(noise, q).x)
// Groups of 256 along one row: a processor-run device gets through its eight-wide runs along a row far faster
// than through 16 x 16 squares or 64 x 4 blocks.
layout(local_size_x = 256, local_size_y = 1) in;
//--- code
void main() {
  prm = prm_b.v;
  ivec2 o = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  // An invocation past the frame works on the last pixel and stores nothing rather than returning.
  bool inside = o.x < size.x && o.y < size.y;
  ivec2 q = min(o, imageSize(y) - 1);
  vec3 c = imageLoad(src, min(q, imageSize(src) - 1)).xyz;
  guide_here = imageLoad(guide, min(q, imageSize(guide) - 1)).x;
  vec3 d = nr_chroma_of(c, guide_here);
  // Where nr_join, its models off, takes the differences from: u.zw and v.x.
  vec4 r = nr_join_at(q, vec4(0.0, 0.0, d.x, d.y), vec4(d.z, 0.0, 0.0, 0.0));
  if (inside) imageStore(dst, o, r);
}
