layout(set = 0, binding = 0, rgba32f) readonly uniform image2D src;
layout(set = 0, binding = 1, rgba32f) readonly uniform image2D alpha;
layout(set = 0, binding = 2, rgba32f) writeonly uniform image2D dst;
layout(set = 0, binding = 3, std430) readonly buffer Prm { float matrix[9]; } prm;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// The colour through a 3 x 3 matrix (rows), the alpha taken from a second image. The matrix is read before any
// branch and the images as storage images: a processor-run device then reads the matrix once for all lanes and
// loads a texel far more cheaply than it fetches one through its sampler code.
void main() {
  float m[9] = prm.matrix;
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  vec3 c = imageLoad(src, min(q, imageSize(src) - 1)).xyz;
  float a = imageLoad(alpha, min(q, imageSize(alpha) - 1)).w;
  if (q.x < size.x && q.y < size.y) imageStore(dst, q, vec4(mat9(m, c), a));
}
