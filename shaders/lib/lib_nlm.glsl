// Shared tile of non-local means: 32 x 32 pixels a workgroup with a margin of the search plus patch radius.
const int NL_B = 32;
const int NL_R = 6;
const int NL_M = 8;
const int NL_N = 48;
shared float nl_tile[2304];
struct Six {
  vec3 a;
  vec3 b;
};
Six nl_six(int k) {
  return Six(vec3(nl_tile[k], nl_tile[k + 1], nl_tile[k + 2]), vec3(nl_tile[k + 3], nl_tile[k + 4], nl_tile[k + 5]));
}
// Five-wide sums of squared differences for the block's left pixel (values 0..4) and right pixel (1..5).
vec2 nl_fives(int o, int n) {
  Six s = nl_six(o);
  Six t = nl_six(n);
  vec3 qa = (s.a - t.a) * (s.a - t.a);
  vec3 qb = (s.b - t.b) * (s.b - t.b);
  float m = qa.y + qa.z + qb.x + qb.y;
  return vec2(m + qa.x, m + qb.z);
}
