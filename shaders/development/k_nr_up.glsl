layout(set = 0, binding = 0) uniform texture2D u;
layout(set = 0, binding = 1) uniform texture2D e;
layout(set = 0, binding = 2) uniform texture2D back;
layout(set = 0, binding = 3, r32f) writeonly uniform image2D dst;
layout(set = 0, binding = 4, std430) readonly buffer Prm { float phase_x, phase_y, amount; } prm;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// The finer level's cleaning plus the coarser level's difference, interpolated; mixed with what it replaces by
// the amount.
void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (q.x >= size.x || q.y >= size.y) return;
  ivec2 last = textureSize(e, 0) - 1;
  vec2 t = (vec2(q) + vec2(prm.phase_x, prm.phase_y)) * 0.5 - 0.25;
  vec2 f = floor(t);
  vec2 w = t - f;
  ivec2 a = clamp(ivec2(f), ivec2(0), last);
  ivec2 b = clamp(ivec2(f) + 1, ivec2(0), last);
  float top = mix(texelFetch(e, a, 0).x, texelFetch(e, ivec2(b.x, a.y), 0).x, w.x);
  float bottom = mix(texelFetch(e, ivec2(a.x, b.y), 0).x, texelFetch(e, b, 0).x, w.x);
  float outv = texelFetch(u, min(q, textureSize(u, 0) - 1), 0).x + mix(top, bottom, w.y);
  float bv = texelFetch(back, min(q, textureSize(back, 0) - 1), 0).x;
  imageStore(dst, q, vec4(bv + (outv - bv) * prm.amount));
}
