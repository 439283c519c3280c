layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1, rgba32f) writeonly uniform image2D dst;
// The homography from an output pixel to the source, by rows.
layout(set = 0, binding = 2, std430) readonly buffer Prm { float homography[9]; } prm;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// Each output pixel's centre goes through the homography (output to source) and the source is read bilinearly
// there, colours weighted by alpha and everything outside the source transparent, as the CPU sampler does.
vec4 premultiplied_at(ivec2 p, ivec2 size) {
  if (p.x < 0 || p.y < 0 || p.x >= size.x || p.y >= size.y) return vec4(0.0);
  vec4 t = texelFetch(src, p, 0);
  return vec4(t.rgb * t.a, t.a);
}

void main() {
  ivec2 g = ivec2(gl_GlobalInvocationID.xy);
  ivec2 osz = imageSize(dst);
  if (g.x >= osz.x || g.y >= osz.y) return;
  float x = float(g.x) + 0.5;
  float y = float(g.y) + 0.5;
  float w = prm.homography[6] * x + prm.homography[7] * y + prm.homography[8];
  if (w <= 1e-9) {
    imageStore(dst, g, vec4(0.0));
    return;
  }
  vec2 f = vec2((prm.homography[0] * x + prm.homography[1] * y + prm.homography[2]) / w - 0.5,
                (prm.homography[3] * x + prm.homography[4] * y + prm.homography[5]) / w - 0.5);
  vec2 n = floor(f);
  vec2 t = f - n;
  ivec2 i = ivec2(n);
  ivec2 size = textureSize(src, 0);
  vec4 a = premultiplied_at(i, size);
  vec4 b = premultiplied_at(i + ivec2(1, 0), size);
  vec4 c = premultiplied_at(i + ivec2(0, 1), size);
  vec4 d = premultiplied_at(i + ivec2(1, 1), size);
  vec4 top = a + (b - a) * t.x;
  vec4 bottom = c + (d - c) * t.x;
  vec4 o = top + (bottom - top) * t.y;
  if (o.a > 1e-6) imageStore(dst, g, vec4(o.rgb / o.a, min(o.a, 1.0)));
  else imageStore(dst, g, vec4(0.0));
}
