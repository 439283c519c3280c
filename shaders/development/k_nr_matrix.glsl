layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1) uniform texture2D alpha;
layout(set = 0, binding = 2, rgba32f) writeonly uniform image2D dst;
layout(set = 0, binding = 3, std430) readonly buffer Prm { float matrix[9]; } prm;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// The colour through a 3 x 3 matrix (rows), the alpha taken from a second image.
void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (q.x >= size.x || q.y >= size.y) return;
  vec3 c = texelFetch(src, min(q, textureSize(src, 0) - 1), 0).xyz;
  float a = texelFetch(alpha, min(q, textureSize(alpha, 0) - 1), 0).w;
  imageStore(dst, q, vec4(mat9(prm.matrix, c), a));
}
