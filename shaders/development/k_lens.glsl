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
// The four tables, one a row: a storage image's texels are loaded far more cheaply than a buffer's floats at
// places that differ from lane to lane.
layout(set = 0, binding = 3, r32f) readonly uniform image2D tab;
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
  return mix(imageLoad(tab, ivec2(i, which)).x, imageLoad(tab, ivec2(i + 1, which)).x, f);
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

void texels(ivec2 base, out vec4 t[16]) {
  ivec2 size = imageSize(src);
  for (int j = 0; j < 4; j++) {
    int y = clamp(base.y - 1 + j, 0, size.y - 1);
    for (int i = 0; i < 4; i++) t[4 * j + i] = imageLoad(src, ivec2(clamp(base.x - 1 + i, 0, size.x - 1), y));
  }
}

void main() {
  prm = prm_b.v;
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  bool inside = q.x < int(prm.part_width) && q.y < int(prm.part_height);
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
  vec3 gain = vec3(1.0);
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
  // The three points mostly share their texels (the colours' shifts are a fraction of a pixel over most of the
  // frame): red and blue take green's where their footing is green's and load their own only where it is not.
  // The own loads run in a loop of a per-invocation length, which a processor-run device leaves at once when no
  // invocation of the vector needs it, where a branch would run for all of them.
  Footing fr = footing(at[0]), fg = footing(at[1]), fb = footing(at[2]);
  vec4 t[16];
  texels(fg.base, t);
  vec3 out_c = vec3(resampled(t, fr, 0), resampled(t, fg, 1), resampled(t, fb, 2));
  int own_red = fr.base == fg.base ? 0 : 1;
  for (int n = 0; n < own_red; n++) {
    vec4 o[16];
    texels(fr.base, o);
    out_c.r = resampled(o, fr, 0);
  }
  int own_blue = fb.base == fg.base ? 0 : 1;
  for (int n = 0; n < own_blue; n++) {
    vec4 o[16];
    texels(fb.base, o);
    out_c.b = resampled(o, fb, 2);
  }
  out_c *= gain;
  if (inside) imageStore(dst, q, vec4(out_c, 1.0));
  // The same arithmetic on the same stored values as cap_prep, so the same plane to the bit.
  if (LUMA_ON && inside) imageStore(luma, q, vec4(sqrt(max(dot(vec3(0.25, 0.5, 0.25), out_c), 0.0))));
}
