// Last step of noise reduction and sharpening, from the kernel's textures y, blur and noise.
vec4 nr_color(ivec2 q, float cb, float cr, float cg, float amount, float threshold0, float by_noise, bool linear) {
  float l = texelFetch(y, q, 0).x;
  if (linear) return vec4(l + cr, l + cg, l + cb, 1.0);
  if (amount > 0.0) {
    float threshold = threshold0 + by_noise * texelFetch(noise, q, 0).x;
    float diff = l - texelFetch(blur, q, 0).x;
    float t = min(abs(diff) / (2.0 * threshold), 1.0);
    l = l + diff * amount * t;
  }
  float yy = max(l, 0.0);
  return vec4(from_perceptual(yy + cr), from_perceptual(yy + cg), from_perceptual(yy + cb), 1.0);
}
