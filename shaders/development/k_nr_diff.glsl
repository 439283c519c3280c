layout(set = 0, binding = 0) uniform texture2D fine;
layout(set = 0, binding = 1) uniform texture2D coarse;
layout(set = 0, binding = 2, r32f) writeonly uniform image2D dst;
layout(set = 0, binding = 3, std430) readonly buffer Prm { float phase_x, phase_y; } prm;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// What the coarser level's cleaning adds to the mean of the finer level's block.
void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (q.x >= size.x || q.y >= size.y) return;
  ivec2 last = textureSize(fine, 0) - 1;
  ivec2 o = 2 * q - ivec2(prm.phase_x, prm.phase_y);
  float s = 0.0;
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 2; ++i) s += texelFetch(fine, clamp(o + ivec2(i, j), ivec2(0), last), 0).x;
  imageStore(dst, q, vec4(texelFetch(coarse, min(q, textureSize(coarse, 0) - 1), 0).x - s * 0.25));
}
