layout(set = 0, binding = 0) uniform texture2D before;
layout(set = 0, binding = 1) uniform texture2D part;
layout(set = 0, binding = 2, r32f) writeonly uniform image2D dst;
layout(set = 0, binding = 3, std430) readonly buffer Prm {
  float first;   // nothing came before
  float mode;    // 0 add, 1 subtract, 2 intersect
  float invert;
  float amount;
} prm;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// A brush part of a development mask joined to what came before by the part's mode.
void main() {
  ivec2 g = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (g.x >= size.x || g.y >= size.y) return;
  // The refined brush may stray a little past 0..1.
  float k = clamp(texelFetch(part, min(g, textureSize(part, 0) - 1), 0).x, 0.0, 1.0);
  if (prm.invert > 0.5) k = 1.0 - k;
  float v;
  if (prm.first > 0.5) {
    v = k;
  } else {
    v = texelFetch(before, min(g, textureSize(before, 0) - 1), 0).x;
    int mode = int(prm.mode);
    if (mode == 0) v = max(v, k);
    else if (mode == 1) v = v * (1.0 - k);
    else v = v * k;
  }
  imageStore(dst, g, vec4(v * prm.amount));
}
