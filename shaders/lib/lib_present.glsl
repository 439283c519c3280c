// One screen pixel of the view: the image under it (area mean, smooth or squares), to 8-bit sRGB with
// premultiplied alpha, dithered; or a clipping map; or one channel or plane in gray. The kernel that converts
// defines PRESENT_CONVERTS (its tables and the gamut fit); the one for sRGB, channels and planes leaves the
// conversion out, as a software device runs both sides of a branch. PRESENT_WHOLE_PIXELS (no conversion
// either) is for a step of exactly 1 from whole offsets only. PRESENT_STORAGE_SOURCE reads the source as a storage
// image of 32-bit floats.
// The including kernel copies its block into prm at the top of main (a processor-run device reads a buffer for
// all lanes at once only outside any branch). Its names: convert, gamut_warning, clip_map, to_srgb, the gamut
// fit's fit_luma, fit_scale, fit_to_lms and fit_from_lms, origin_x, origin_y, step, source_width, source_height,
// sampling and what.

// The 4 x 4 ordered dither's step at a pixel (0..15), from the bits of x ^ y and y: a constant array indexed
// per pixel costs a software device a private copy of it per invocation.
int bayer(ivec2 g) {
  int a = (g.x ^ g.y) & 3, b = g.y & 3;
  return ((a & 1) << 3) | ((b & 1) << 2) | (a & 2) | ((b & 2) >> 1);
}

vec4 texel(ivec2 p) {
#ifdef PRESENT_STORAGE_SOURCE
  vec4 t = imageLoad(src, p);
#else
  vec4 t = texelFetch(src, p, 0);
#endif
  int what = int(prm.what);
  if (what == 1) return vec4(t.r, t.r, t.r, 1.0);
  float a = clamp(t.a, 0.0, 1.0);
  if (what >= 2) {
    float v = t[min(what - 2, 2)] * a + (1.0 - a);
    return vec4(v, v, v, 1.0);
  }
  return vec4(t.rgb * a, a);
}

#ifdef PRESENT_CONVERTS
// The 16-bit step of a value for the tables: negative or NaN as 0, above 1 as 1.
int table_step(float v) {
  if (!(v > 0.0)) return 0;
  return int(floor(min(v, 1.0) * 65535.0 + 0.5));
}
#endif

void present_pixel() {
  ivec2 g = ivec2(gl_GlobalInvocationID.xy);
  ivec2 osz = imageSize(dst);
  if (g.x >= osz.x || g.y >= osz.y) return;
  float s = prm.step;
  vec2 size = vec2(prm.source_width, prm.source_height);
  ivec2 isz = ivec2(size);
  vec2 x0 = vec2(prm.origin_x, prm.origin_y) + vec2(g) * s;
  vec4 acc = vec4(0.0);
#ifdef PRESENT_WHOLE_PIXELS
  // A step of 1 from a whole offset: each screen pixel's area mean is the one texel under it, and a software
  // device leaves out the other samplings, which it would run for every pixel.
  ivec2 p = ivec2(x0);
  if (p.x >= 0 && p.y >= 0 && p.x < isz.x && p.y < isz.y) acc = texel(p);
#else
  int how = int(prm.sampling);
  if (how == 0) {
    vec2 a = max(x0, vec2(0.0));
    vec2 b = min(x0 + vec2(s), size);
    if (a.x < b.x && a.y < b.y) {
      ivec2 i0 = ivec2(floor(a));
      ivec2 i1 = min(ivec2(ceil(b)) - 1, isz - 1);
      for (int y = i0.y; y <= i1.y; ++y) {
        float wy = min(b.y, float(y + 1)) - max(a.y, float(y));
        vec4 row = vec4(0.0);
        for (int x = i0.x; x <= i1.x; ++x) {
          float wx = min(b.x, float(x + 1)) - max(a.x, float(x));
          row += texel(ivec2(x, y)) * wx;
        }
        acc += row * wy;
      }
    }
    acc /= s * s;
  } else {
    vec2 c = x0 + vec2(s * 0.5);
    if (c.x >= 0.0 && c.y >= 0.0 && c.x < size.x && c.y < size.y) {
      if (how == 1) {
        vec2 p = c - 0.5;
        vec2 f = floor(p);
        vec2 t = p - f;
        ivec2 i = ivec2(f);
        ivec2 a0 = clamp(i, ivec2(0), isz - 1);
        ivec2 a1 = clamp(i + 1, ivec2(0), isz - 1);
        vec4 top = mix(texel(ivec2(a0.x, a0.y)), texel(ivec2(a1.x, a0.y)), t.x);
        vec4 bottom = mix(texel(ivec2(a0.x, a1.y)), texel(ivec2(a1.x, a1.y)), t.x);
        acc = mix(top, bottom, t.y);
      } else {
        acc = texel(clamp(ivec2(floor(c)), ivec2(0), isz - 1));
      }
    }
  }
#endif
  float alpha = clamp(acc.a, 0.0, 1.0);
  vec3 rgb = acc.a > 0.0 ? acc.rgb / acc.a : vec3(0.0);
  float a8 = floor(alpha * 255.0 + 0.5);
  int map = int(prm.clip_map);
  if (map == 1) {
    imageStore(dst, g, vec4(step(vec3(0.998), rgb), 1.0));
    return;
  }
  if (map == 2) {
    imageStore(dst, g, vec4(vec3(1.0) - step(rgb, vec3(0.002)), 1.0));
    return;
  }
  float t = (float(bayer(g)) + 0.5) / 16.0;
  vec3 o;
#ifdef PRESENT_CONVERTS
  if (prm.convert == 0.0) {
#endif
    o = min(floor(clamp(rgb, 0.0, 1.0) * 255.0 + t), vec3(255.0));
#ifdef PRESENT_CONVERTS
  } else {
    vec3 lin = vec3(dec[table_step(rgb.r)], dec[table_step(rgb.g)], dec[table_step(rgb.b)]);
    vec3 sr = mat9(prm.to_srgb, lin);
    if (prm.gamut_warning != 0.0 && alpha > 0.0 && (min3(sr) < -0.002 || max3(sr) > 1.002)) {
      float gray = floor(128.0 * a8 / 255.0 + 0.5) / 255.0;
      imageStore(dst, g, vec4(vec3(gray), a8 / 255.0));
      return;
    }
    sr = gamut_fit(prm.fit_luma, prm.fit_scale, prm.fit_to_lms, prm.fit_from_lms, sr);
    o = min(floor(vec3(enc[table_step(sr.r)], enc[table_step(sr.g)], enc[table_step(sr.b)]) + t), vec3(255.0));
  }
#endif
  imageStore(dst, g, vec4(floor(o * a8 / 255.0 + 0.5) / 255.0, a8 / 255.0));
}
