layout(set = 0, binding = 0, rgba32f) readonly uniform image2D src;
layout(set = 0, binding = 1, rgba32f) writeonly uniform image2D dst;
struct LensPrm {
  float part_width, part_height;
  float centre_x, centre_y, half_diagonal;
  float distortion, distortion_fit;
  float red_scale, fill;
  float red_fit0, blue_fit0;
  float profile_on, profile_radius, distortion_reach, colour_reach, table_size;
  float red_fit1, red_fit2, blue_fit1, blue_fit2;
  float blue_scale;
};
layout(set = 0, binding = 2, std430) readonly buffer Prm { LensPrm v; } prm_b;
// The four tables, one a row, texel i holding entries i and i + 1: a storage image's texels are loaded far more
// cheaply than a buffer's floats at places that differ from lane to lane, and a lookup then loads once.
layout(set = 0, binding = 3, rg32f) readonly uniform image2D tab;
// Capture sharpening's first plane, the camera luminance in square-root light (cap_prep's), when LUMA_ON: worked
// out here from the colour as it is stored, so that capture does not read the whole image back for it.
layout(set = 0, binding = 4, r32f) writeonly uniform image2D luma;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// The lens's distortion, lateral colour and vignetting undone, the manual distortion and colour scales and the
// measured colour fringing applied, in one bicubic resampling of linear light. Positions are taken in the whole
// frame; the part's texels are read with edges extended. The source is read as a storage image: a processor-run
// device loads a texel of one far more cheaply than it fetches one through its sampler code.

// The parameters, copied once at the top of the kernel: a processor-run device reads a buffer at one place for
// all lanes at once only outside any branch, so no invocation returns early either.
LensPrm prm;

// Which way the positions are found, set when the pipeline is made (both by default): a software device runs both
// sides of a branch, so the way not taken is compiled out rather than skipped.
layout(constant_id = 0) const bool SHARED_ON = true;   // one profile lookup for the three colours
layout(constant_id = 1) const bool EACH_ON = true;     // a position per colour
layout(constant_id = 2) const bool PROFILE_ON = true;  // profile_on
layout(constant_id = 3) const bool LUMA_ON = false;    // capture sharpening runs next

float table(int which, float v, float most) {
  int n = int(prm.table_size);
  float pos = v / most * float(n - 1);
  pos = isnan(pos) ? 0.0 : clamp(pos, 0.0, float(n - 1));
  int i = min(int(floor(pos)), n - 2);
  float f = pos - float(i);
  vec2 e = imageLoad(tab, ivec2(i, which)).xy;
  return mix(e.x, e.y, f);
}

struct Source {
  vec2 red;
  vec2 green;
  vec2 blue;
  float gain;
};

Source source(vec2 p) {
  float r = length(p) * prm.profile_radius;
  float kd = table(0, r, prm.distortion_reach);
  vec2 g = p * kd;
  float rg = r * kd;
  return Source(g * table(1, rg, prm.colour_reach), g, g * table(2, rg, prm.colour_reach), table(3, rg, prm.colour_reach));
}

vec4 cr_weights(float t) {
  float t2 = t * t;
  float t3 = t2 * t;
  return vec4(-0.5 * t3 + t2 - 0.5 * t, 1.5 * t3 - 2.5 * t2 + 1.0, -1.5 * t3 + 2.0 * t2 + 0.5 * t, 0.5 * t3 - 0.5 * t2);
}

// A point's Catmull-Rom footing: the first of its 4 x 4 texels and the weights of their columns and rows.
struct Footing {
  ivec2 base;
  vec4 wx, wy;
};

Footing footing(vec2 at) {
  vec2 p = clamp(at, vec2(0.0), vec2(prm.part_width - 1.0, prm.part_height - 1.0));
  vec2 base = floor(p);
  vec2 f = p - base;
  return Footing(ivec2(base), cr_weights(f.x), cr_weights(f.y));
}

// One channel of the resampling from the 4 x 4 texels of its footing (row by row, the newest last): the sums of
// all three channels, in their order, for that one.
float resampled(vec4 t[16], Footing k, int c) {
  float sum = 0.0;
  for (int j = 0; j < 4; j++) {
    float row = 0.0;
    for (int i = 0; i < 4; i++) row += k.wx[i] * t[4 * j + i][c];
    sum += k.wy[j] * row;
  }
  return max(sum, 0.0);
}

// One row of a channel's resampling from that row's four texels, as resampled sums it.
float row_of(vec4 wx, vec4 a, vec4 b, vec4 c, vec4 d, int ch) {
  float row = 0.0;
  row += wx[0] * a[ch];
  row += wx[1] * b[ch];
  row += wx[2] * c[ch];
  row += wx[3] * d[ch];
  return row;
}

void texels(ivec2 base, out vec4 t[16]) {
  ivec2 size = imageSize(src);
  for (int j = 0; j < 4; j++) {
    int y = clamp(base.y - 1 + j, 0, size.y - 1);
    for (int i = 0; i < 4; i++) t[4 * j + i] = imageLoad(src, ivec2(clamp(base.x - 1 + i, 0, size.x - 1), y));
  }
}

// Where pixel q's three colours come from: their footings and the gain.
void place(ivec2 q, out Footing fr, out Footing fg, out Footing fb, out vec3 gain) {
  vec2 c = vec2(prm.centre_x, prm.centre_y);
  vec2 d = vec2(q) + 0.5 - c;
  float r2 = dot(d, d) / (prm.half_diagonal * prm.half_diagonal);
  float s = (1.0 + prm.distortion * r2) * prm.distortion_fit;
  float rr = min(r2, 1.5);
  vec3 measured = vec3(prm.red_fit0 + prm.red_fit1 * rr + prm.red_fit2 * rr * rr, 1.0,
                       prm.blue_fit0 + prm.blue_fit1 * rr + prm.blue_fit2 * rr * rr);
  vec3 manual = vec3(prm.red_scale, 1.0, prm.blue_scale);
  bool profile = prm.profile_on != 0.0;
  vec2 at[3];
  gain = vec3(1.0);
  if (SHARED_ON && profile && prm.red_scale == 1.0 && prm.blue_scale == 1.0) {
    Source src_p = source(d * s / prm.fill);
    at[0] = c + src_p.red * measured.x - 0.5;
    at[1] = c + src_p.green * measured.y - 0.5;
    at[2] = c + src_p.blue * measured.z - 0.5;
    gain = vec3(src_p.gain);
  } else if (EACH_ON) {
    for (int k = 0; k < 3; k++) {
      vec2 m = d * s * measured[k] * manual[k];
      if (PROFILE_ON && profile) {
        Source sp = source(m / prm.fill);
        at[k] = c + (k == 0 ? sp.red : k == 1 ? sp.green : sp.blue) - 0.5;
        gain[k] = sp.gain;
      } else {
        at[k] = c + m - 0.5;
      }
    }
  }
  fr = footing(at[0]);
  fg = footing(at[1]);
  fb = footing(at[2]);
}

// Four pixels' values of channel ch from one block of 7 x 4 texels at at, where the first's footing is f0 and
// each next one's a texel to the right: the sums of resampled, term by term, so the same bits as from each own
// block.
void quad_of(ivec2 at, Footing f0, Footing f1, Footing f2, Footing f3, int ch, inout float v0, inout float v1,
             inout float v2, inout float v3) {
  ivec2 size = imageSize(src);
  int xa = clamp(at.x - 1, 0, size.x - 1), xb = clamp(at.x, 0, size.x - 1), xc = clamp(at.x + 1, 0, size.x - 1);
  int xd = clamp(at.x + 2, 0, size.x - 1), xe = clamp(at.x + 3, 0, size.x - 1), xf = clamp(at.x + 4, 0, size.x - 1);
  int xg = clamp(at.x + 5, 0, size.x - 1);
  float s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  for (int j = 0; j < 4; j++) {
    int y = clamp(at.y - 1 + j, 0, size.y - 1);
    vec4 a = imageLoad(src, ivec2(xa, y)), b = imageLoad(src, ivec2(xb, y)), c = imageLoad(src, ivec2(xc, y));
    vec4 d = imageLoad(src, ivec2(xd, y)), e = imageLoad(src, ivec2(xe, y)), f = imageLoad(src, ivec2(xf, y));
    vec4 g = imageLoad(src, ivec2(xg, y));
    s0 += f0.wy[j] * row_of(f0.wx, a, b, c, d, ch);
    s1 += f1.wy[j] * row_of(f1.wx, b, c, d, e, ch);
    s2 += f2.wy[j] * row_of(f2.wx, c, d, e, f, ch);
    s3 += f3.wy[j] * row_of(f3.wx, d, e, f, g, ch);
  }
  v0 = max(s0, 0.0);
  v1 = max(s1, 0.0);
  v2 = max(s2, 0.0);
  v3 = max(s3, 0.0);
}

// One pixel's channel ch from its own 4 x 4 texels.
float own_of(Footing f, int ch) {
  vec4 o[16];
  texels(f.base, o);
  return resampled(o, f, ch);
}

void main() {
  prm = prm_b.v;
  // Four pixels side by side: their points mostly fall a texel apart and the three colours' a fraction of a pixel
  // from each other, so all four come from one block of 7 x 4 texels at the first one's green footing (held in
  // plain variables, which a processor-run device keeps far better than an array). A colour whose footings are
  // not where the block has them but still a texel apart (red or blue of a lateral fringe, over most of a frame)
  // loads a block of its own for the four; any other loads its own 4 x 4 texels for each pixel. Each in a loop of
  // a per-invocation length, which a processor-run device leaves at once when no invocation of the vector needs
  // it, where a branch would run for all of them.
  ivec2 next = ivec2(1, 0);
  ivec2 q0 = ivec2(int(gl_GlobalInvocationID.x) * 4, int(gl_GlobalInvocationID.y));
  ivec2 q1 = q0 + next, q2 = q0 + 2 * next, q3 = q0 + 3 * next;
  Footing r0, g0, b0, r1, g1, b1, r2, g2, b2, r3, g3, b3;
  vec3 gain0, gain1, gain2, gain3;
  place(q0, r0, g0, b0, gain0);
  place(q1, r1, g1, b1, gain1);
  place(q2, r2, g2, b2, gain2);
  place(q3, r3, g3, b3, gain3);
  ivec2 at0 = g0.base, at1 = at0 + next, at2 = at0 + 2 * next, at3 = at0 + 3 * next;
  ivec2 size = imageSize(src);
  int xa = clamp(at0.x - 1, 0, size.x - 1), xb = clamp(at0.x, 0, size.x - 1), xc = clamp(at0.x + 1, 0, size.x - 1);
  int xd = clamp(at0.x + 2, 0, size.x - 1), xe = clamp(at0.x + 3, 0, size.x - 1);
  int xf = clamp(at0.x + 4, 0, size.x - 1), xg = clamp(at0.x + 5, 0, size.x - 1);
  vec3 s0 = vec3(0.0), s1 = vec3(0.0), s2 = vec3(0.0), s3 = vec3(0.0);
  for (int j = 0; j < 4; j++) {
    int y = clamp(at0.y - 1 + j, 0, size.y - 1);
    vec4 a = imageLoad(src, ivec2(xa, y)), b = imageLoad(src, ivec2(xb, y)), c = imageLoad(src, ivec2(xc, y));
    vec4 d = imageLoad(src, ivec2(xd, y)), e = imageLoad(src, ivec2(xe, y)), f = imageLoad(src, ivec2(xf, y));
    vec4 g = imageLoad(src, ivec2(xg, y));
    s0.r += r0.wy[j] * row_of(r0.wx, a, b, c, d, 0);
    s0.g += g0.wy[j] * row_of(g0.wx, a, b, c, d, 1);
    s0.b += b0.wy[j] * row_of(b0.wx, a, b, c, d, 2);
    s1.r += r1.wy[j] * row_of(r1.wx, b, c, d, e, 0);
    s1.g += g1.wy[j] * row_of(g1.wx, b, c, d, e, 1);
    s1.b += b1.wy[j] * row_of(b1.wx, b, c, d, e, 2);
    s2.r += r2.wy[j] * row_of(r2.wx, c, d, e, f, 0);
    s2.g += g2.wy[j] * row_of(g2.wx, c, d, e, f, 1);
    s2.b += b2.wy[j] * row_of(b2.wx, c, d, e, f, 2);
    s3.r += r3.wy[j] * row_of(r3.wx, d, e, f, g, 0);
    s3.g += g3.wy[j] * row_of(g3.wx, d, e, f, g, 1);
    s3.b += b3.wy[j] * row_of(b3.wx, d, e, f, g, 2);
  }
  vec3 out0 = max(s0, vec3(0.0)), out1 = max(s1, vec3(0.0)), out2 = max(s2, vec3(0.0)), out3 = max(s3, vec3(0.0));
  bool red_quad = (r0.base != at0 || r1.base != at1 || r2.base != at2 || r3.base != at3) &&
                  r1.base == r0.base + next && r2.base == r0.base + 2 * next && r3.base == r0.base + 3 * next;
  bool blue_quad = (b0.base != at0 || b1.base != at1 || b2.base != at2 || b3.base != at3) &&
                   b1.base == b0.base + next && b2.base == b0.base + 2 * next && b3.base == b0.base + 3 * next;
  for (int n = 0; n < (red_quad ? 1 : 0); n++) quad_of(r0.base, r0, r1, r2, r3, 0, out0.r, out1.r, out2.r, out3.r);
  for (int n = 0; n < (blue_quad ? 1 : 0); n++) quad_of(b0.base, b0, b1, b2, b3, 2, out0.b, out1.b, out2.b, out3.b);
  for (int n = 0; n < (r0.base == at0 || red_quad ? 0 : 1); n++) out0.r = own_of(r0, 0);
  for (int n = 0; n < (r1.base == at1 || red_quad ? 0 : 1); n++) out1.r = own_of(r1, 0);
  for (int n = 0; n < (r2.base == at2 || red_quad ? 0 : 1); n++) out2.r = own_of(r2, 0);
  for (int n = 0; n < (r3.base == at3 || red_quad ? 0 : 1); n++) out3.r = own_of(r3, 0);
  for (int n = 0; n < (g1.base == at1 ? 0 : 1); n++) out1.g = own_of(g1, 1);
  for (int n = 0; n < (g2.base == at2 ? 0 : 1); n++) out2.g = own_of(g2, 1);
  for (int n = 0; n < (g3.base == at3 ? 0 : 1); n++) out3.g = own_of(g3, 1);
  for (int n = 0; n < (b0.base == at0 || blue_quad ? 0 : 1); n++) out0.b = own_of(b0, 2);
  for (int n = 0; n < (b1.base == at1 || blue_quad ? 0 : 1); n++) out1.b = own_of(b1, 2);
  for (int n = 0; n < (b2.base == at2 || blue_quad ? 0 : 1); n++) out2.b = own_of(b2, 2);
  for (int n = 0; n < (b3.base == at3 || blue_quad ? 0 : 1); n++) out3.b = own_of(b3, 2);
  out0 *= gain0;
  out1 *= gain1;
  out2 *= gain2;
  out3 *= gain3;
  int pw = int(prm.part_width), ph = int(prm.part_height);
  bool in0 = q0.x < pw && q0.y < ph, in1 = q1.x < pw && q1.y < ph, in2 = q2.x < pw && q2.y < ph;
  bool in3 = q3.x < pw && q3.y < ph;
  if (in0) imageStore(dst, q0, vec4(out0, 1.0));
  if (in1) imageStore(dst, q1, vec4(out1, 1.0));
  if (in2) imageStore(dst, q2, vec4(out2, 1.0));
  if (in3) imageStore(dst, q3, vec4(out3, 1.0));
  // The same arithmetic on the same stored values as cap_prep, so the same plane to the bit.
  if (LUMA_ON && in0) imageStore(luma, q0, vec4(sqrt(max(dot(vec3(0.25, 0.5, 0.25), out0), 0.0))));
  if (LUMA_ON && in1) imageStore(luma, q1, vec4(sqrt(max(dot(vec3(0.25, 0.5, 0.25), out1), 0.0))));
  if (LUMA_ON && in2) imageStore(luma, q2, vec4(sqrt(max(dot(vec3(0.25, 0.5, 0.25), out2), 0.0))));
  if (LUMA_ON && in3) imageStore(luma, q3, vec4(sqrt(max(dot(vec3(0.25, 0.5, 0.25), out3), 0.0))));
}
