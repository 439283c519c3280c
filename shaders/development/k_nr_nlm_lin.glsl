// parts: lib_nlm
layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1) uniform texture2D noise;
layout(set = 0, binding = 2, r32f) writeonly uniform image2D dst;
layout(set = 0, binding = 3, std430) readonly buffer Prm {
  float strength, amount;
  float first_row;  // the band's first row of workgroups
  float phase_x, phase_y;
} prm;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// Non-local means of a linear luminance plane: the weights from its perceptual values, the linear values
// averaged.
void main() {
  ivec2 size = textureSize(src, 0);
  ivec2 phase = ivec2(prm.phase_x, prm.phase_y);
  ivec2 org = ivec2(int(gl_WorkGroupID.x), int(gl_WorkGroupID.y) + int(prm.first_row)) * NL_B - phase;
  int lid = int(gl_LocalInvocationIndex);
  for (int k = lid; k < NL_N * NL_N; k += 256) {
    int ty = k / NL_N;
    int tx = k - ty * NL_N;
    ivec2 p = clamp(org - ivec2(NL_M) + ivec2(tx, ty), ivec2(0), size - 1);
    nl_tile[k] = to_perceptual(texelFetch(src, p, 0).x);
  }
  barrier();
  ivec2 b = 2 * ivec2(gl_LocalInvocationID.xy);
  float h2 = prm.strength * prm.strength;
  for (int row = 0; row < 2; ++row) {
    ivec2 t = b + ivec2(NL_M, NL_M + row);
    ivec2 g0 = org + b + ivec2(0, row);
    vec2 sig = vec2(texelFetch(noise, clamp(g0, ivec2(0), textureSize(noise, 0) - 1), 0).x,
                    texelFetch(noise, clamp(g0 + ivec2(1, 0), ivec2(0), textureSize(noise, 0) - 1), 0).x);
    vec2 c = vec2(texelFetch(src, clamp(g0, ivec2(0), size - 1), 0).x,
                  texelFetch(src, clamp(g0 + ivec2(1, 0), ivec2(0), size - 1), 0).x);
    vec2 acc = vec2(0.0), sum = vec2(0.0), most = vec2(0.0);
    for (int dy = -NL_R; dy <= NL_R; ++dy)
      for (int dx = -NL_R; dx <= NL_R; ++dx) {
        if (dx == 0 && dy == 0) continue;
        vec2 d2 = vec2(0.0);
        for (int j = -2; j <= 2; ++j)
          d2 += nl_fives((t.y + j) * NL_N + t.x - 2, (t.y + j + dy) * NL_N + t.x - 2 + dx);
        vec2 w = exp(-max(d2 / 25.0 - 2.0 * sig * sig, vec2(0.0)) / max(h2 * sig * sig, vec2(1e-12)));
        ivec2 n = g0 + ivec2(dx, dy);
        vec2 v = vec2(texelFetch(src, clamp(n, ivec2(0), size - 1), 0).x,
                      texelFetch(src, clamp(n + ivec2(1, 0), ivec2(0), size - 1), 0).x);
        acc += w * v;
        sum += w;
        most = max(most, w);
      }
    vec2 own = max(most, vec2(1e-6));
    vec2 r = c + ((acc + own * c) / (sum + own) - c) * prm.amount;
    for (int k = 0; k < 2; ++k) {
      ivec2 g = g0 + ivec2(k, 0);
      if (g.x >= 0 && g.y >= 0 && g.x < size.x && g.y < size.y) imageStore(dst, g, vec4(r[k]));
    }
  }
}
