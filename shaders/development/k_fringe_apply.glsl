// parts: lib_gamut
layout(set = 0, binding = 0) uniform texture2D lin;
layout(set = 0, binding = 1) uniform texture2D lab_t;
layout(set = 0, binding = 2) uniform texture2D around_t;
layout(set = 0, binding = 3) uniform texture2D masks;
layout(set = 0, binding = 4, rgba32f) writeonly uniform image2D dst;
layout(set = 0, binding = 5, std430) readonly buffer Prm {
  float view;
  float clean_from, clean_to;  // how much clean surroundings a fringe needs to take their colour
  float unused;
  float to_lms[9];
  float from_lms[9];
} prm;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// Fringes take the colour of their clean surroundings, keeping their lightness and never gaining chroma; with
// the view flag the finding is shown instead, in grey with purple and green marks.
void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  if (q.x >= size.x || q.y >= size.y) return;
  vec4 c = texelFetch(lin, min(q, textureSize(lin, 0) - 1), 0);
  vec3 lab = texelFetch(lab_t, min(q, textureSize(lab_t, 0) - 1), 0).xyz;
  vec3 mk = texelFetch(masks, min(q, textureSize(masks, 0) - 1), 0).xyz;
  if (prm.view > 0.5) {
    float p = min(mk.y, 1.0), g = min(mk.z, 1.0);
    vec3 shown = vec3(0.35 + 0.45 * lab.x * (1.0 - 0.3 * min(p + g, 1.0)),
                      0.18 * (p * cos(radians(330.0)) + g * cos(radians(140.0))),
                      0.18 * (p * sin(radians(330.0)) + g * sin(radians(140.0))));
    imageStore(dst, q, vec4(max(oklab_rgb(prm.from_lms, shown), vec3(0.0)), c.w));
    return;
  }
  float m = mk.x;
  if (m <= 1e-4) {
    imageStore(dst, q, c);
    return;
  }
  vec3 ar = texelFetch(around_t, min(q, textureSize(around_t, 0) - 1), 0).xyz;
  vec2 rep = ar.z > 1e-6 ? ar.xy / ar.z : vec2(0.0);
  rep *= sstep(prm.clean_from, prm.clean_to, ar.z);
  float rc = length(rep), own = length(lab.yz);
  if (rc > own && rc > 0.0) rep *= own / rc;
  vec2 ab = lab.yz + m * (rep - lab.yz);
  imageStore(dst, q, vec4(max(oklab_rgb(prm.from_lms, vec3(lab.x, ab)), vec3(0.0)), c.w));
}
