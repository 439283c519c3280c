layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1) uniform texture2D row0;
layout(set = 0, binding = 2, rgba32f) writeonly uniform image2D dst;
layout(set = 0, binding = 3, std430) readonly buffer Prm {
  float part_x0, part_y0, frame_width, frame_height;
  float amount, masks_on;
} prm;
layout(set = 0, binding = 4) uniform texture2D masks;
layout(set = 0, binding = 5) uniform texture2D row1;
layout(set = 0, binding = 6) uniform texture2D row2;
layout(set = 0, binding = 7) uniform texture2D held;
layout(set = 0, binding = 8) uniform texture2D air;
layout(local_size_x = 16, local_size_y = 16) in;
//--- code
// Haze cleared through the photo's haze model (or added towards the air's light), its planes read bilinearly at
// each pixel's place in the whole frame.

vec4 sample_at(texture2D m, ivec2 g) {
  ivec2 ms = textureSize(m, 0);
  vec2 p = (vec2(g) + vec2(prm.part_x0, prm.part_y0) + 0.5) * vec2(ms) / vec2(prm.frame_width, prm.frame_height) - 0.5;
  p = clamp(p, vec2(0.0), vec2(ms - 1));
  ivec2 a = ivec2(floor(p));
  ivec2 b = min(a + 1, ms - 1);
  vec2 t = p - floor(p);
  vec4 top = mix(texelFetch(m, a, 0), texelFetch(m, ivec2(b.x, a.y), 0), t.x);
  vec4 bottom = mix(texelFetch(m, ivec2(a.x, b.y), 0), texelFetch(m, b, 0), t.x);
  return mix(top, bottom, t.y);
}

vec3 least_cleared(vec3 c, float haze, vec3 a) {
  float keep = HAZE_KEEPS + (HAZE_KEEPS_CLEAR - HAZE_KEEPS) * (1.0 - sstep(0.0, HAZE_CLEAR_UP_TO, haze));
  vec3 r = c / max(a, vec3(1e-9));
  float darkest = clamp(min3(r), 0.0, 0.999);
  float te = min((1.0 - darkest) / (1.0 - keep * darkest), 1.0);
  return c - max(a - c, vec3(0.0)) * (1.0 / te - 1.0);
}

float spread(vec3 c, float l) { return max3(abs(c - vec3(l))) / l; }

vec3 color_held(vec3 c, vec3 r, float k) {
  float lc = dot(LUMA, c);
  float lr = dot(LUMA, r);
  if (!(lc > 1e-9 && lr > 1e-9)) return r;
  float most = spread(c, lc) * (1.0 + HAZE_MORE_COLOR * k);
  float now = spread(r, lr);
  if (now <= most) return r;
  return vec3(lr) + (r - vec3(lr)) * most / now;
}

void main() {
  ivec2 g = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = textureSize(src, 0);
  if (g.x >= size.x || g.y >= size.y) return;
  vec3 c = texelFetch(src, g, 0).xyz;
  float amount = prm.amount;
  if (prm.masks_on > 0.5) amount += texelFetch(masks, min(g, textureSize(masks, 0) - 1), 0).x;
  float k = clamp(amount / 100.0, -1.0, 1.0);
  if (k < 0.0) {
    vec4 a = sample_at(held, g);
    float h = clamp(dot(a.xyz, c) + a.w, 0.0, 1.0);
    float v = -k * HAZE_ADD_MOST * (HAZE_ADD_NEAR + (1.0 - HAZE_ADD_NEAR) * h);
    c = c * (1.0 - v) + sample_at(air, g).xyz * v;
  } else if (k > 0.0) {
    vec4 r0 = sample_at(row0, g);
    vec4 r1 = sample_at(row1, g);
    vec4 r2 = sample_at(row2, g);
    vec4 a = sample_at(held, g);
    vec3 l = sample_at(air, g).xyz;
    vec3 lowest = least_cleared(c, clamp(dot(a.xyz, c) + a.w, 0.0, 1.0), l);
    vec3 j = max(vec3(dot(r0.xyz, c) + r0.w, dot(r1.xyz, c) + r1.w, dot(r2.xyz, c) + r2.w), lowest);
    c = max(color_held(c, c + k * (j - c), k), vec3(0.0));
  }
  imageStore(dst, g, vec4(c, 1.0));
}
