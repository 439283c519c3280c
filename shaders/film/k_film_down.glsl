layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1, r32f) writeonly uniform image2D dst;
layout(set = 0, binding = 2, std430) readonly buffer Prm { float factor; } prm;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (q.x >= size.x || q.y >= size.y) return;
  int k = int(prm.factor);
  ivec2 d = textureSize(src, 0);
  ivec2 lo = q * k, hi = min(lo + k, d);
  float s = 0.0;
  for (int y = lo.y; y < hi.y; ++y)
    for (int x = lo.x; x < hi.x; ++x) s += texelFetch(src, ivec2(x, y), 0).x;
  imageStore(dst, q, vec4(s / float((hi.x - lo.x) * (hi.y - lo.y))));
}
