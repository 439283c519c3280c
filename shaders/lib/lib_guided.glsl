// Local linear models of the guided filter from box means.
vec4 guided_model(vec4 v, float eps) {
  float a = (v.z - v.x * v.y) / (v.w - v.x * v.x + eps);
  float b = v.y - a * v.x;
  return vec4(a, b, 0.0, 0.0);
}
struct Models3 {
  vec4 a;
  vec4 b;
};
// u: means of (i, i*i, p0, p1); v: means of (p2, i*p0, i*p1, i*p2).
Models3 guided3_models(vec4 u, vec4 v, float eps) {
  float var = u.y - u.x * u.x + eps;
  vec3 mp = vec3(u.z, u.w, v.x);
  vec3 a = (v.yzw - u.x * mp) / var;
  vec3 b = mp - a * u.x;
  return Models3(vec4(a.x, b.x, a.y, b.y), vec4(a.z, b.z, 0.0, 0.0));
}
