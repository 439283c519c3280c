// The noise deviation's steps, for the kernels that make them pixel by pixel (nr_shot, nr_gain, nr_sigma) and those
// that make them as the box means between them slide (nr_gain_rows, nr_gain_shot_rows, nr_sigma_cols).
// The luminance of the light as decoded (c0), balanced as shot (gains): what the noise was measured on; luma weighs
// the balanced channels and luma_roots their root products (red-green, green-blue, red-blue).
float nr_shot_of(vec3 c0, vec3 gains, vec3 luma, vec3 luma_roots) {
  vec3 c = c0 * gains;
  vec3 p = max(c, vec3(0.0));
  vec3 roots = vec3(sqrt(p.x * p.y), sqrt(p.y * p.z), sqrt(p.x * p.z));
  return dot(luma, c) + dot(luma_roots, roots);
}
// The light now (v, from the perceptual luminance y) against the light as shot x, for the local regression of the
// gain: (v, x, x x, x v).
vec4 nr_gain_of(float y, float x) {
  float v = from_perceptual(y);
  return vec4(v, x, x * x, x * v);
}
// The noise deviation in perceptual units from the box means m of nr_gain_of's values: shot and read noise grown
// with the light as decoded, times the light's gain since, times the slope of the perceptual curve.
float nr_sigma_of(vec4 m, float gray_deviation, float fine_factor, float read_floor) {
  float y = max(m.x, 1e-5), x = max(m.y, 1e-6);
  float vx = m.z - m.y * m.y;
  float gain = y / x;
  if (vx > 1e-10 * x * x) gain = (m.w - m.y * m.x) / vx;
  gain = clamp(gain, 1.0 / 64.0, 64.0);
  return gray_deviation * sqrt((x + read_floor) / (0.18 + read_floor)) * gain / PERCEPTUAL *
         pow(y, 1.0 / PERCEPTUAL - 1.0) * fine_factor;
}
