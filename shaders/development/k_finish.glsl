// parts: lib_gamut
layout(set = 0, binding = 0, rgba32f) readonly uniform image2D src;
layout(set = 0, binding = 1, rgba32f) writeonly uniform image2D dst;
// A hue band's or the rendering's hue entry: hue shift (degrees), chroma factor, lightness factor.
struct HueEdit {
  float hue_shift, chroma, lightness;
};
// What the print's toning adds to Oklab a, b and L at one step of lightness.
struct Toning {
  float a, b, lightness;
};
layout(set = 0, binding = 2, std430) readonly buffer Prm {
  float ends_on, ends_gain, ends_black, ends_lift;
  float unused;
  float mono;
  float palette_on, chroma, nature, vibrance, bands_on;
  HueEdit bands[8];
  float palette_to_lms[9];
  float palette_from_lms[9];
  float to_space[9];
  float fit_luma[3];
  float fit_reach, fit_scale;
  float fit_to_lms[9];
  float fit_from_lms[9];
  float curve_is_gamma, gamma;
  float rendering_on;
  float chroma_gain[11];
  float knee_start, knee_end, lightness_from_chroma;
  HueEdit hues[36];
  float masks_on, whites, blacks;
  float part_x, part_y;
  float toning_on;
  Toning toning[TONING_STEPS];
} prm_b;
layout(set = 0, binding = 3, rgba32f) readonly uniform image2D masks;
// The tables read at a position of the pixel's own (gpu::finish_tables): row 0 the rendering's entry at each 10
// degrees of hue, its first two again past the last; row 1 its chroma gain at lightness x / 10 and at the next
// step; row 2 the hue bands, the first again past the last; row 3 the toning's steps.
layout(set = 0, binding = 4, rgba32f) readonly uniform image2D tables;
layout(local_size_x = 64, local_size_y = 4) in;
//--- code
// The last step of a development: whites and blacks on the perceptual values, the look's rendering, the colour
// controls, the way to white (or the print's toning), then the document's space, its gamut and its curve.

const float PI = 3.14159265358979;

// The parameters read at one place for every pixel, copied once at the top of the kernel: a processor-run device
// reads a buffer for all lanes at once only outside any branch, and loads each lane apart inside one. The tables
// read at a position of the pixel's own are in `tables`.
struct Fixed {
  float ends_on, ends_gain, ends_black, ends_lift;
  float mono, palette_on, chroma, nature, vibrance, bands_on;
  float palette_to_lms[9], palette_from_lms[9], to_space[9];
  float fit_luma[3];
  float fit_scale;
  float fit_to_lms[9], fit_from_lms[9];
  float curve_is_gamma, gamma, rendering_on;
  float knee_start, knee_end, lightness_from_chroma;
  float masks_on, whites, blacks, part_x, part_y, toning_on;
};
Fixed prm;

void read_fixed() {
  prm.ends_on = prm_b.ends_on;
  prm.ends_gain = prm_b.ends_gain;
  prm.ends_black = prm_b.ends_black;
  prm.ends_lift = prm_b.ends_lift;
  prm.mono = prm_b.mono;
  prm.palette_on = prm_b.palette_on;
  prm.chroma = prm_b.chroma;
  prm.nature = prm_b.nature;
  prm.vibrance = prm_b.vibrance;
  prm.bands_on = prm_b.bands_on;
  prm.palette_to_lms = prm_b.palette_to_lms;
  prm.palette_from_lms = prm_b.palette_from_lms;
  prm.to_space = prm_b.to_space;
  prm.fit_luma = prm_b.fit_luma;
  prm.fit_scale = prm_b.fit_scale;
  prm.fit_to_lms = prm_b.fit_to_lms;
  prm.fit_from_lms = prm_b.fit_from_lms;
  prm.curve_is_gamma = prm_b.curve_is_gamma;
  prm.gamma = prm_b.gamma;
  prm.rendering_on = prm_b.rendering_on;
  prm.knee_start = prm_b.knee_start;
  prm.knee_end = prm_b.knee_end;
  prm.lightness_from_chroma = prm_b.lightness_from_chroma;
  prm.masks_on = prm_b.masks_on;
  prm.whites = prm_b.whites;
  prm.blacks = prm_b.blacks;
  prm.part_x = prm_b.part_x;
  prm.part_y = prm_b.part_y;
  prm.toning_on = prm_b.toning_on;
}

// Which of the finish's steps can act, set when the pipeline is made (all by default): a software device runs
// both sides of a branch, so steps that are off are compiled out rather than skipped.
layout(constant_id = 0) const bool ENDS_ON = true;      // whites and blacks (ends_on, or the masks)
layout(constant_id = 1) const bool MASKS_ON = true;     // masks_on
layout(constant_id = 2) const bool RENDER_ON = true;    // the look's rendering, rendering_on
layout(constant_id = 3) const bool PALETTE_ON = true;   // the colour controls, palette_on or the masks
layout(constant_id = 4) const bool LUSH_ON = true;      // nature
layout(constant_id = 5) const bool SKIN_ON = true;      // vibrance
layout(constant_id = 6) const bool BANDS_ON = true;     // bands_on
layout(constant_id = 7) const bool COLOR_ON = true;     // the colour steps rather than the print's, mono
layout(constant_id = 8) const bool TONED_ON = true;     // the print's toning, toning_on

vec3 ends_of(float whites, float blacks) {
  float w = clamp(whites, -100.0, 100.0) / 100.0;
  float b = clamp(blacks, -100.0, 100.0) / 100.0;
  float stops = w >= 0.0 ? WHITE_STRETCH * powp(w, WHITE_CURVE) : -WHITE_PULL * powp(abs(w), WHITE_CURVE);
  float k = powp(abs(b), BLACK_CURVE);
  return vec3(exp2(stops), b < 0.0 ? BLACK_POINT * k : 0.0, b > 0.0 ? BLACK_LIFT * k : 0.0);
}

float ends_curve(float e, vec3 ends) {
  float gain = ends.x;
  float v = gain >= 1.0 ? e * (1.0 + (gain - 1.0) * sstep(0.0, WHITE_REACH, e))
                        : e * (1.0 - (1.0 - gain) * sstep(WHITE_PULL_FROM, 1.0, e));
  if (ends.y > 0.0) v = max(v - ends.y, 0.0) / (1.0 - ends.y);
  v = v + ends.z * (1.0 - sstep(0.0, BLACK_REACH, v));
  return clamp(v, 0.0, 1.0);
}

vec3 ends_tone(vec3 e, vec3 ends) {
  float hi = max3(e);
  float lo = min3(e);
  float h2 = ends_curve(hi, ends);
  float l2 = ends_curve(lo, ends);
  if (hi > lo) return l2 + (h2 - l2) * (e - lo) / (hi - lo);
  return vec3(h2);
}

float hue_deg(vec3 lab) {
  float h = degrees(atan(lab.z, lab.y));
  return h < 0.0 ? h + 360.0 : h;
}

vec3 lab_at(float l, float c, float hd) {
  float r = radians(hd);
  return vec3(l, c * cos(r), c * sin(r));
}

vec3 render(vec3 t) {
  if (!RENDER_ON || prm.rendering_on < 0.5) return t;
  vec3 lab = oklab(prm.palette_to_lms, max(t, vec3(0.0)));
  float c = sqrt(lab.y * lab.y + lab.z * lab.z);
  if (!(c > 1e-7)) return t;
  float fl = clamp(lab.x, 0.0, 1.0) * 10.0;
  int i = min(int(floor(fl)), 9);
  vec2 gains = imageLoad(tables, ivec2(i, 1)).xy;
  float gl = mix(gains.x, gains.y, fl - float(i));
  float w = sstep(0.0, 0.04, c);
  float hd = hue_deg(lab);
  float hf = hd / 10.0;
  // 0..36 (360 degrees reads the repeated first entry); clamped only so that no hue reads outside the table.
  int j0 = clamp(int(floor(hf)), 0, 36);
  float f = hf - floor(hf);
  vec3 e0 = imageLoad(tables, ivec2(j0, 0)).xyz;
  vec3 e1 = imageLoad(tables, ivec2(j0 + 1, 0)).xyz;
  vec3 e = mix(e0, e1, f);
  float h = hd + e.x * w;
  float c2 = c * gl * (1.0 + (e.y - 1.0) * w);
  float start = prm.knee_start;
  float limit = prm.knee_end;
  if (c2 > start) {
    float x = c2 - start;
    c2 = start + x / (1.0 + x / (limit - start));
  }
  float l2 = max(lab.x * (1.0 + (e.z - 1.0) * w) - prm.lightness_from_chroma * c2 * c2, 0.0);
  return oklab_rgb(prm.palette_from_lms, lab_at(l2, c2, h));
}

vec3 palette(vec3 t, float more) {
  if (!PALETTE_ON || (prm.palette_on < 0.5 && more == 1.0)) return t;
  vec3 lab = oklab(prm.palette_to_lms, max(t, vec3(0.0)));
  float c = sqrt(lab.y * lab.y + lab.z * lab.z);
  if (c < 1e-6) return t;
  float hd = hue_deg(lab);
  float h = hd;
  float k = prm.chroma * more;
  float l = lab.x;
  if (LUSH_ON && prm.nature != 0.0) {
    float lush = sstep(105.0, 140.0, hd) * (1.0 - sstep(265.0, 300.0, hd));
    k *= 1.0 + prm.nature * lush;
  }
  if (SKIN_ON && prm.vibrance != 0.0) {
    float skin = sstep(20.0, 40.0, hd) * (1.0 - sstep(70.0, 90.0, hd));
    k *= 1.0 + prm.vibrance * (1.0 - sstep(0.0, 0.2, c)) * (1.0 - 0.5 * skin);
  }
  if (BANDS_ON && prm.bands_on > 0.5) {
    float hh = hd < BAND_HUES[0] ? hd + 360.0 : hd;
    int b0 = 7;
    for (int i = 0; i < 7; i++)
      if (hh >= BAND_HUES[i] && hh < BAND_HUES[i + 1]) b0 = i;
    float lo = BAND_HUES[b0];
    float hi = b0 == 7 ? BAND_HUES[0] + 360.0 : BAND_HUES[(b0 + 1) % 8];
    float tt = (hh - lo) / (hi - lo);
    float w0 = (1.0 + cos(PI * tt)) / 2.0;
    float w1 = 1.0 - w0;
    vec3 e0 = imageLoad(tables, ivec2(b0, 2)).xyz;
    vec3 e1 = imageLoad(tables, ivec2(b0 + 1, 2)).xyz;
    h += w0 * e0.x + w1 * e1.x;
    k *= 1.0 + (w0 * e0.y + w1 * e1.y - 1.0);
    l *= 1.0 + (w0 * e0.z + w1 * e1.z - 1.0) * sstep(0.0, 0.08, c);
  }
  return oklab_rgb(prm.palette_from_lms, lab_at(max(l, 0.0), c * max(k, 0.0), h));
}

vec3 to_white(vec3 t) {
  float y = dot(LUMA, t);
  if (y >= 1.0) return vec3(1.0);
  float fade = sstep(WHITE_FROM, 1.0, y);
  float k = 1.0 - fade * fade;
  float m = max3(t);
  if (y + (m - y) * k > 1.0) k = (1.0 - y) / (m - y);
  return vec3(y) + (t - vec3(y)) * k;
}

vec3 toned(vec3 t) {
  vec3 lab = oklab(prm.palette_to_lms, max(t, vec3(0.0)));
  float f = clamp(lab.x, 0.0, 1.0) * float(TONING_STEPS - 1);
  int i = min(int(floor(f)), TONING_STEPS - 2);
  float w = f - float(i);
  int at = max(i, 0);  // only so that no colour reads outside the table
  vec3 a0 = imageLoad(tables, ivec2(at, 3)).xyz;
  vec3 a1 = imageLoad(tables, ivec2(at + 1, 3)).xyz;
  vec3 add = mix(a0, a1, w);
  return oklab_rgb(prm.palette_from_lms, vec3(max(lab.x + add.z, 0.0), lab.y + add.x, lab.z + add.y));
}

// Both sides of a choice run on a software device: the curve's one power takes its exponent by the choice.
float encode(float v) {
  float a = abs(v);
  bool srgb = prm.curve_is_gamma < 0.5;
  float p = powp(a, srgb ? 1.0 / 2.4 : 1.0 / prm.gamma);
  float e = srgb ? (a <= 0.0031308 ? 12.92 * a : 1.055 * p - 0.055) : p;
  return v < 0.0 ? -e : e;
}

void main() {
  read_fixed();
  ivec2 g = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(dst);
  bool inside = g.x < size.x && g.y < size.y;
  ivec2 q = min(g + ivec2(int(prm.part_x), int(prm.part_y)), imageSize(src) - 1);
  vec3 t = imageLoad(src, q).xyz;
  vec3 ends = vec3(prm.ends_gain, prm.ends_black, prm.ends_lift);
  bool on = prm.ends_on > 0.5;
  float more = 1.0;
  if (MASKS_ON && prm.masks_on > 0.5) {
    vec4 l = imageLoad(masks, min(q, imageSize(masks) - 1));
    if (l.x != 0.0 || l.y != 0.0) {
      ends = ends_of(prm.whites + l.x, prm.blacks + l.y);
      on = true;
    }
    more = max(1.0 + l.z / 100.0, 0.0);
  }
  if (ENDS_ON && on) {
    vec3 e = vec3(to_perceptual(t.r), to_perceptual(t.g), to_perceptual(t.b));
    e = ends_tone(e, ends);
    t = vec3(from_perceptual(e.r), from_perceptual(e.g), from_perceptual(e.b));
  }
  if (COLOR_ON && prm.mono < 0.5)
    t = to_white(palette(render(t), more));
  else if (TONED_ON && prm.toning_on > 0.5)
    t = toned(t);
  vec3 rgb = gamut_fit(prm.fit_luma, prm.fit_scale, prm.fit_to_lms, prm.fit_from_lms, mat9(prm.to_space, t));
  if (inside) imageStore(dst, g, vec4(encode(rgb.r), encode(rgb.g), encode(rgb.b), 1.0));
}
