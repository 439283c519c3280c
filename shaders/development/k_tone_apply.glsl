// parts: lib_tone
layout(set = 0, binding = 0, rgba32f) readonly uniform image2D src;
layout(set = 0, binding = 1, rg32f) readonly uniform image2D model;
layout(set = 0, binding = 2, rgba32f) writeonly uniform image2D dst;
layout(set = 0, binding = 3, std430) readonly buffer Prm {
  float mono;           // the gray's curve on the luminance
  float table_from;     // the tables' span in stops and their length
  float table_to;
  float table_entries;
  float detail_slope;   // how much of the local detail is kept
  float local_on;       // the masks' plane is read
  float pivot;          // the level (stops) the local contrast turns about
  float local_scale;    // the masks' contrast amount to stops of spread
  float light_floor;    // the least light of the level
} prm_b;
layout(set = 0, binding = 4, rgba32f) readonly uniform image2D tone_tab;
layout(set = 0, binding = 5, rgba32f) readonly uniform image2D local_plane;
layout(local_size_x = 16, local_size_y = 16) in;
// The parameters copied once at the top: a processor-run device reads a buffer for all lanes at once only outside
// any branch, and loads each lane apart inside one.
struct Fixed {
  float mono, table_from, table_to, detail_slope, local_on, pivot, local_scale, light_floor;
  int n;
};
Fixed prm;
//--- code
void main() {
  prm.mono = prm_b.mono;
  prm.table_from = prm_b.table_from;
  prm.table_to = prm_b.table_to;
  prm.n = int(prm_b.table_entries);
  prm.detail_slope = prm_b.detail_slope;
  prm.local_on = prm_b.local_on;
  prm.pivot = prm_b.pivot;
  prm.local_scale = prm_b.local_scale;
  prm.light_floor = prm_b.light_floor;
  ivec2 g = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  bool inside = g.x < size.x && g.y < size.y;
  ivec2 q = min(g, size - 1);
  vec3 rgb = imageLoad(src, min(q, imageSize(src) - 1)).xyz;
  vec2 m = imageLoad(model, min(q, imageSize(model) - 1)).xy;
  float spread = 1.0;
  if (LOCAL_ON && prm.local_on > 0.5)
    spread = exp2(imageLoad(local_plane, min(q, imageSize(local_plane) - 1)).w * prm.local_scale);
  vec3 o = toned(rgb, m, spread);
  if (inside) imageStore(dst, g, vec4(o, 1.0));
}
