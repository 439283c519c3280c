// parts: lib_blend lib_mode lib_positive lib_part
layout(set = 0, binding = 0) uniform texture2D backdrop;
layout(set = 0, binding = 1) uniform texture2D own_mask;
layout(set = 0, binding = 2) uniform texture2D base_image;
layout(set = 0, binding = 3) uniform texture2D base_mask;
layout(set = 0, binding = 4, rgba32f) writeonly uniform image2D dst;
// The selection view's qualifier (on bit 1024): its values, then the power of its space's curve (0 for sRGB's),
// the matrix from that space to linear sRGB by rows and 1 when the space is sRGB.
struct KeyView {
  float on;
  float hue;
  float hue_width;
  float chroma_from;
  float chroma_to;
  float lum_from;
  float lum_to;
  float soft;
  float invert;
  float curve;
  float to_srgb[9];
  float is_srgb;
};
layout(set = 0, binding = 5, std430) readonly buffer Prm {
  float blend_mode;
  float opacity;
  float flags;
  float on;
  float contrast_slope;
  float highlights;
  float shadows;
  float whites;
  float blacks;
  float vibrance;
  float saturation;
  float grade_size;
  float grade_mix;
  float exposure_steps;
  float curve_steps;
  float space_is_srgb;
  float doc_space[20];
  float srgb_space[20];
  KeyView key[];  // one record when the layer shows what it selects (on bit 1024), else none
} prm;
layout(set = 0, binding = 6, std430) readonly buffer Tab { float tab[]; };
layout(set = 0, binding = 7, std430) readonly buffer Grade { float grade[]; };
layout(set = 0, binding = 8, std430) readonly buffer Scn { float scn[]; };
layout(set = 0, binding = 9, std430) readonly buffer Win { int win[]; };
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// Linear read of a table of n + 1 entries at base, v in 0..1.
float ad_lut(int base, int n, float v) {
  float x = clamp(v, 0.0, 1.0) * float(n);
  int i = min(int(x), n - 1);
  return tab[base + i] + (tab[base + i + 1] - tab[base + i]) * (x - float(i));
}
float ad_smooth(float t) {
  float u = clamp(t, 0.0, 1.0);
  return u * u * (3.0 - 2.0 * u);
}
vec3 ad_toned(vec3 c0, int on) {
  vec3 c = c0;
  if ((on & 1) != 0) return c;
  if ((on & 512) != 0) c = sc_in_space(c, prm.space_is_srgb != 0.0, sp_read(prm.doc_space), sp_read(prm.srgb_space));
  if ((on & 2) != 0) return c;
  int ne = int(prm.exposure_steps);
  if ((on & 4) != 0)
    for (int k = 0; k < 3; ++k) c[k] = ad_lut(k * (ne + 1), ne, c[k]);
  float slope = prm.contrast_slope;
  if (slope != 1.0) c = slope * (c - 0.5) + 0.5;
  float hi = prm.highlights, sh = prm.shadows;
  if (hi != 0.0 || sh != 0.0) {
    float y = clamp(0.3 * c.x + 0.59 * c.y + 0.11 * c.z, 0.0, 1.0);
    float yp = clamp(y + (hi * ad_smooth((y - 0.45) / 0.55) + sh * (1.0 - ad_smooth(y / 0.55))) * 0.35, 0.0, 1.0);
    float k = y > 0.0 ? min(yp / y, 8.0) : 8.0;
    c = k * c + (yp - k * y);
  }
  float wh = prm.whites;
  if (wh != 0.0) {
    float w = wh > 0.0 ? wh * 0.45 : wh * 0.3;
    for (int k = 0; k < 3; ++k) c[k] = c[k] * (1.0 + w * ad_smooth((c[k] - 0.15) / 0.85));
  }
  float bl = prm.blacks;
  if (bl != 0.0) {
    float b = bl * 0.12;
    for (int k = 0; k < 3; ++k) c[k] = c[k] + b * (1.0 - ad_smooth(c[k] / 0.7));
  }
  float vib = prm.vibrance;
  if (vib != 0.0) {
    float y = 0.3 * c.x + 0.59 * c.y + 0.11 * c.z;
    float s = clamp(max3(c) - min3(c), 0.0, 1.0);
    float f = 1.0 + vib * (1.0 - s);
    c = y + (c - y) * f;
  }
  float sat = prm.saturation;
  if (sat != 0.0) {
    float y = 0.3 * c.x + 0.59 * c.y + 0.11 * c.z;
    c = y + (c - y) * (1.0 + sat);
  }
  return clamp(c, 0.0, 1.0);
}
vec3 ad_grade_at(int n, int r, int g, int b) {
  int i = 3 * (r + n * (g + n * b));
  return vec3(grade[i], grade[i + 1], grade[i + 2]);
}
vec3 ad_grade(vec3 c) {
  int n = int(prm.grade_size);
  float mix = prm.grade_mix;
  vec3 f;
  ivec3 i;
  for (int k = 0; k < 3; ++k) {
    float t = clamp(c[k], 0.0, 1.0) * float(n - 1);
    i[k] = min(int(t), n - 2);
    f[k] = t - float(i[k]);
  }
  float f1, f2, f3;
  ivec3 a, b;
  if (f.x > f.y) {
    if (f.y > f.z) {
      f1 = f.x; f2 = f.y; f3 = f.z; a = ivec3(1, 0, 0); b = ivec3(1, 1, 0);
    } else if (f.x > f.z) {
      f1 = f.x; f2 = f.z; f3 = f.y; a = ivec3(1, 0, 0); b = ivec3(1, 0, 1);
    } else {
      f1 = f.z; f2 = f.x; f3 = f.y; a = ivec3(0, 0, 1); b = ivec3(1, 0, 1);
    }
  } else {
    if (f.z > f.y) {
      f1 = f.z; f2 = f.y; f3 = f.x; a = ivec3(0, 0, 1); b = ivec3(0, 1, 1);
    } else if (f.z > f.x) {
      f1 = f.y; f2 = f.z; f3 = f.x; a = ivec3(0, 1, 0); b = ivec3(0, 1, 1);
    } else {
      f1 = f.y; f2 = f.x; f3 = f.z; a = ivec3(0, 1, 0); b = ivec3(1, 1, 0);
    }
  }
  vec3 c000 = ad_grade_at(n, i.x, i.y, i.z);
  vec3 c111 = ad_grade_at(n, i.x + 1, i.y + 1, i.z + 1);
  vec3 ca = ad_grade_at(n, i.x + a.x, i.y + a.y, i.z + a.z);
  vec3 cb = ad_grade_at(n, i.x + b.x, i.y + b.y, i.z + b.z);
  vec3 r = (1.0 - f1) * c000 + (f1 - f2) * ca + (f2 - f3) * cb + f3 * c111;
  if (mix < 1.0) r = clamp(c + (r - c) * mix, 0.0, 1.0);
  return r;
}
vec3 ad_apply(vec3 c, int on) {
  vec3 t = ad_toned(c, on);
  if ((on & 8) != 0) t = ad_grade(t);
  return t;
}
float ad_curve(int i, float v, int on) {
  if ((on & (16 << i)) == 0) return v;
  int ne = int(prm.exposure_steps);
  int nc = int(prm.curve_steps);
  return ad_lut(3 * (ne + 1) + i * (nc + 1), nc, v);
}
vec3 ad_curves(vec3 c, int mode, int on) {
  if (mode == 1) return vec3(ad_curve(0, c.x, on));
  if (mode == 2) return vec3(ad_curve(1, c.x, on), ad_curve(2, c.y, on), ad_curve(3, c.z, on));
  if (mode == 3) {
    vec3 o;
    for (int j = 0; j < 3; ++j) o[j] = 1.0 - ad_curve(j + 1, ad_curve(0, 1.0 - c[j], on), on);
    return o;
  }
  vec3 o;
  for (int j = 0; j < 3; ++j) o[j] = ad_curve(j + 1, ad_curve(0, c[j], on), on);
  return o;
}
// The qualifier's selection weight of a colour.
float ad_in_range(float v, float lo, float hi, float band) {
  return (lo > 0.0 ? sstep(lo - band, lo, v) : 1.0) * (hi < 1.0 ? 1.0 - sstep(hi, hi + band, v) : 1.0);
}
float ad_key(vec3 c0) {
  if (prm.key[0].on == 0.0) return 1.0;
  vec3 c = clamp(c0, 0.0, 1.0);
  float g = prm.key[0].curve;
  vec3 lin = vec3(sp_decode(c.x, g), sp_decode(c.y, g), sp_decode(c.z, g));
  if (prm.key[0].is_srgb == 0.0)
    lin = vec3(prm.key[0].to_srgb[0] * lin.x + prm.key[0].to_srgb[1] * lin.y + prm.key[0].to_srgb[2] * lin.z,
               prm.key[0].to_srgb[3] * lin.x + prm.key[0].to_srgb[4] * lin.y + prm.key[0].to_srgb[5] * lin.z,
               prm.key[0].to_srgb[6] * lin.x + prm.key[0].to_srgb[7] * lin.y + prm.key[0].to_srgb[8] * lin.z);
  float l = cbrt(0.41222147 * lin.x + 0.53633255 * lin.y + 0.051445995 * lin.z);
  float m = cbrt(0.2119035 * lin.x + 0.6806995 * lin.y + 0.10739696 * lin.z);
  float s = cbrt(0.08830246 * lin.x + 0.28171885 * lin.y + 0.6299787 * lin.z);
  float L = 0.21045426 * l + 0.7936178 * m - 0.004072047 * s;
  float a = 1.9779985 * l - 2.4285922 * m + 0.4505937 * s;
  float b = 0.025904037 * l + 0.78277177 * m - 0.80867577 * s;
  float ch = sqrt(a * a + b * b);
  float h = atan(b, a) * 57.29578;
  if (h < 0.0) h += 360.0;
  float soft = clamp(prm.key[0].soft, 0.0, 1.0);
  float k = 1.0;
  float hw = prm.key[0].hue_width;
  if (hw < 180.0) {
    float d = mod(h - prm.key[0].hue, 360.0);
    if (d > 180.0) d -= 360.0;
    k = (1.0 - sstep(hw, hw + 4.0 + 36.0 * soft, abs(d))) * sstep(0.008, 0.02 + 0.02 * soft, ch);
  }
  float band = 0.02 + 0.15 * soft;
  k *= ad_in_range(ch / 0.3, prm.key[0].chroma_from, prm.key[0].chroma_to, band) *
       ad_in_range(L, prm.key[0].lum_from, prm.key[0].lum_to, band);
  return prm.key[0].invert != 0.0 ? 1.0 - k : k;
}
// The window and the head's parameters are read before anything else and no invocation returns early (see
// window_read); an invocation past the part works on its first pixel and stores nothing.
void main() {
  Window w = window_read();
  int flags = int(prm.flags), on = int(prm.on), m = int(prm.blend_mode);
  float opacity = prm.opacity;
  bool is_srgb = prm.space_is_srgb != 0.0;
  Sp doc = sp_read(prm.doc_space);
  ivec2 size = imageSize(dst);
  ivec2 id = ivec2(gl_GlobalInvocationID.xy);
  bool inside = id.x < size.x && id.y < size.y;
  ivec2 q = inside ? id : ivec2(0);
  vec4 bd = backdrop_at(w, backdrop, q);
  float own = (flags & 1) != 0 ? mask_at(w, own_mask, q) : 1.0;
  float cov = 1.0;
  if ((flags & 1) != 0) cov *= own;
  if ((flags & 2) != 0) cov *= texelFetch(base_image, at(w, textureSize(base_image, 0), q), 0).w;
  if ((flags & 4) != 0) cov *= mask_at(w, base_mask, q);
  float amount = opacity * cov;
  const int curve_bits = 16 | 32 | 64 | 128 | 256;
  vec4 o = bd;
  if ((flags & 8) != 0) {
    // Toned for a film: the adjusted colour in sRGB, not blended.
    vec3 t = ad_apply(sp_to_rgb(bd.xyz, doc), on);
    if ((on & curve_bits) != 0) t = sp_to_rgb(ad_curves(sp_from_rgb(t, doc), doc.mode, on), doc);
    if (!is_srgb) t = sp_xyz_to_rgb(sp_rgb_to_xyz(t, doc), sp_read(prm.srgb_space));
    o = vec4(t, bd.w);
  } else if (bd.w <= 0.0) {
    o = bd;
  } else if ((on & 1024) != 0) {
    // Shows what the layer selects: the selection in colour over a dimmed gray, whatever the amount.
    float k = ad_key(ad_toned(bd.xyz, on));
    if ((flags & 1) != 0) k *= own;
    float gray = 0.2 + 0.3 * (0.3 * bd.x + 0.59 * bd.y + 0.11 * bd.z);
    o = vec4(gray + (bd.xyz - gray) * k, bd.w);
  } else if (amount > 0.0) {
    vec3 a;
    if ((flags & 16) != 0) {
      vec3 t = ad_apply(vec3(bd.x), on);
      float v = (t.x + t.y + t.z) / 3.0;
      a = vec3(1.0 - ad_curve(4, ad_curve(0, 1.0 - v, on), on));
    } else {
      if (doc.mode == 0 || doc.mode == 3) {
        a = ad_apply(bd.xyz, on);
      } else if ((on & 1) != 0 || ((on & 2) != 0 && (on & 512) == 0)) {
        a = bd.xyz;
      } else {
        a = sp_from_rgb(ad_apply(sp_to_rgb(bd.xyz, doc), on), doc);
      }
      a = ad_curves(a, doc.mode, on);
    }
    vec3 mixed = m == 0 ? a : bl_mixed(m, bd.xyz, a);
    o = vec4(bd.xyz + (mixed - bd.xyz) * amount, bd.w);
  }
  if (inside) imageStore(dst, id, o);
}
