layout(set = 0, binding = 0) uniform texture2D m_in;
layout(set = 0, binding = 1) uniform texture2D mm_in;
layout(set = 0, binding = 2, r32f) writeonly uniform image2D dst;
layout(set = 0, binding = 3, r32f) writeonly uniform image2D b_out;
layout(set = 0, binding = 4, std430) readonly buffer Prm { float epsilon; } prm;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (q.x >= size.x || q.y >= size.y) return;
  float m = texelFetch(m_in, q, 0).x;
  float v = max(texelFetch(mm_in, q, 0).x - m * m, 0.0);
  float a = v / (v + prm.epsilon);
  imageStore(dst, q, vec4(a));
  imageStore(b_out, q, vec4(m - a * m));
}
