// Perceptual luminance and the chroma differences of a colour, packed for the three-plane guided filter:
// a = (y, y^2, cb, cr), b = (cg, y cb, y cr, y cg).
struct NrPrep {
  float y;
  vec4 a;
  vec4 b;
};
// The perceptual luminance of a colour, and its chroma differences (blue, red, green) against it: a kernel that
// holds y already works out the differences from it alone.
float nr_luma_of(vec3 c) { return to_perceptual(dot(LUMA, c)); }
vec3 nr_chroma_of(vec3 c, float y) { return vec3(to_perceptual(c.z) - y, to_perceptual(c.x) - y, to_perceptual(c.y) - y); }
NrPrep nr_prep_of(vec3 c) {
  float y = nr_luma_of(c);
  vec3 d = nr_chroma_of(c, y);
  float cb = d.x, cr = d.y, cg = d.z;
  return NrPrep(y, vec4(y, y * y, cb, cr), vec4(cg, y * cb, y * cr, y * cg));
}

// The same on linear light: the linear luminance l and linear chroma differences, guided by the perceptual
// luminance y.
struct NrPrepLinear {
  float y;
  float l;
  vec4 a;
  vec4 b;
};
NrPrepLinear nr_prep_linear_of(vec3 c) {
  float l = dot(LUMA, c);
  float y = to_perceptual(l);
  float cb = c.z - l, cr = c.x - l, cg = c.y - l;
  return NrPrepLinear(y, l, vec4(y, y * y, cb, cr), vec4(cg, y * cb, y * cr, y * cg));
}
