layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1, r32f) writeonly uniform image2D dst;
layout(set = 0, binding = 2, std430) readonly buffer Prm { float factor; float gain; } prm;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (q.x >= size.x || q.y >= size.y) return;
  float k = prm.factor;
  ivec2 d = textureSize(src, 0);
  float fy = clamp((float(q.y) + 0.5) / k - 0.5, 0.0, float(d.y - 1));
  float fx = clamp((float(q.x) + 0.5) / k - 0.5, 0.0, float(d.x - 1));
  int x0 = int(floor(fx)), y0 = int(floor(fy));
  int x1 = min(x0 + 1, d.x - 1), y1 = min(y0 + 1, d.y - 1);
  float tx = fx - float(x0), ty = fy - float(y0);
  float a = texelFetch(src, ivec2(x0, y0), 0).x, b = texelFetch(src, ivec2(x1, y0), 0).x;
  float c = texelFetch(src, ivec2(x0, y1), 0).x, e = texelFetch(src, ivec2(x1, y1), 0).x;
  float top = a + (b - a) * tx, bottom = c + (e - c) * tx;
  imageStore(dst, q, vec4((top + (bottom - top) * ty) * prm.gain));
}
