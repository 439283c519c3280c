// The join of noise reduction from the chroma models at a pixel (u: TA, v: TB), with the near models' bound, for
// the kernels that read the models (nr_join) and that average them as they go (nr_join_slide_v). The kernel
// declares the planes guide, noise, y, blur, na and nb and the parameter block prm of nr_join's switches.
// Which steps can act, set when the pipeline is made (all by default): a software device runs both sides of a
// branch, so steps that are off are compiled out rather than skipped.
layout(constant_id = 0) const bool MODELS_ON = true;   // prm.models_on
layout(constant_id = 1) const bool SHARPEN_ON = true;  // prm.sharpen
layout(constant_id = 2) const bool NEAR_ON = true;     // prm.near_strength
layout(constant_id = 3) const bool LINEAR_ON = true;   // prm.linear_light
// A kernel whose caller always sets LINEAR_ON exactly as prm.linear_light's test comes out defines NR_LINEAR_FIXED 1:
// the test is then left out, so that on linear light the perceptual join's powers and loads compile out instead of
// running beside it.
#ifndef NR_LINEAR_FIXED
#define NR_LINEAR_FIXED 0
#endif
// The guide at the pixel; a kernel that holds it already defines this to take it instead of loading it again.
#ifndef NR_GUIDE_AT
#define NR_GUIDE_AT(q) NR_LOAD(guide, min(q, NR_SIZE(guide) - 1)).x
#endif
// The cleaned luminance and chroma joined back into colour, sharpened outside the noise.
vec4 nr_join_at(ivec2 q, vec4 u, vec4 v) {
  float i = NR_GUIDE_AT(q);
  vec3 ch = MODELS_ON && prm.models_on > 0.5 ? vec3(u.x * i + u.y, u.z * i + u.w, v.x * i + v.y)
                                              : vec3(u.z, u.w, v.x);
  bool linear = LINEAR_ON && (NR_LINEAR_FIXED != 0 || prm.linear_light > 0.5);
  if (NEAR_ON && prm.near_strength > 0.0) {
    vec4 a = NR_LOAD(na, min(q, NR_SIZE(na) - 1));
    vec4 b = NR_LOAD_B(nb, min(q, NR_SIZE_B(nb) - 1));
    vec3 near = vec3(a.x * i + a.y, a.z * i + a.w, b.x * i + b.y);
    vec3 d = near - ch;
    float t = prm.near_strength * NR_LOAD(noise, min(q, NR_SIZE(noise) - 1)).x;
    if (linear) t *= PERCEPTUAL * pow(max(NR_LOAD(y, q).x, 1e-5), 1.0 - 1.0 / PERCEPTUAL);
    ch = ch + d * max(vec3(1.0) - vec3(t * t) / max(d * d, vec3(1e-12)), vec3(0.0));
  }
  return nr_color(q, ch.x, ch.y, ch.z, SHARPEN_ON ? prm.sharpen : 0.0, prm.threshold, prm.by_noise, linear);
}
