// parts: lib_guided
layout(set = 0, binding = 0) uniform texture2D m;
layout(set = 0, binding = 1, rgba32f) writeonly uniform image2D dst;
layout(set = 0, binding = 2, std430) readonly buffer Prm { float eps; } prm;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (p.x >= size.x || p.y >= size.y) return;
  imageStore(dst, p, guided_model(texelFetch(m, p, 0), prm.eps));
}
