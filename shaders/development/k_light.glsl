// parts: lib_gamut lib_nearclip
layout(set = 0, binding = 0, rgba32f) readonly uniform image2D src;
layout(set = 0, binding = 1, rgba32f) writeonly uniform image2D dst;
// One of the profile's hue and saturation tables: its switch, divisions, whether it is read on sRGB-encoded
// values, and where its entries start in the maps.
struct Table {
  float on, hues, sats, vals, srgb, offset;
};
struct LightPrm {
  float width, height, gain, vignette;
  float centre_x, centre_y, vignette_radius, fade;
  float to_prophoto[9];
  Table profile, look;
  float stops_on, level_on, stops_floor, log2_middle_gray;
  float gains[3];
  float root[9];
  float roots_on;
  float clip[3];
  float local_on, grid_steps, grid_reach;
  float area_on, area_highlights;
  float near_clip;
};
layout(set = 0, binding = 2, std430) readonly buffer Prm { LightPrm v; } prm_b;
layout(set = 0, binding = 3, std430) readonly buffer Maps { float maps[]; };
layout(set = 0, binding = 4, r32f) writeonly uniform image2D stops;
layout(set = 0, binding = 5, r32f) writeonly uniform image2D level;
layout(set = 0, binding = 6, rgba32f) readonly uniform image2D local_plane;
layout(set = 0, binding = 7, std430) readonly buffer Grid { float grid[]; };
layout(set = 0, binding = 8, rgba32f) readonly uniform image2D area;
layout(local_size_x = 64, local_size_y = 4) in;
//--- code
// Camera light to linear ProPhoto: white balance, exposure, vignetting, the profile's tables, light near and
// past clipping, and the masks' local white balance, exposure and highlights. The source and the masks' planes are
// read as storage images: a processor-run device loads a texel of one far more cheaply than it fetches one through its sampler.

// The parameters, copied once at the top of the kernel: a processor-run device reads a buffer for all lanes at
// once only outside any branch, so no invocation returns early either.
LightPrm prm;

// Which steps can act, set when the pipeline is made (all by default): a software device runs both sides of a
// branch, so steps that are off are compiled out rather than skipped.
layout(constant_id = 0) const bool VIGNETTE_ON = true;  // vignette
layout(constant_id = 1) const bool AREA_ON = true;      // area_on
layout(constant_id = 2) const bool PROFILE_ON = true;   // the profile's hue and saturation table, profile.on
layout(constant_id = 3) const bool ROOTS_ON = true;     // the camera transform's root terms, roots_on
layout(constant_id = 4) const bool LOOK_ON = true;      // the look's table, look.on
layout(constant_id = 5) const bool LOCAL_ON = true;     // the masks' local plane, local_on
layout(constant_id = 6) const bool STOPS_ON = true;     // stops_on
layout(constant_id = 7) const bool LEVEL_ON = true;     // level_on
layout(constant_id = 8) const bool NEAR_CLIP_ON = true; // near_clip above 0

vec3 cam_transform(vec3 x) {
  vec3 b = x * vec3(prm.gains[0], prm.gains[1], prm.gains[2]);
  vec3 o = mat9(prm.to_prophoto, b);
  if (ROOTS_ON && prm.roots_on != 0.0) {
    vec3 p = max(b, vec3(0.0));
    o += mat9(prm.root, vec3(sqrt(p.x * p.y), sqrt(p.y * p.z), sqrt(p.x * p.z)));
  }
  return o;
}

// Entries are read only below the table's float count, which the host checked against its divisions.
vec3 entry(int off, int count, int i) {
  int k = clamp(i, 0, count - 1);
  return vec3(maps[off + 3 * k], maps[off + 3 * k + 1], maps[off + 3 * k + 2]);
}

vec3 table_plane(int off, int count, int hues, int sats, int plane, int h0, int h1, int s0, float hf, float sf) {
  int pb = plane * hues * sats;
  vec3 a0 = entry(off, count, pb + h0 * sats + s0);
  vec3 b0 = entry(off, count, pb + h1 * sats + s0);
  vec3 a1 = entry(off, count, pb + h0 * sats + s0 + 1);
  vec3 b1 = entry(off, count, pb + h1 * sats + s0 + 1);
  return mix(mix(a0, b0, hf), mix(a1, b1, hf), sf);
}

vec3 lookup(Table t, float h, float s, float v) {
  int hues = int(t.hues);
  int sats = int(t.sats);
  int vals = int(t.vals);
  int off = int(t.offset);
  int count = hues * sats * max(vals, 1);
  float hs = hues >= 2 ? h * float(hues) / 6.0 : 0.0;
  float ss = s * float(sats - 1);
  int h0 = int(floor(max(hs, 0.0)));
  int s0 = min(int(floor(max(ss, 0.0))), sats - 2);
  int h1 = h0 + 1;
  if (h0 >= hues - 1) {
    h0 = hues - 1;
    h1 = 0;
  }
  float hf = clamp(hs - float(h0), 0.0, 1.0);
  float sf = clamp(ss - float(s0), 0.0, 1.0);
  if (vals >= 2) {
    float vs = clamp(v, 0.0, 1.0) * float(vals - 1);
    int vi = min(int(floor(vs)), vals - 2);
    float vf = vs - float(vi);
    vec3 e0 = table_plane(off, count, hues, sats, vi, h0, h1, s0, hf, sf);
    vec3 e1 = table_plane(off, count, hues, sats, vi + 1, h0, h1, s0, hf, sf);
    return mix(e0, e1, vf);
  }
  return table_plane(off, count, hues, sats, 0, h0, h1, s0, hf, sf);
}

vec3 hsv_to_rgb(float hue, float s, float v) {
  if (s <= 0.0) return vec3(v);
  float h = hue - 6.0 * floor(hue / 6.0);
  int i = min(int(floor(h)), 5);
  float f = h - float(i);
  float p = v * (1.0 - s);
  float q = v * (1.0 - s * f);
  float t = v * (1.0 - s * (1.0 - f));
  if (i == 0) return vec3(v, t, p);
  if (i == 1) return vec3(q, v, p);
  if (i == 2) return vec3(p, v, t);
  if (i == 3) return vec3(p, q, v);
  if (i == 4) return vec3(t, p, v);
  return vec3(v, p, q);
}

vec3 hue_sat(Table t, vec3 c0) {
  vec3 c = max(c0, vec3(0.0));
  float mx = max3(c);
  float mn = min3(c);
  float gap = mx - mn;
  if (mx <= 0.0) return vec3(0.0);
  float hue = 0.0;
  if (gap > 0.0) {
    if (c.r == mx) {
      hue = (c.g - c.b) / gap;
      if (hue < 0.0) hue += 6.0;
    } else if (c.g == mx) {
      hue = 2.0 + (c.b - c.r) / gap;
    } else {
      hue = 4.0 + (c.r - c.g) / gap;
    }
  }
  float s = gap > 0.0 ? gap / mx : 0.0;
  float v = mx;
  bool enc = t.srgb != 0.0;
  float ve = min(v, 1.0);
  if (enc) ve = srgb_encode(ve);
  vec3 e = lookup(t, hue, s, ve);
  hue += e.x * 6.0 / 360.0;
  s = clamp(s * e.y, 0.0, 1.0);
  ve = clamp(ve * e.z, 0.0, 1.0);
  float out_v = v > 1.0 ? v * e.z : (enc ? srgb_decode(ve) : ve);
  return hsv_to_rgb(hue, s, out_v);
}

vec3 grid_mul(int i, int j, vec3 c) {
  int b = (i * 9 + j) * 9;
  return vec3(grid[b] * c.x + grid[b + 1] * c.y + grid[b + 2] * c.z,
              grid[b + 3] * c.x + grid[b + 4] * c.y + grid[b + 5] * c.z,
              grid[b + 6] * c.x + grid[b + 7] * c.y + grid[b + 8] * c.z);
}

vec3 local_balance(vec3 c, float temperature, float tint) {
  if (temperature == 0.0 && tint == 0.0) return c;
  int n = int(prm.grid_steps);
  float span = prm.grid_reach;
  float ft = clamp((temperature + span) / (2.0 * span), 0.0, 1.0) * float(n - 1);
  float fi = clamp((tint + span) / (2.0 * span), 0.0, 1.0) * float(n - 1);
  int i0 = min(int(floor(ft)), n - 2);
  int j0 = min(int(floor(fi)), n - 2);
  float u = ft - float(i0);
  float v = fi - float(j0);
  vec3 m00 = grid_mul(i0, j0, c);
  vec3 a = m00 + (grid_mul(i0 + 1, j0, c) - m00) * u;
  vec3 m01 = grid_mul(i0, j0 + 1, c);
  vec3 b = m01 + (grid_mul(i0 + 1, j0 + 1, c) - m01) * u;
  return a + (b - a) * v;
}

// Rows each invocation takes, ROWS_APART apart (the group's height), so a group covers 64 x 16 places: a
// processor-run device pays for every invocation it starts, and runs rows of 64 faster than squares of 16.
const int ROWS = 4;
const int ROWS_APART = int(gl_WorkGroupSize.y);

void light_at(ivec2 q) {
  int w = int(prm.width);
  int h = int(prm.height);
  bool inside = q.x < w && q.y < h;
  float g = prm.gain;
  float vig = prm.vignette;
  if (VIGNETTE_ON && vig != 0.0) {
    float dx = float(q.x) + 0.5 - prm.centre_x;
    float dy = float(q.y) + 0.5 - prm.centre_y;
    float r2 = (dx * dx + dy * dy) / (prm.vignette_radius * prm.vignette_radius);
    g *= max(1.0 + vig * r2 * (0.6 + 0.4 * r2), 0.05);
  }
  vec3 raw = imageLoad(src, min(q, imageSize(src) - 1)).xyz;
  vec3 c = raw * g;
  float near = max(raw.r / prm.clip[0], max(raw.g / prm.clip[1], raw.b / prm.clip[2]));
  if (near > 1.0) {
    float fade = prm.fade;
    if (AREA_ON && prm.area_on != 0.0) {
      float dh = imageLoad(area, min(q, imageSize(area) - 1)).x;
      if (dh != 0.0) fade = 0.5 + 0.5 * clamp((prm.area_highlights + dh) / 2.0, 0.0, 1.0);
    }
    float k = min((near - 1.0) * 2.0, 1.0) * fade;
    c += (vec3(max3(c)) - c) * k;
  }
  vec3 o;
  if (PROFILE_ON && prm.profile.on != 0.0)
    o = hue_sat(prm.profile, cam_transform(c / g)) * g;
  else
    o = max(cam_transform(c), vec3(0.0));
  if (LOOK_ON && prm.look.on != 0.0) o = hue_sat(prm.look, o);
  float local_gain = 1.0;
  if (LOCAL_ON && prm.local_on != 0.0) {
    vec4 l = imageLoad(local_plane, min(q, imageSize(local_plane) - 1));
    o = max(local_balance(o, l.y, l.z), vec3(0.0));
    local_gain = exp2(l.x);
  }
  float y = dot(LUMA, o);
  if (near > SENSOR_NEAR) {
    float k = 1.0 - sstep(SENSOR_NEAR, 1.0, near);
    o = vec3(y) + (o - vec3(y)) * k;
  }
  o *= local_gain;
  y *= local_gain;
  // The way to white near clipping, as the highlights and shadows pass makes it on this colour without a map.
  vec3 shown = NEAR_CLIP_ON && prm.near_clip > 0.0 ? near_clip_white(o, prm.near_clip) : o;
  if (inside) imageStore(dst, q, vec4(shown, 1.0));
  if (inside && STOPS_ON && prm.stops_on != 0.0)
    imageStore(stops, q, vec4(log2(max(max3(o), prm.stops_floor)) - prm.log2_middle_gray));
  if (inside && LEVEL_ON && prm.level_on != 0.0)
    imageStore(level, q, vec4(log2(max(y, prm.stops_floor)) - prm.log2_middle_gray));
}

void main() {
  prm = prm_b.v;
  int x = int(gl_GlobalInvocationID.x);
  int y0 = int(gl_WorkGroupID.y) * ROWS_APART * ROWS + int(gl_LocalInvocationID.y);
  for (int row = 0; row < ROWS; row++) light_at(ivec2(x, y0 + ROWS_APART * row));
}
