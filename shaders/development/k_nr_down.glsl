layout(set = 0, binding = 0) uniform texture2D fy;
layout(set = 0, binding = 1) uniform texture2D fs;
layout(set = 0, binding = 2, r32f) writeonly uniform image2D oy;
layout(set = 0, binding = 3, r32f) writeonly uniform image2D os;
layout(set = 0, binding = 4, std430) readonly buffer Prm { float phase_x, phase_y, deviation_ratio; } prm;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// One level down the noise pyramid: the mean of each 2 x 2 block on the whole frame's grid, and its deviation.
void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(oy);
  if (q.x >= size.x || q.y >= size.y) return;
  ivec2 last = textureSize(fy, 0) - 1;
  ivec2 o = 2 * q - ivec2(prm.phase_x, prm.phase_y);
  float sy = 0.0, ss = 0.0;
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 2; ++i) {
      ivec2 p = clamp(o + ivec2(i, j), ivec2(0), last);
      sy += texelFetch(fy, p, 0).x;
      ss += texelFetch(fs, min(p, textureSize(fs, 0) - 1), 0).x;
    }
  imageStore(oy, q, vec4(sy * 0.25));
  imageStore(os, q, vec4(ss * 0.25 * prm.deviation_ratio));
}
