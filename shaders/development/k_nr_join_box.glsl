// parts: lib_nrjoin
layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1) uniform texture2D y;
layout(set = 0, binding = 2) uniform texture2D blur;
layout(set = 0, binding = 3) uniform texture2D guide;
layout(set = 0, binding = 4) uniform texture2D ta;
layout(set = 0, binding = 5) uniform texture2D noise;
layout(set = 0, binding = 6, rgba32f) writeonly uniform image2D dst;
layout(set = 0, binding = 7, std430) readonly buffer Prm {
  float width, height, radius;
  float sharpen, threshold, by_noise, linear_light;
  float blur_radius;  // below 0: the blur is read from its texture
} prm;
layout(set = 0, binding = 8, std430) readonly buffer Weights { float kw[]; };
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// The join with the third chroma model (src, two channels) averaged as it is read over a (2r + 1) square that
// shrinks at the image's edges, r <= 8; with a Gaussian radius g >= 0 (g <= 9, weights kw, edge pixels
// repeated) the luminance y is blurred here too for the sharpening, else the blur is read from its texture.
// Both go through workgroup tiles: rows first, then the row results down the columns.
const int JB_T = 16;
const int JB_S = 32;
const int JG_S = 34;
shared vec2 jb_tile[1024];
shared vec2 jb_rows[512];
shared float jg_tile[1156];
shared float jg_rows[544];

void main() {
  int w = int(prm.width);
  int h = int(prm.height);
  int r = clamp(int(prm.radius), 0, 8);
  int g = min(int(prm.blur_radius), 9);
  int lid = int(gl_LocalInvocationIndex);
  ivec2 base = ivec2(gl_WorkGroupID.xy) * JB_T;
  int n = JB_T + 2 * r;
  for (int k = lid; k < n * n; k += 256) {
    int ty = k / n;
    int tx = k - ty * n;
    ivec2 p = base - ivec2(r) + ivec2(tx, ty);
    vec2 v = vec2(0.0);
    if (p.x >= 0 && p.y >= 0 && p.x < w && p.y < h) v = texelFetch(src, min(p, textureSize(src, 0) - 1), 0).xy;
    jb_tile[ty * JB_S + tx] = v;
  }
  int m = JB_T + 2 * max(g, 0);
  if (g >= 0) {
    for (int k = lid; k < m * m; k += 256) {
      int ty = k / m;
      int tx = k - ty * m;
      ivec2 p = clamp(base - ivec2(g) + ivec2(tx, ty), ivec2(0), min(ivec2(w, h), textureSize(y, 0)) - 1);
      jg_tile[ty * JG_S + tx] = texelFetch(y, p, 0).x;
    }
  }
  barrier();
  for (int k = lid; k < n * JB_T; k += 256) {
    int ty = k / JB_T;
    int tx = k - ty * JB_T;
    vec2 s = vec2(0.0);
    for (int j = 0; j <= 2 * r; j++) s += jb_tile[ty * JB_S + tx + j];
    jb_rows[ty * JB_T + tx] = s;
  }
  if (g >= 0) {
    for (int k = lid; k < m * JB_T; k += 256) {
      int ty = k / JB_T;
      int tx = k - ty * JB_T;
      float s = 0.0;
      for (int j = 0; j <= 2 * g; j++) s += kw[j] * jg_tile[ty * JG_S + tx + j];
      jg_rows[ty * JB_T + tx] = s;
    }
  }
  barrier();
  ivec2 lp = ivec2(gl_LocalInvocationID.xy);
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  if (p.x >= w || p.y >= h) return;
  vec2 s = vec2(0.0);
  for (int j = 0; j <= 2 * r; j++) s += jb_rows[(lp.y + j) * JB_T + lp.x];
  float count = float((min(p.x + r + 1, w) - max(p.x - r, 0)) * (min(p.y + r + 1, h) - max(p.y - r, 0)));
  vec2 mb = s / count;
  ivec2 q = min(p, textureSize(y, 0) - 1);
  float i = texelFetch(guide, min(q, textureSize(guide, 0) - 1), 0).x;
  vec4 u = texelFetch(ta, min(q, textureSize(ta, 0) - 1), 0);
  vec3 ch = vec3(u.x * i + u.y, u.z * i + u.w, mb.x * i + mb.y);
  float blurred = 0.0;
  if (g >= 0) {
    for (int j = 0; j <= 2 * g; j++) blurred += kw[j] * jg_rows[(lp.y + j) * JB_T + lp.x];
  } else if (prm.sharpen > 0.0) {
    blurred = texelFetch(blur, min(q, textureSize(blur, 0) - 1), 0).x;
  }
  imageStore(dst, p, nr_color_of(q, ch.x, ch.y, ch.z, prm.sharpen, prm.threshold, prm.by_noise,
                                 prm.linear_light > 0.5, blurred));
}
