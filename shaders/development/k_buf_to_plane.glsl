layout(set = 0, binding = 0, std430) readonly buffer Src { float src[]; };
layout(set = 0, binding = 1, r32f) writeonly uniform image2D dst;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// A row-major buffer of the plane's size as a plane.
void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (q.x >= size.x || q.y >= size.y) return;
  int i = clamp(q.y * size.x + q.x, 0, int(src.length()) - 1);
  imageStore(dst, q, vec4(src[i]));
}
