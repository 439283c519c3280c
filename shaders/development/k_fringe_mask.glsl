layout(set = 0, binding = 0) uniform texture2D lab_t;
layout(set = 0, binding = 1) uniform texture2D near_t;
layout(set = 0, binding = 2, rgba32f) writeonly uniform image2D srcs;
layout(set = 0, binding = 3, rgba32f) writeonly uniform image2D masks;
layout(set = 0, binding = 4, std430) readonly buffer Prm {
  float purple_amount, purple_hue, purple_range;
  float green_amount, green_hue, green_range;
  float chroma_from, chroma_to;
} prm;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// Which pixels are fringes: of a chosen hue, with enough chroma, near strong contrast. The colour they keep
// feeds the surroundings' mean.
float hue_weight(float hue, float centre, float range) {
  float d = mod(hue - centre, 360.0);
  if (d < 0.0) d += 360.0;
  d = min(d, 360.0 - d);
  float half_ = clamp(range * 0.5, 1.0, 180.0);
  float feather = max(half_ / 4.0, 4.0);
  return 1.0 - sstep(half_ - feather, half_ + feather, d);
}

void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(srcs);
  if (q.x >= size.x || q.y >= size.y) return;
  vec3 lab = texelFetch(lab_t, min(q, textureSize(lab_t, 0) - 1), 0).xyz;
  float near = texelFetch(near_t, min(q, textureSize(near_t, 0) - 1), 0).x;
  float chroma = sqrt(lab.y * lab.y + lab.z * lab.z);
  float hue = degrees(atan(lab.z, lab.y));
  if (hue < 0.0) hue += 360.0;
  float found = near * sstep(prm.chroma_from, prm.chroma_to, chroma);
  float fp = found * hue_weight(hue, prm.purple_hue, prm.purple_range);
  float fg = found * hue_weight(hue, prm.green_hue, prm.green_range);
  float m = min(max(fp * prm.purple_amount / 50.0, fg * prm.green_amount / 50.0), 1.0);
  float keep = 1.0 - m;
  imageStore(srcs, q, vec4(lab.y * keep, lab.z * keep, keep, 0.0));
  imageStore(masks, q, vec4(m, fp, fg, 0.0));
}
