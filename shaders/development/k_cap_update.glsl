layout(set = 0, binding = 0) uniform texture2D est;
layout(set = 0, binding = 1) uniform texture2D rc;
layout(set = 0, binding = 2) uniform texture2D re;
layout(set = 0, binding = 3, r32f) writeonly uniform image2D dst;
layout(set = 0, binding = 4, std430) readonly buffer Prm { float prm[]; };
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// One Richardson-Lucy step: the estimate times the blurred ratio, the correction held within 0.5..2.
float r2_at(ivec2 q) {
  float cx = prm[2] * 0.5, cy = prm[3] * 0.5;
  float dx = prm[0] + float(q.x) + 0.5 - cx, dy = prm[1] + float(q.y) + 0.5 - cy;
  return clamp((dx * dx + dy * dy) / (cx * cx + cy * cy), 0.0, 1.0);
}

void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (q.x >= size.x || q.y >= size.y) return;
  float e = texelFetch(est, min(q, textureSize(est, 0) - 1), 0).x;
  float c = texelFetch(rc, min(q, textureSize(rc, 0) - 1), 0).x;
  float d = texelFetch(re, min(q, textureSize(re, 0) - 1), 0).x;
  float k = c + (d - c) * r2_at(q);
  imageStore(dst, q, vec4(e * clamp(k, 0.5, 2.0)));
}
