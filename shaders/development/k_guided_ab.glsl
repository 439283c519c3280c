// parts: lib_guided
// The means are read as a storage image and the parameter before any branch: a processor-run device then loads a
// texel far more cheaply than it fetches one through its sampler, and reads eps once for all lanes.
layout(set = 0, binding = 0, rgba32f) readonly uniform image2D m;
layout(set = 0, binding = 1, rgba32f) writeonly uniform image2D dst;
layout(set = 0, binding = 2, std430) readonly buffer Prm { float eps; } prm;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
void main() {
  float eps = prm.eps;
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  vec4 v = guided_model(imageLoad(m, min(p, imageSize(m) - 1)), eps);
  if (p.x < size.x && p.y < size.y) imageStore(dst, p, v);
}
