// How the kernel reads its planes: fetched through the sampler unless it reads them as storage images.
#ifndef NR_LOAD
#define NR_LOAD(plane, q) texelFetch(plane, q, 0)
#define NR_SIZE(plane) textureSize(plane, 0)
#endif
// The near models' second plane, which may be read another way (its format is not the same on every path).
#ifndef NR_LOAD_B
#define NR_LOAD_B(plane, q) NR_LOAD(plane, q)
#define NR_SIZE_B(plane) NR_SIZE(plane)
#endif
// A kernel that holds a plane's value at the pixel already, or knows two slots hold one plane, defines these to
// take it instead of loading it again.
#ifndef NR_Y_AT
#define NR_Y_AT(q) NR_LOAD(y, q).x
#endif
#ifndef NR_NOISE_AT
#define NR_NOISE_AT(q) NR_LOAD(noise, q).x
#endif
// Last step of noise reduction and sharpening, from the kernel's textures y and noise and the blurred
// luminance at the pixel (read only when sharpening).
vec4 nr_color_of(ivec2 q, float cb, float cr, float cg, float amount, float threshold0, float by_noise, bool linear,
                 float blurred) {
  float l = NR_Y_AT(q);
  if (linear) return vec4(l + cr, l + cg, l + cb, 1.0);
  // The sharpened value is worked out whatever the amount and then picked: a processor-run device runs both sides
  // of a branch anyway, and a load outside one is not masked lane by lane.
  float threshold = threshold0 + by_noise * NR_NOISE_AT(q);
  float diff = l - blurred;
  float t = min(abs(diff) / (2.0 * threshold), 1.0);
  l = amount > 0.0 ? l + diff * amount * t : l;
  float yy = max(l, 0.0);
  return vec4(from_perceptual(yy + cr), from_perceptual(yy + cg), from_perceptual(yy + cb), 1.0);
}

// The same, the blurred luminance read from the kernel's texture blur.
vec4 nr_color(ivec2 q, float cb, float cr, float cg, float amount, float threshold0, float by_noise, bool linear) {
  float b = NR_LOAD(blur, q).x;
  float blurred = amount > 0.0 && !linear ? b : 0.0;
  return nr_color_of(q, cb, cr, cg, amount, threshold0, by_noise, linear, blurred);
}
